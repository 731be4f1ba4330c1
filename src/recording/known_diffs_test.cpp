#include "recording/known_diffs.h"

#include <gtest/gtest.h>

#include "base/error.h"
#include "json/read.h"
#include "json/write.h"
#include "support/file_tree.h"
#include "support/run_binary.h"

namespace zelvane::recording {
namespace {

using testing::ScratchDir;
using testing::write_file;

std::vector<KnownDiff> read_text(const ScratchDir& scratch, std::string_view text) {
  write_file(scratch.path() / "known-diffs.jsonl", text);
  return read_known_diffs(scratch.path());
}

TEST(KnownDiffsFile, SkipsBlankLinesCommentsAndTheByteOrderMark) {
  const ScratchDir scratch;
  EXPECT_TRUE(read_known_diffs(scratch.path()).empty());
  EXPECT_TRUE(read_text(scratch, "\xEF\xBB\xBF\n  \n// note\r\n   // indented\n").empty());
  EXPECT_TRUE(read_text(scratch, "\xff not utf-8").empty());
  const auto entries = read_text(
      scratch,
      "// why\n{\"fn\":\"f\",\"args\":[1],\"actual\":null,\"reason\":\"r\",\"ticket\":7}\r\n"
      "{\"fn\":\"g\",\"when\":\"int-beyond-i64\",\"reason\":\"big\"}");
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_TRUE(entries[0].entry.contains("ticket"));
}

TEST(KnownDiffsFile, TheFirstBadLineIsReportedWithItsNumber) {
  const ScratchDir scratch;
  const std::string path = (scratch.path() / "known-diffs.jsonl").string();
  struct Case {
    std::string_view text;
    std::string_view message;
  };
  const Case cases[] = {
      {"//a\n//b\n{\"fn\":\"f\",\"args\":[],\"actual\":1}",
       "3: an entry needs a `reason`: why "
       "the port is meant to differ here"},
      {"{\"fn\":\"f\",\"args\":[],\"actual\":1,\"reason\":\"   \"}",
       "1: an entry needs a `reason`: why the port is meant to differ here"},
      {"{\"fn\":\"f\",\"when\":\"int-beyond-i64\",\"args\":[],\"reason\":\"r\"}",
       "1: an entry with `when` covers a class of inputs: drop its `args` and `actual`"},
      {"{\"fn\":\"f\",\"when\":\"int-beyond-i64\",\"actual\":null,\"reason\":\"r\"}",
       "1: an entry with `when` covers a class of inputs: drop its `args` and `actual`"},
      {"{\"fn\":\"f\",\"when\":\"other\",\"reason\":\"r\"}",
       "1: `when` can only be \"int-beyond-i64\""},
      {"{\"fn\":\"f\",\"when\":3,\"reason\":\"r\"}", "1: `when` can only be \"int-beyond-i64\""},
      {"{\"when\":\"int-beyond-i64\",\"reason\":\"r\"}", "1: an entry needs `fn`"},
      {"{\"fn\":\"f\",\"args\":[],\"reason\":\"r\"}", "1: an entry needs `actual`"},
      {"{\"fn\":\"f\",\"actual\":1,\"reason\":\"r\"}", "1: an entry needs `args`"},
      {"\n[1,2]", "2: an entry needs `fn`"},
  };
  for (const Case& c : cases) {
    try {
      read_text(scratch, c.text);
      ADD_FAILURE() << c.text;
    } catch (const Error& e) {
      EXPECT_EQ(e.render(), path + ":" + std::string(c.message)) << c.text;
    }
  }
  try {
    read_text(scratch, "{\"fn\": }");
    ADD_FAILURE();
  } catch (const Error& e) {
    EXPECT_EQ(e.outermost(), path + ":1: not JSON");
    EXPECT_EQ(e.messages().size(), 2u);
  }
}

KnownDiff entry(std::string_view text) {
  return KnownDiff{json::parse(text).as_object()};
}

TEST(KnownDiffMatch, ExactEntriesCompareAsJsonValues) {
  const KnownDiff exact = entry(R"({"fn":"f","args":[{"a":1,"b":2}],"actual":1,"reason":"r"})");
  EXPECT_TRUE(known_diff_matches(
      exact, json::parse(R"({"fn":"f","args":[{"b":2,"a":1}],"expected":2,"actual":1})")));
  EXPECT_FALSE(known_diff_matches(
      exact, json::parse(R"({"fn":"f","args":[{"b":2,"a":1}],"expected":2,"actual":1.0})")));
  EXPECT_FALSE(known_diff_matches(
      exact, json::parse(R"({"fn":"g","args":[{"b":2,"a":1}],"expected":2,"actual":1})")));
}

TEST(KnownDiffMatch, WhenEntriesCoverIntegersBeyondI64) {
  const KnownDiff big = entry(R"({"fn":"f","when":"int-beyond-i64","reason":"r"})");
  const auto covers = [&](std::string_view expected) {
    return known_diff_matches(
        big, json::parse(fmt::format(R"({{"fn":"f","args":[],"expected":{}}})", expected)));
  };
  EXPECT_TRUE(covers(R"({"ok":{"$int":"9223372036854775808"}})"));
  EXPECT_TRUE(covers(R"({"ok":[1,{"$int":"-9223372036854775809"}]})"));
  EXPECT_TRUE(covers(R"([{"ok":{"$int":"100000000000000000000"}}])"));
  EXPECT_FALSE(covers(R"({"ok":{"$int":"9223372036854775807"}})"));
  EXPECT_FALSE(covers(R"({"ok":{"$int":"-9223372036854775808"}})"));
  EXPECT_FALSE(covers(R"({"ok":{"$int":"+9223372036854775808"}})"));
  EXPECT_FALSE(covers(R"({"ok":{"$int":""}})"));
  EXPECT_FALSE(covers(R"({"stdout":{"$int":"9223372036854775808"},"ok":1})"));
  EXPECT_FALSE(covers(R"({"args_after":[{"$int":"9223372036854775808"}],"ok":1})"));
  EXPECT_FALSE(covers(R"({"kwargs_after":{"a":{"$int":"9223372036854775808"}},"ok":1})"));
  EXPECT_FALSE(covers(R"("9223372036854775808")"));
  EXPECT_TRUE(value_has_int_beyond_i64(
      json::parse(R"({"$int":"1","x":{"$int":"00009223372036854775808"}})")));
}

TEST(KnownDiffApply, CoveredCasesMoveToPassedAndUnusedEntriesGoStale) {
  DiffOutcome outcome;
  outcome.total = 10;
  outcome.passed = 7;
  outcome.failed = 3;
  for (const std::string_view failing : {
           R"({"fn":"f","args":[1],"expected":1,"actual":2})",
           R"({"fn":"f","args":[2],"expected":1,"actual":2})",
           R"({"fn":"g","args":[],"expected":{"ok":{"$int":"99999999999999999999"}},"actual":0})",
       })
    outcome.mismatches.push_back(json::parse(failing));
  const std::vector<KnownDiff> entries = {
      entry(R"({"fn":"f","args":[1],"actual":2,"reason":"a"})"),
      entry(R"({"fn":"f","args":[1],"actual":2,"reason":"same case"})"),
      entry(R"({"fn":"g","when":"int-beyond-i64","reason":"b"})"),
      entry(R"({"fn":"h","args":[],"actual":null,"reason":"gone"})"),
  };
  const DiffOutcome applied = apply_known_diffs_to_outcome(outcome, entries);
  EXPECT_EQ(applied.accepted, 2u);
  EXPECT_EQ(applied.failed, 1u);
  EXPECT_EQ(applied.passed, 9u);
  EXPECT_EQ(applied.total, 10u);
  ASSERT_EQ(applied.mismatches.size(), 1u);
  EXPECT_EQ(applied.mismatches[0], outcome.mismatches[1]);
  ASSERT_EQ(applied.stale_known.size(), 1u);
  EXPECT_EQ(json::to_string(applied.stale_known[0]), R"({"fn":"h","args":[],"reason":"gone"})");

  outcome.failed = 1;
  EXPECT_EQ(apply_known_diffs_to_outcome(outcome, entries).failed, 0u);
  outcome.stale_known.push_back(json::Value("kept"));
  EXPECT_EQ(apply_known_diffs_to_outcome(outcome, {}).stale_known.size(), 1u);
}

TEST(KnownDiffSummary, SummariesLabelsAndIntended) {
  const KnownDiff when = entry(R"({"fn":"parse","when":"int-beyond-i64","reason":"r"})");
  const KnownDiff exact = entry(R"({"fn":"add","args":[1,2],"actual":4,"reason":"why"})");
  const KnownDiff no_fn = entry(R"({"fn":7,"args":null,"actual":1,"reason":"r"})");
  EXPECT_EQ(json::to_string(parse_known_diff_entry(when)),
            R"({"fn":"parse","when":"int-beyond-i64","reason":"r"})");
  EXPECT_EQ(case_label(json::Value(when.entry)), "parse when int-beyond-i64");
  EXPECT_EQ(case_label(json::Value(exact.entry)), "add([1,2])");
  EXPECT_EQ(case_label(json::Value(no_fn.entry)), "?(null)");
  EXPECT_EQ(case_label(json::parse(R"({"fn":"f","case":{"a":1}})")), R"(f({"a":1}))");
  EXPECT_EQ(case_label(json::parse(R"({"fn":"f"})")), "f(null)");
  EXPECT_EQ(intended_from_known_diff(when),
            (Intended{"parse", "every input, when int-beyond-i64", "r"}));
  EXPECT_EQ(intended_from_known_diff(exact), (Intended{"add", "[1,2]", "why"}));
  EXPECT_EQ(intended_from_known_diff(no_fn), (Intended{"", "null", "r"}));
}

}  // namespace
}  // namespace zelvane::recording
