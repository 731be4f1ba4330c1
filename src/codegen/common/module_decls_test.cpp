/*
 * Checks the listing and merging of module declarations on small Rust texts written as literals.
 * The merge cases walk through each insertion point and through the two cases that must give back
 * the generated text untouched.
 */
#include "codegen/common/module_decls.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zelvane::codegen {
namespace {

// Reduces a listing to its names, so that order and count are compared in one assertion.
std::vector<std::string> names_of(std::string_view source) {
  std::vector<std::string> names;
  for (const ModuleDecl& decl : list_module_declarations(source))
    names.push_back(decl.name);
  return names;
}

TEST(ListModuleDeclarations, FindsLineStartingItemsOutsideComments) {
  std::string_view source =
      "pub mod port;\n"
      "mod helpers; // shared\r\n"
      "pub(crate) mod r#type;\n"
      "#[cfg(test)]\n"
      "#[path = \"t.rs\"]\n"
      "mod tests;\n"
      "mod a; mod b;\n"
      "// mod commented;\n"
      "/* mod blocked; /* nested */ mod still_blocked; */\n"
      "let x = 1; mod not_at_start;\n"
      "mod inline { }\n";
  std::vector<ModuleDecl> decls = list_module_declarations(source);
  ASSERT_EQ(decls.size(), 5U);
  EXPECT_EQ(names_of(source), (std::vector<std::string>{"port", "helpers", "type", "tests", "a"}));
  // The trailing comment is kept, while the carriage return of its line is dropped.
  EXPECT_EQ(decls[1].text, "mod helpers; // shared");
  EXPECT_EQ(decls[2].text, "pub(crate) mod r#type;");
  EXPECT_EQ(decls[3].text, "#[cfg(test)]\n#[path = \"t.rs\"]\nmod tests;");
  EXPECT_EQ(decls[4].text, "mod a;");
}

TEST(MergeModuleDeclarations, CarriesOverHandWrittenModulesOnly) {
  const std::vector<std::string> decided = {"users", "orders"};
  std::string generated = "pub mod users;\npub mod billing;\n\npub fn dispatch() {}\n";
  std::string existing =
      "pub mod users;\npub mod orders;\nmod helpers; // shared\n#[cfg(test)]\nmod tests;\n"
      "mod helpers;\npub mod billing;\n";
  // `orders` is in `decided` and stays out, `users` and `billing` are already generated, and the
  // second `helpers` is a duplicate, so two items move over.
  EXPECT_EQ(merge_module_declarations(generated, existing, decided),
            "pub mod users;\npub mod billing;\nmod helpers; // shared\n#[cfg(test)]\nmod tests;\n"
            "\npub fn dispatch() {}\n");

  // Nothing to carry over, or no file: the generated text as it is, byte for byte.
  EXPECT_EQ(merge_module_declarations("pub mod users;\r\nfn x() {}", "pub mod users;\n", decided),
            "pub mod users;\r\nfn x() {}");
  // An empty `existing` yields no declarations, hence the unchanged text.
  EXPECT_EQ(merge_module_declarations(generated, "", decided), generated);

  // Without declarations, before the first function and followed by an empty line.
  EXPECT_EQ(
      merge_module_declarations("use x;\n\npub fn dispatch() {}\n", "mod helpers;\n", decided),
      "use x;\n\nmod helpers;\n\npub fn dispatch() {}\n");
  // Neither declarations nor functions: at the end.
  EXPECT_EQ(merge_module_declarations("// empty\r\n", "mod helpers;", decided),
            "// empty\nmod helpers;\n");
}

}  // namespace
}  // namespace zelvane::codegen
