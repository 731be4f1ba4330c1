/*
 * Checks the shared report helpers against literal expected results, mostly with several inputs to
 * a test. The cases concentrate on the edges: absent parts of a line, folder spellings that differ
 * from the one passed in, a pattern that cannot compile, and ties in the ordering. Only the folder
 * test touches the file system, since a canonical path can differ from the given one only through
 * real links.
 */
#include "diffing/report_helpers.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "base/scratch.h"
#include "json/read.h"

namespace zelvane::diffing {
namespace {

TEST(FormatBatchDiffLine, EachStateOfACheck) {
  struct Case {
    model::BatchDiff batch;
    std::string_view line;
  };
  // The cases run from a failure of the whole check, marked by the function *, through one that
  // could not run, to finished checks. The fourth sets rank_failed but no rank_checks, and no rank
  // part appears, because the count of checks alone decides whether it is printed. The group count
  // of 1 gives the singular, while 0 and 2 give the plural.
  const Case cases[] = {
      {{.function = "*", .index = "BatchIndex", .error = "no tests/zelvane_batch.rs"},
       "Batch check failed: no tests/zelvane_batch.rs"},
      {{.function = "score", .index = "ScoreIndex", .error = "it panicked"},
       "Batch ScoreIndex (score): failed to run: it panicked"},
      {{.function = "score",
        .index = "ScoreIndex",
        .groups = 1,
        .cases = 12,
        .passed = 10,
        .failed = 2,
        .rank_checks = 3,
        .rank_passed = 3},
       "Batch ScoreIndex (score): 10/12 cases match across 1 group (2 failed), 3/3 rank checks "
       "match"},
      {{.function = "f", .index = "I", .groups = 2, .cases = 4, .passed = 4, .rank_failed = 1},
       "Batch I (f): 4/4 cases match across 2 groups"},
      {{.function = "f",
        .index = "I",
        .groups = 0,
        .cases = 4,
        .passed = 4,
        .rank_checks = 5,
        .rank_passed = 3,
        .rank_failed = 2},
       "Batch I (f): 4/4 cases match across 0 groups, 3/5 rank checks match (2 failed)"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(format_batch_diff_line(c.batch), c.line);
}

TEST(FormatFailedGateChecks, OneLinePerFailedCheckInOrder) {
  const std::vector<recording::Check> checks = {
      {"build", true, "ok", std::nullopt},
      {"fmt", false, "run cargo fmt", std::nullopt},
      {"panics", false, "2 panics", "fix them"},
  };
  // The fix text of the last check does not appear in its line; only the name and the detail do.
  EXPECT_EQ(format_failed_gate_checks(checks),
            (std::vector<std::string>{"gate check `fmt` fails: run cargo fmt",
                                      "gate check `panics` fails: 2 panics"}));
  // With just the passing check in the span, there are no lines at all.
  EXPECT_TRUE(format_failed_gate_checks(std::span(checks).first(1)).empty());
}

TEST(StripFolderFromText, RemovesEveryWrittenFormOfTheFolder) {
  // The folder is passed with a trailing slash and without /private, yet both spellings are
  // removed. The last mention stays because a space follows it and not a separator.
  EXPECT_EQ(strip_folder_from_text(
                "/var/folders/x/crate/src/a.rs and /private/var/folders/x/crate/src/b.rs, "
                "/var/folders/x/crate alone",
                "/var/folders/x/crate/"),
            "src/a.rs and src/b.rs, /var/folders/x/crate alone");
  // The reverse direction: a folder given with /private also matches the spelling without it.
  EXPECT_EQ(strip_folder_from_text("/private/tmp/c/x /tmp/c/y", "/private/tmp/c"), "x y");
  // Either separator may follow the folder, whichever one the folder itself is written with.
  EXPECT_EQ(
      strip_folder_from_text(R"(C:\work\crate\src\a.rs C:\work\crate/b.rs)", R"(C:\work\crate\)"),
      R"(src\a.rs b.rs)");
  // The root is reduced to the empty text and skipped; otherwise each slash in the text would be
  // removed.
  EXPECT_EQ(strip_folder_from_text("/a/b and /c", "/"), "/a/b and /c");

  // The canonical form of a folder reached through a link is removed too.
  ScratchDir scratch("strip-folder");
  const std::filesystem::path real = scratch.path() / "real";
  std::filesystem::create_directories(real);
  std::filesystem::create_directory_symlink(real, scratch.path() / "link");
  const std::string link_text = (scratch.path() / "link").string();
  // The expected text is resolved as well, because the scratch folder may itself lie behind a
  // link, and its plain path would then differ from the canonical one.
  const std::string real_text = std::filesystem::canonical(real).string();
  EXPECT_EQ(
      strip_folder_from_text(link_text + "/x.rs " + real_text + "/y.rs", scratch.path() / "link"),
      "x.rs y.rs");
}

TEST(CompileTestPatterns, LeavesOutWhatDoesNotCompile) {
  // The first three patterns are valid and the last has an unclosed group. The valid ones must
  // remain at their own indexes.
  const auto patterns =
      compile_test_patterns({R"(#\[\s*(?:\w+::)*test\s*\])", R"(\b(?:debug_)?assert(?:_\w+)?!)",
                             R"(#\[\s*ignore\b)", "(unclosed"});
  ASSERT_TRUE(patterns[0] && patterns[1] && patterns[2]);
  EXPECT_FALSE(patterns[3]);
  EXPECT_TRUE(patterns[0]->is_match("#[tokio::test]"));
  EXPECT_TRUE(patterns[1]->is_match("debug_assert_eq!(a, b)"));
  EXPECT_TRUE(patterns[2]->is_match("#[ ignore = \"slow\"]"));
}

TEST(NodeArgFlags, QuotesOptionsThatNeedIt) {
  EXPECT_EQ(node_arg_flags(std::vector<std::string>{}), "");
  EXPECT_EQ(node_arg_flags(std::vector<std::string>{"--expose-gc"}), " --node-arg=--expose-gc");
  // The quotes go around the whole word, flag name included, and an equals sign alone does not
  // call for them.
  EXPECT_EQ(node_arg_flags(std::vector<std::string>{"--title=a b", "--import=tsx"}),
            " '--node-arg=--title=a b' --node-arg=--import=tsx");
}

TEST(ShorterArgsFirst, OrdersByTheLengthOfTheArgumentsStably) {
  // The lengths are 12 bytes for the first, 3 for the second and the fourth, and 4 for the third,
  // whose missing arguments count as null.
  std::vector<json::Value> cases = {
      json::parse(R"({"id":0,"args":["long one"]})"),
      json::parse(R"({"id":1,"args":[1]})"),
      json::parse(R"({"id":2})"),
      json::parse(R"({"id":3,"args":[2]})"),
  };
  std::stable_sort(cases.begin(), cases.end(), shorter_args_first);
  std::vector<std::uint64_t> order;
  for (const json::Value& c : cases)
    order.push_back(c.find("id")->as_u64());
  // Cases 1 and 3 tie at 3 bytes and keep their input order, which only a stable sort ensures.
  EXPECT_EQ(order, (std::vector<std::uint64_t>{1, 3, 2, 0}));
}

}  // namespace
}  // namespace zelvane::diffing
