/*
 * Builds a manifest by hand, generates the shadow module from it with the kill switch inserted,
 * and checks both single fragments of the text and that Python can parse the whole. It needs
 * `python3` on PATH.
 */
#include "languages/python/switching/shadow.h"

#include <gtest/gtest.h>

#include "support/file_tree.h"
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
  fill.mutates = {"out"};
  // `parse` from b.py comes first here, yet the test expects index 1 for it and 0 for a.py, so the
  // indexes do not follow the order of the exports.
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

// The exact fragments pin the file indexes and the quoting, which a syntax check alone would not
// notice.
TEST(PythonShadowModule, IsValidPython) {
  ::zelvane::testing::ScratchDir dir;
  const std::filesystem::path crate = dir.path() / "crate";
  model::Manifest m = rich_manifest(dir.path());
  m.language = Language::Python;
  const std::string py = insert_kill_switch(python_shadow_text(m, crate), "ZELVANE_UNIT_MY_LIB");
  EXPECT_NE(py.find("\n_EFFECTFUL = {\"fill\"}\n"), std::string::npos);
  EXPECT_NE(py.find("def parse(*args, **kwargs):\n    return _call(1, \"parse\", args, kwargs)\n"),
            std::string::npos);
  EXPECT_NE(py.find("# Stays in Python (uses eval).\nlegacy = _legacy[0].legacy\n"),
            std::string::npos);
  ::zelvane::testing::write_file(dir.path() / "shadow.py", py);
  // ast.parse reads the module without running it, so neither the original sources nor a built
  // extension has to exist. The path is passed as an argument in single quotes, and Python's error
  // text is shown on failure.
  const auto compiled = ::zelvane::testing::run_shell(
      "python3 -c 'import ast,sys; ast.parse(open(sys.argv[1]).read())' '" +
      (dir.path() / "shadow.py").string() + "'");
  EXPECT_EQ(compiled.exit_code, 0) << compiled.err;
}

}  // namespace
}  // namespace zelvane::switching
