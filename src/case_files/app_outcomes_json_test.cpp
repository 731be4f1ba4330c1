/*
 * Pins the exact JSON of the record, replay and drift answers and the reading of a replay answer.
 * Samples are built by hand, written as compact text and mostly compared whole, so key order and
 * left-out keys are checked along with the values. The replay answer is also read back, from text
 * and from a value, and malformed texts must give fixed messages.
 */
#include "case_files/app_outcomes_json.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "json/write.h"
#include "support/error_text.h"

namespace zelvane::app_record {
namespace {

using testing::error_of;

// Cuts the position that the reader appends, searching from the end so that the same words inside
// a message survive; an error without a position stays whole.
std::string message_of(const std::function<void()>& op) {
  std::string text = error_of(op);
  if (const std::size_t at = text.rfind(" at line "); at != std::string::npos) text.resize(at);
  return text;
}

std::string compact(const json::Value& value) {
  return json::to_string(value);
}

// One failure has two problems, with and without a place, and the other has neither arguments nor
// problems, so optional and empty parts are both exercised.
model::ReplayOutcome sample_replay() {
  model::ReplayOutcome outcome;
  outcome.build = {"./app", "--x"};
  outcome.passed = 1;
  outcome.total = 3;
  outcome.skipped = 1;
  model::At at;
  at.channel = "stdout";
  at.kind = "value";
  at.line = 2;
  outcome.failures = {
      {"b", {"go"}, {{"stdout", "-x\n+y\n", at}, {"status", "expected exit code 0\n", {}}}},
      {"gone", {}, {}},
  };
  // One third has no exact decimal form; it is written as 0.3333333333333333, which reads back to
  // the same double.
  outcome.fallback = model::Fallback{1, 3, 1.0 / 3, {"b"}};
  outcome.report = "/r/rust/app-cases/replay-report.md";
  return outcome;
}

TEST(AppOutcomesJson, ReplayOutcomeKeysAndOmissions) {
  model::ReplayOutcome outcome = sample_replay();
  EXPECT_EQ(compact(replay_outcome_json(outcome)),
            R"({"build":["./app","--x"],"passed":1,"total":3,"skipped":1,"failures":[)"
            R"({"case":"b","args":["go"],"problems":[{"field":"stdout","detail":"-x\n+y\n",)"
            R"("at":{"channel":"stdout","kind":"value","line":2}},)"
            R"({"field":"status","detail":"expected exit code 0\n"}]},)"
            R"({"case":"gone","args":[],"problems":[]}],)"
            R"("fallback":{"cases":1,"total":3,"rate":0.3333333333333333,"names":["b"]},)"
            R"("report":"/r/rust/app-cases/replay-report.md"})");

  // Without a fallback the key stays as null before `report`; the text searched for the group ends
  // in }]}, which shows that `groups` is the last key.
  outcome.fallback.reset();
  model::Group group;
  group.id = "0badf00d";
  group.channel = "stdout";
  group.kind = "value";
  group.cases = 1;
  group.example = "b";
  outcome.groups = {group};
  const std::string text = compact(replay_outcome_json(outcome));
  EXPECT_NE(text.find(R"("fallback":null,"report")"), std::string::npos) << text;
  EXPECT_NE(text.find(R"("groups":[{"id":"0badf00d","channel":"stdout","kind":"value","cases":1,)"
                      R"("example":"b"}]})"),
            std::string::npos)
      << text;
}

TEST(AppOutcomesJson, ReplayOutcomeReadsBackWhatIsWritten) {
  model::ReplayOutcome outcome = sample_replay();
  model::Group group;
  group.id = "12345678";
  group.channel = "stdout";
  group.path = "$";
  group.kind = "value";
  group.cases = 2;
  group.example = "b";
  outcome.groups = {group};
  const json::Value written = replay_outcome_json(outcome);
  // Both ways in are tried: pretty text, where line breaks and indents must not matter, and the
  // JSON value itself.
  for (const model::ReplayOutcome& back : {parse_replay_outcome(json::to_pretty_string(written)),
                                           replay_outcome_from_value(written)}) {
    // Comparing the written forms covers the groups as well, which the two comparisons below leave
    // out.
    EXPECT_EQ(compact(replay_outcome_json(back)), compact(written));
    EXPECT_EQ(back.failures, outcome.failures);
    EXPECT_EQ(back.fallback, outcome.fallback);
  }
}

TEST(AppOutcomesJson, ReplayRecordsReadTheirShapes) {
  // Optional keys may be missing from an object; the array form needs them (null allowed).
  EXPECT_EQ(parse_replay_outcome(R"({"build":[],"passed":0,"total":0,"skipped":0,"failures":[],)"
                                 R"("report":"r","extra":{"x":[1]}})")
                .fallback,
            std::nullopt);
  // The positions are build, passed, total, skipped, failures, fallback and report. The eighth,
  // `groups`, is left off, and the failure and its problem are arrays too, with null for the
  // place.
  const model::ReplayOutcome from_array =
      parse_replay_outcome(R"([["a"],1,1,0,[["c",[],[["stdout","d",null]]]],null,"r"])");
  EXPECT_EQ(from_array.build, std::vector<std::string>{"a"});
  ASSERT_EQ(from_array.failures.size(), 1u);
  EXPECT_EQ(from_array.failures[0].problems[0], (model::Problem{"stdout", "d", std::nullopt}));
  EXPECT_TRUE(from_array.groups.empty());

  // Five and six elements both stop short of `report`. The inner records check their own lengths,
  // so a two-element problem is reported against struct Problem and its 3 elements, not against
  // the outer record.
  const struct {
    const char* text;
    const char* want;
  } cases[] = {
      {R"({"build":[],"passed":0,"total":0,"skipped":0,"failures":[]})", "missing field `report`"},
      {R"({"build":[],"passed":-3,"total":0,"skipped":0,"failures":[],"report":"r"})",
       "invalid value: integer `-3`, expected u64"},
      {R"([[],0,0,0,[]])", "invalid length 5, expected struct ReplayOutcome with 8 elements"},
      {R"([[],0,0,0,[],null])", "invalid length 6, expected struct ReplayOutcome with 8 elements"},
      {R"({"build":[],"passed":0,"total":0,"skipped":0,"failures":[["c",[],[["s","d"]]]],)"
       R"("report":"r"})",
       "invalid length 2, expected struct Problem with 3 elements"},
      {R"({"build":[],"passed":0,"total":0,"skipped":0,"failures":[{"case":"c","args":[]}],)"
       R"("report":"r"})",
       "missing field `problems`"},
      {R"({"build":[],"passed":0,"total":0,"skipped":0,"failures":[],"fallback":[1,1,1.0],)"
       R"("report":"r"})",
       "invalid length 3, expected struct Fallback with 4 elements"},
      {R"({"build":[],"passed":0,"total":0,"skipped":0,"failures":[],"report":"r"} 1)",
       "trailing characters"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(message_of([&] { parse_replay_outcome(c.text); }), c.want);
  }
}

TEST(AppOutcomesJson, RecordOutcomeLeavesOutItsSixOptionalKeys) {
  model::RecordOutcome outcome;
  outcome.dir = "/r/rust/app-cases";
  outcome.run = {"slugify"};
  outcome.cases = 2;
  outcome.recorded = {"a", "b"};
  outcome.noise = {{"a", "stdout", model::NoiseKind::Order}};
  outcome.noisy = {"a"};
  // Zero counts and empty lists of the optional keys give no key, while `examples`, `inputs` and
  // `traps` appear as 0 and `stale` as `[]`.
  EXPECT_EQ(compact(record_outcome_json(outcome)),
            R"({"dir":"/r/rust/app-cases","run":["slugify"],"cases":2,"examples":0,"inputs":0,)"
            R"("traps":0,"noisy":["a"],"noise":[{"case":"a","field":"stdout","kind":"order"}],)"
            R"("unstable":[],"timed_out":[],"recorded":["a","b"],"stale":[],"kept":[]})");

  // With the six keys set, the text shows where they sit, such as `no_args` before `traps` and
  // `traps_dropped` after it. One piece uses the raw-string mark j because its text contains a
  // closing bracket followed by a quote, which would end a plain raw string.
  outcome.trycmd_test = "t";
  outcome.duplicate_inputs = {"x (a)"};
  outcome.no_args = 1;
  outcome.traps_dropped = 4;
  outcome.same_failure = "boom";
  outcome.skipped_examples = {"e"};
  EXPECT_EQ(compact(record_outcome_json(outcome)),
            R"({"trycmd_test":"t","dir":"/r/rust/app-cases","run":["slugify"],"cases":2,)"
            R"j("examples":0,"inputs":0,"duplicate_inputs":["x (a)"],"no_args":1,"traps":0,)j"
            R"("traps_dropped":4,"noisy":["a"],)"
            R"("noise":[{"case":"a","field":"stdout","kind":"order"}],"unstable":[],)"
            R"("same_failure":"boom","timed_out":[],"recorded":["a","b"],)"
            R"("skipped_examples":["e"],"stale":[],"kept":[]})");

  // The byte 0xff cannot occur in UTF-8. The error text is compared uncut, as this failure comes
  // from the writer and has no position.
  outcome.dir = std::string("/r/\xff");
  EXPECT_EQ(error_of([&] { record_outcome_json(outcome); }),
            "path contains invalid UTF-8 characters");
}

TEST(AppOutcomesJson, DriftOutcomeWritesBuildAsNullWhenAbsent) {
  model::DriftOutcome outcome;
  outcome.cases = 2;
  outcome.failing = {{"a", {"-v"}, {"stdout", "status"}, "port regression"}};
  outcome.new_ = {"tool --help"};
  outcome.drifted = true;
  outcome.report = "d.md";
  EXPECT_EQ(compact(drift_outcome_json(outcome)),
            R"({"build":null,"cases":2,"changed":[],"failing":[{"case":"a","args":["-v"],)"
            R"("fields":["stdout","status"],"verdict":"port regression"}],)"
            R"("new":["tool --help"],"drifted":true,"report":"d.md"})");
  outcome.build = std::vector<std::string>{"./port"};
  // The first 20 characters are exactly the opening brace, the `build` key, its one-element list
  // and the comma after it.
  EXPECT_EQ(compact(drift_outcome_json(outcome)).substr(0, 20), R"({"build":["./port"],)");
}

}  // namespace
}  // namespace zelvane::app_record
