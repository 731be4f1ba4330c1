/*
 * Pins the generated Rust test source character by character, then has rustfmt parse it where that
 * program is installed. The other tests cover the ignored form used with a database reset, the
 * order of merged names, and the skips that come from the configuration alone. Each test builds
 * its own inputs, and those that need files use a scratch folder.
 */
#include "app_record/app_cases_trycmd.h"

#include <gtest/gtest.h>

#include "support/cargo_shim.h"
#include "support/file_tree.h"
#include "support/run_binary.h"

namespace zelvane::app_record {
namespace {

namespace fs = std::filesystem;

TEST(AppCasesTrycmd, SourceListsAutomaticSkipsAndMarksHandAddedOnes) {
  // The quotes in the application name check the escaping, and a.1 checks that a hand-added name
  // leaves the header but keeps its skip call.
  const std::string source =
      app_cases_test_source("my \"tool\"", "tool-rs", {"b-2", "a.1", "c 3"}, {"a.1"}, false);
  EXPECT_EQ(source,
            "// Automatically skipped cases: [\"b-2\",\"c 3\"]\n"
            "#[test]\n"
            "fn recorded_cases() {\n"
            "    trycmd::TestCases::new()\n"
            "        .register_bin(\n"
            "            \"my \\\"tool\\\"\",\n"
            "            std::path::Path::new(env!(\"CARGO_BIN_EXE_tool-rs\")),\n"
            "        )\n"
            "        .case(\"../app-cases/*.toml\")\n"
            "        .skip(\"../app-cases/b-2.toml\")\n"
            "        // Hand-added skip.\n"
            "        .skip(\"../app-cases/a.1.toml\")\n"
            "        .skip(\"../app-cases/c 3.toml\");\n"
            "}\n");

  // Every form is Rust that rustfmt can lay out (the writer formats each file it writes).
  const std::optional<fs::path> rustfmt = testing::find_program("rustfmt");
  // GTEST_SKIP returns from the test, so the exact comparison must come before it to run on each
  // machine.
  if (!rustfmt) GTEST_SKIP() << "rustfmt is not installed";
  testing::ScratchDir dir;
  // The four texts cover both values of the reset flag, each with and without skips.
  for (const std::string& text : {source, app_cases_test_source("tool", "tool-rs", {}, {}, false),
                                  app_cases_test_source("tool", "tool-rs", {}, {}, true),
                                  app_cases_test_source("tool", "tool-rs", {"x"}, {}, true)}) {
    testing::write_file(dir.path() / "app_cases.rs", text);
    const testing::BinaryRun check = testing::run_program(
        rustfmt->string(), {"--edition", "2024", (dir.path() / "app_cases.rs").string()});
    EXPECT_EQ(check.exit_code, 0) << text << check.out << check.err;
  }
}

TEST(AppCasesTrycmd, ADatabaseResetIgnoresTheTest) {
  const std::string ignore =
      "#[ignore = \"the recording runs a --db-reset command before each case, which trycmd "
      "cannot: run `zelvane app replay <repo> --build <the binary>`\"]\n";
  EXPECT_EQ(app_cases_test_source("tool", "tool-rs", {}, {}, true),
            "// Automatically skipped cases: []\n#[test]\n" + ignore + "fn recorded_cases() {}\n");
  // This calls the function builder directly, so the text starts at the attribute, with no header
  // line.
  const std::string with_skip = recorded_cases_test_fn("tool", "tool-rs", {"x"}, {}, true);
  EXPECT_TRUE(with_skip.starts_with("#[test]\n" + ignore + "fn recorded_cases() {\n")) << with_skip;
  EXPECT_NE(with_skip.find(".skip(\"../app-cases/x.toml\");"), std::string::npos) << with_skip;
}

TEST(AppCasesTrycmd, UnionKeepsFirstOccurrencesAndRequiredSkipsStartWithUnorderedCases) {
  // The first list gives b and a, the second adds only c, and the third adds only d.
  EXPECT_EQ(union_names({"b", "a"}, {"a", "c", "b"}, {"d", "c"}),
            (std::vector<std::string>{"b", "a", "c", "d"}));
  EXPECT_TRUE(union_names({}, {}, {}).empty());

  // The scratch folder holds no recorded cases, so the two unordered names are all that is
  // expected.
  testing::ScratchDir dir;
  model::Config config = model::Config::new_app("tool");
  config.unordered = {{"zeta", {"stdout"}}, {"alpha", {"stdout"}}};
  EXPECT_EQ(required_trycmd_skips(dir.path(), config), (std::set<std::string>{"alpha", "zeta"}));
}

}  // namespace
}  // namespace zelvane::app_record
