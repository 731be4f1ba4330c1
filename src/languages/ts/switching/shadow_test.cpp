/*
 * Generates the shadow module from a manifest built in memory, puts the kill switch in, and checks
 * the text first by searching it and then by handing it to a real parser. TypeScript output goes
 * to esbuild and JavaScript output to node, once for each module form. The original sources are
 * never written to the scratch folder, so they read as empty text and every function counts as
 * exported by its name.
 */
#include "languages/ts/switching/shadow.h"

#include <gtest/gtest.h>

#include "support/cargo_shim.h"
#include "support/file_tree.h"
#include "support/golden.h"
#include "support/run_binary.h"
#include "switching/shadow_steps.h"

namespace zelvane::switching {
namespace {

// A unit with two source files, a class, a kept export and an effectful function.
model::Manifest rich_manifest(const std::filesystem::path& root) {
  model::Manifest m;
  m.root = root;
  m.crate_name = "my-lib-rs";
  model::ExportedFn parse;
  parse.name = "parse";
  parse.file = "b.py";
  model::ExportedFn fill;
  fill.name = "fill";
  fill.file = "a.py";
  // A changed argument is what makes `fill` effectful; the TypeScript test expects it alone in the
  // generated set.
  fill.mutates = {"out"};
  m.exports = {parse, fill};
  model::ExportedClass parser;
  parser.name = "Parser";
  parser.file = "b.py";
  model::ExportedFn feed;
  feed.name = "feed";
  parser.methods = {feed};
  m.classes = {parser};
  m.js_only = {model::JsOnly{"legacy", "a.py", 3, "uses eval"}};
  return m;
}

TEST(TsShadowModule, IsValidTypeScript) {
  ::zelvane::testing::ScratchDir dir;
  const std::filesystem::path crate = dir.path() / "crate";
  model::Manifest m = rich_manifest(dir.path());
  m.language = Language::Ts;
  // Index 1 is `fill` and index 0 is `parse`. The placeholder .py names have to be replaced in
  // exports, classes and js_only alike, or the source list would keep a stale file.
  m.exports[1].file = "a.ts";
  m.exports[0].file = "b.ts";
  m.classes[0].file = "b.ts";
  m.js_only[0].file = "a.ts";
  const std::string ts =
      insert_kill_switch(ts_shadow_text(m, crate, crate / "shadow"), "ZELVANE_UNIT_MY_LIB");
  // The numbering puts a.ts first although `parse` from b.ts leads the exports. Both paths climb
  // two folders, out of crate/shadow.
  EXPECT_NE(ts.find("import * as legacy0 from '../../a.ts'\nimport * as legacy1 from "
                    "'../../b.ts'\n"),
            std::string::npos)
      << ts;
  EXPECT_NE(ts.find("const effectful = new Set<string>([\"fill\"])"), std::string::npos);
  EXPECT_NE(ts.find("createRequire(import.meta.url)(\"../index.cjs\")"), std::string::npos);
  const std::filesystem::path esbuild =
      ::zelvane::testing::source_path("deps/node_modules/.bin/esbuild");
  // Skipping this late keeps the text checks above running where esbuild is absent.
  if (!std::filesystem::exists(esbuild)) GTEST_SKIP() << "esbuild is not installed";
  ::zelvane::testing::write_file(dir.path() / "shadow.ts", ts);
  // Without bundling, esbuild does not resolve the imports, so the absent originals do no harm; it
  // checks syntax, not types.
  const auto parsed = ::zelvane::testing::run_program(
      esbuild.string(), {(dir.path() / "shadow.ts").string(), "--log-level=error"});
  EXPECT_EQ(parsed.exit_code, 0) << parsed.err;
}

// A JavaScript original gets JavaScript in its own module form, which node compiles as it is,
// with the kill switch in its mode line.
TEST(TsShadowModule, JavaScriptModulesAreValidInTheirModuleForm) {
  const std::optional<std::filesystem::path> node = ::zelvane::testing::find_program("node");
  if (!node) GTEST_SKIP() << "node is not installed";
  ::zelvane::testing::ScratchDir dir;
  const std::filesystem::path crate = dir.path() / "crate";
  model::Manifest m = rich_manifest(dir.path());
  m.language = Language::Ts;
  m.exports[1].file = "a.js";
  m.exports[0].file = "b.js";
  m.classes[0].file = "b.js";
  m.js_only[0].file = "a.js";
  for (const auto& [module, extension] :
       {std::pair{ts::ModuleForm::CommonJs, ".cjs"}, std::pair{ts::ModuleForm::EsModule, ".mjs"}}) {
    const std::string js = insert_kill_switch(
        ts_shadow_text(m, crate, crate / "shadow", {.typescript = false, .module = module}),
        "ZELVANE_UNIT_MY_LIB");
    EXPECT_NE(js.find("ZELVANE_UNIT_MY_LIB === 'original'"), std::string::npos) << js;
    EXPECT_EQ(js.find(": any"), std::string::npos) << js;
    // Compares two truths: `import.meta` must be missing in CommonJS, where it is a syntax error,
    // and present in the ES module.
    EXPECT_EQ(js.find("import.meta") == std::string::npos, module == ts::ModuleForm::CommonJs)
        << js;
    // Node picks the module form by this extension.
    const std::filesystem::path file = dir.path() / (std::string("shadow") + extension);
    ::zelvane::testing::write_file(file, js);
    // With --check node parses the file without running it, so neither the port nor the originals
    // need to exist.
    const auto checked =
        ::zelvane::testing::run_program(node->string(), {"--check", file.string()});
    EXPECT_EQ(checked.exit_code, 0) << extension << ": " << checked.err;
  }
}

}  // namespace
}  // namespace zelvane::switching
