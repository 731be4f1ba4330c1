/*
 * Pins the exact JSON text of an outcome, and the name and exit code that go with a stage. The
 * JSON tests compare serialized text instead of parsed values, so key order, the omission of unset
 * optionals and number formatting are all held fixed. A change to any of these shows up here as a
 * string mismatch.
 */
#include "go/outcome.h"

#include <gtest/gtest.h>

#include "base/error.h"
#include "json/write.h"

namespace zelvane::go {
namespace {

Pick plain_pick() {
  return {.function = "slug", .file = "src/a.py", .line = 3, .total_pct = 41.5, .why = "hot"};
}

// The stage is never set in the first half, so the expected text also fixes the default,
// "waiting_for_port". An empty failed_checks still appears as [], unlike an unset optional, whose
// key is dropped.
TEST(GoOutcomeJson, LeavesOutAbsentFieldsAndKeepsKeyOrder) {
  Outcome outcome;
  outcome.pick = plain_pick();
  outcome.crate_dir = "/r/rust/slug-rs";
  outcome.task = "/r/rust/slug-rs/TASK.md";
  outcome.recording = RecordingFacts{.cases = 30, .generated = 28, .captured = 2, .threw = 1};
  outcome.steps = {"one", "two"};
  outcome.next = "Port it";
  EXPECT_EQ(json::to_string(outcome_to_json(outcome)),
            R"({"stage":"waiting_for_port","pick":{"function":"slug","file":"src/a.py","line":3,)"
            R"("total_pct":41.5,"why":"hot"},"crate_dir":"/r/rust/slug-rs",)"
            R"("task":"/r/rust/slug-rs/TASK.md","recording":{"cases":30,"generated":28,)"
            R"("captured":2,"threw":1},"failed_checks":[],"steps":["one","two"],)"
            R"("next":"Port it"})");

  outcome.stage = GoStage::Slower;
  outcome.cases = 30;
  outcome.matched = 30;
  outcome.speedup = 1.0;
  // Replacing the whole struct unsets generated and captured, so their keys disappear, while a
  // threw of 0 is set and must still be printed.
  outcome.recording = RecordingFacts{.cases = 30, .threw = 0};
  outcome.pick.batch = "slug:rows";
  outcome.pick.caller = std::make_pair("main", "app.py:9");
  const std::string text = json::to_string(outcome_to_json(outcome));
  EXPECT_NE(text.find(R"("total_pct":41.5,"batch":"slug:rows","caller":["main","app.py:9"],)"
                      R"("why":"hot"})"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find(R"("cases":30,"matched":30,"recording":{"cases":30,"threw":0},)"
                      R"("speedup":1.0,"failed_checks")"),
            std::string::npos)
      << text;
}

TEST(GoOutcomeJson, RefusesAPathThatIsNotUtf8) {
  Outcome outcome;
  // The byte 0xff cannot occur in UTF-8, and the "-" after it ends the hex escape.
  outcome.crate_dir = std::string("/r/rust/\xff-rs");
  EXPECT_THROW(outcome_to_json(outcome), Error);
}

TEST(GoStage, NamesAndExitCodes) {
  struct Case {
    GoStage stage;
    std::string_view name;
    int code;
  };
  const Case cases[] = {
      {GoStage::WaitingForPort, "waiting_for_port", 0},
      {GoStage::Mismatch, "mismatch", 1},
      {GoStage::GateFailed, "gate_failed", 1},
      {GoStage::Thin, "thin", 1},
      {GoStage::On, "on", 0},
      {GoStage::Passed, "passed", 0},
      {GoStage::Slower, "slower", 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(stage_name(c.stage), c.name);
    EXPECT_EQ(stage_exit_code(c.stage), c.code) << c.name;
  }
}

}  // namespace
}  // namespace zelvane::go
