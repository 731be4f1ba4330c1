/*
 * Runs `module_form` over a table of small projects written to disk. Most cases set two kinds of
 * evidence against each other, such as an extension against a package type, so a change in their
 * order of precedence shows up as a wrong form. The file asked about is not written: its text goes
 * straight into the call.
 */
#include "languages/ts/front/module_form.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "support/file_tree.h"
#include "support/run_binary.h"

namespace zelvane::ts {
namespace {

TEST(ModuleForm, FollowsHowTheFileIsLoaded) {
  struct Case {
    const char* name;
    // Paths relative to the scratch root, with their contents. An empty map leaves the project
    // without a package.json or tsconfig.
    std::map<std::string, std::string> files;
    const char* file;
    const char* text;
    ModuleForm want;
  };
  // Its line starts with `export `, so the text alone would point to an ES module. The cases that
  // expect CommonJS with it show that stronger evidence wins.
  constexpr const char* kEsm = "export function f() {}\n";
  // In the nearest-package case, `src/package.json` holds `{}` and stops the climb, so the root's
  // `module` type is not reached. The text has no import or export line, which leaves CommonJS.
  const Case cases[] = {
      {"extension over syntax and package",
       {{"package.json", R"({"type": "module"})"}},
       "a.cts",
       kEsm,
       ModuleForm::CommonJs},
      {"mts in a CommonJS package", {}, "a.mts", "function f() {}\n", ModuleForm::EsModule},
      {"TS in a package without a type, run by tsx",
       {{"package.json", "{}"}},
       "src/a.ts",
       kEsm,
       ModuleForm::CommonJs},
      {"TS compiled by tsc to CommonJS",
       {{"package.json", R"({"type": "module"})"},
        {"tsconfig.json", "{ // settings\n \"compilerOptions\": {\"module\": \"CommonJS\"} }"}},
       "src/a.ts",
       kEsm,
       ModuleForm::CommonJs},
      {"TS compiled to ES modules through an extended config",
       {{"package.json", "{}"},
        {"base.json", R"({"compilerOptions": {"module": "ESNext"}})"},
        {"tsconfig.json", R"({"extends": "./base.json"})"}},
       "src/a.ts",
       kEsm,
       ModuleForm::EsModule},
      {"nodenext defers to the package",
       {{"package.json", R"({"type": "module"})"},
        {"tsconfig.json", R"({"compilerOptions": {"module": "NodeNext"}})"}},
       "src/a.ts",
       "function f() {}\n",
       ModuleForm::EsModule},
      {"the nearest package.json decides",
       {{"package.json", R"({"type": "module"})"}, {"src/package.json", "{}"}},
       "src/a.js",
       "function f() {}\n",
       ModuleForm::CommonJs},
      {"JS in a module package",
       {{"package.json", R"({"type": "module"})"}},
       "a.js",
       "function f() {}\n",
       ModuleForm::EsModule},
      {"explicit commonjs type over syntax",
       {{"package.json", R"({"type": "commonjs"})"}},
       "a.js",
       kEsm,
       ModuleForm::CommonJs},
      {"JS without a type: detected by syntax",
       {{"package.json", "{}"}},
       "a.js",
       kEsm,
       ModuleForm::EsModule},
      {"JS without a type or ESM syntax", {}, "a.js", "module.exports = 1\n", ModuleForm::CommonJs},
  };
  // Each case gets its own scratch folder, so the configuration files of one case cannot decide
  // another.
  for (const Case& c : cases) {
    ::zelvane::testing::ScratchDir dir;
    for (const auto& [path, text] : c.files)
      ::zelvane::testing::write_file(dir.path() / path, text);
    EXPECT_EQ(module_form(dir.path(), c.file, c.text), c.want) << c.name;
  }
}

}  // namespace
}  // namespace zelvane::ts
