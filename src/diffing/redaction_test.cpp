/*
 * Pins down the exact strings and JSON that redaction leaves behind, from a single hash up to
 * whole outcomes. The first test ties value_hash to fnv1a64_hex of canonical text written by hand;
 * the later ones build most of their expected texts from value_hash and so rest on it. Inputs are
 * largely parsed from JSON literals, redacted, and compared as compact text, which makes the order
 * of fields and the absence of dropped ones part of the check. The outcome tests redact in place
 * and then read the same object again.
 */
#include "diffing/redaction.h"

#include <gtest/gtest.h>

#include "base/hash.h"
#include "json/read.h"
#include "json/write.h"

namespace zelvane::diffing {
namespace {

json::Value parse(std::string_view text) {
  return json::parse(text);
}

std::string text(const json::Value& value) {
  return json::to_string(value);
}

TEST(ValueHash, HashesTheCanonicalCompactText) {
  // A text is hashed with its JSON quotes, so three bytes go into the hash here, not one.
  EXPECT_EQ(value_hash("x"), fnv1a64_hex("\"x\""));
  // Sorting reaches the object nested in the array, while the array keeps its own order and 1.0
  // keeps its decimal point.
  EXPECT_EQ(value_hash(parse(R"({"b":[1,{"d":1.0,"c":null}],"a":true})")),
            fnv1a64_hex(R"({"a":true,"b":[1,{"c":null,"d":1.0}]})"));
  // Byte order, shorter first on a common prefix; non-ASCII after ASCII.
  EXPECT_EQ(value_hash(parse(R"({"é":1,"ab":2,"a":3,"B":4})")),
            fnv1a64_hex(R"({"B":4,"a":3,"ab":2,"é":1})"));
  EXPECT_EQ(value_hash(json::Value()), fnv1a64_hex("null"));
  EXPECT_EQ(value_hash(json::Value()).size(), 16U);
}

TEST(RedactPath, HashesQuotedKeysOnly) {
  const std::string key_hash = value_hash("b c");
  // The hash is taken of the decoded key, b c, as a JSON string; the dot step before it and the
  // index step after it pass through.
  EXPECT_EQ(redact_path(R"($.a["b c"][2])"), "$.a[\"#" + key_hash + "\"][2]");
  EXPECT_EQ(redact_path(R"($["my key"].x)"), "$[\"#" + value_hash("my key") + "\"].x");
  // The escaped quote and the bracket after it belong to the first key, so a search for the first
  // quote and bracket would cut the step short. The quoted 1 is a key and not an index, so it is
  // hashed too.
  EXPECT_EQ(redact_path(R"($["a\"]"]["1"])"),
            "$[\"#" + value_hash("a\"]") + "\"][\"#" + value_hash("1") + "\"]");
  EXPECT_EQ(redact_path("$.rows[3].name"), "$.rows[3].name");
  // A key that does not read as a JSON string stops the rewriting.
  EXPECT_EQ(redact_path(R"($["ok"]["bad\q"]["x"])"),
            "$[\"#" + value_hash("ok") + R"("]["bad\q"]["x"])");
  // A key that is never closed leaves the path exactly as it came.
  EXPECT_EQ(redact_path(R"($["open)"), R"($["open)");
}

TEST(RedactMismatch, KeepsTheShapeAndHashesWhatCouldShowAValue) {
  // Number sides get no hash of their own; only their types show, in the at that is located here
  // because the input has none. The field extra is not copied.
  const json::Value numbers =
      parse(R"({"fn":"f","args":[1],"expected":{"ok":3},"actual":{"ok":4},"extra":"secret"})");
  EXPECT_EQ(text(redact_mismatch(numbers)),
            R"({"fn":"f","case":")" + value_hash(parse("[1]")) +
                R"(","at":{"channel":"return","path":"$","kind":"value",)"
                R"("expected_type":"number","actual_type":"number"}})");

  // The at given here is kept rather than located again: its channel stays return although the
  // actual side is an error.
  const json::Value texts = parse(
      R"({"fn":"g","args":{"b":1,"a":2},"expected":{"ok":"x"},"actual":{"error":"y"},)"
      R"("at":{"channel":"return","path":"$[\"k k\"]","kind":"value","context":{"expected":"x","actual":"y"}}})");
  const json::Value redacted = redact_mismatch(texts);
  // The side hashes cover x and y themselves, without the ok or error object around them.
  EXPECT_EQ(text(redacted), R"({"fn":"g","case":")" + value_hash(parse(R"({"a":2,"b":1})")) +
                                R"(","expected_hash":")" + fnv1a64_hex("\"x\"") +
                                R"(","actual_hash":")" + fnv1a64_hex("\"y\"") +
                                R"(","at":{"channel":"return","path":"$[\"#)" + value_hash("k k") +
                                R"(\"]","kind":"value"}})");
  // Equal arguments give the same case, whatever the order of their keys.
  EXPECT_EQ(*redact_mismatch(parse(R"({"args":{"a":2,"b":1}})")).find("case"),
            *redacted.find("case"));

  // Without fn, args and sides: null values, and the whole-side hash only for a container.
  EXPECT_EQ(text(redact_mismatch(parse(R"({"expected":{"other":[1]},"actual":{"missing":true}})"))),
            R"({"fn":null,"case":")" + value_hash(json::Value()) + R"(","expected_hash":")" +
                value_hash(parse(R"({"other":[1]})")) + R"(","actual_hash":")" +
                value_hash(parse(R"({"missing":true})")) +
                R"(","at":{"channel":"return","kind":"no response"}})");
}

TEST(RedactOutcome, ReplacesEveryValueAndKeepsTheCounts) {
  model::DiffOutcome outcome;
  outcome.total = 5;
  outcome.passed = 3;
  outcome.failed = 2;
  outcome.mismatches = {
      parse(R"({"fn":"f","args":["pw"],"expected":{"ok":"a"},"actual":{"ok":"b"}})")};
  // The two entries take different shapes: one with arguments is reduced to fn and case, one with
  // a when keeps fn and when. The reason and the recorded result go in both.
  outcome.stale_known = {
      parse(R"({"fn":"f","args":[1],"actual":{"ok":2},"reason":"r"})"),
      parse(R"({"fn":"big","when":"int-beyond-i64","reason":"r"})"),
  };
  // The example is a copy of the first mismatch, taken before redaction, so it has to be redacted
  // separately and still come out equal to it.
  outcome.groups = {model::Group{.id = "1",
                                 .fn = "f",
                                 .channel = "return",
                                 .path = R"($["a b"][])",
                                 .kind = "value",
                                 .cases = 1,
                                 .example = outcome.mismatches[0]}};
  outcome.notes = {"kept"};
  outcome.batches = {
      model::BatchDiff{.function = "*", .index = "BatchIndex", .error = "cannot build"},
      model::BatchDiff{
          .function = "f",
          .index = "I",
          .mismatches = {parse(R"({"fn":"f","index":"I","kind":"rank","group":2,"item":"x",)"
                               R"("min":"3","expected":"[1]","actual":"[2]","other":"dropped"})")}},
  };
  redact_outcome(outcome);

  EXPECT_EQ(outcome.total, 5U);
  EXPECT_EQ(outcome.notes, std::vector<std::string>{"kept"});
  EXPECT_EQ(outcome.mismatches[0]["case"], json::Value(value_hash(parse(R"(["pw"])"))));
  EXPECT_EQ(text(outcome.stale_known[0]),
            R"({"fn":"f","case":")" + value_hash(parse("[1]")) + R"("})");
  EXPECT_EQ(text(outcome.stale_known[1]), R"({"fn":"big","when":"int-beyond-i64"})");
  // The empty index step at the end of a group's path survives the rewriting.
  EXPECT_EQ(outcome.groups[0].path, "$[\"#" + value_hash("a b") + "\"][]");
  EXPECT_EQ(outcome.groups[0].example, outcome.mismatches[0]);
  EXPECT_EQ(outcome.batches[0].error, "redacted (" + value_hash("cannot build") + ")");
  // The item and the texts in min, expected and actual are hashed as JSON strings, so the hash of
  // [1] here is that of a text and not of an array. The field other is dropped.
  EXPECT_EQ(text(outcome.batches[1].mismatches[0]),
            R"({"fn":"f","index":"I","kind":"rank","group":2,"item":")" + value_hash("x") +
                R"(","min":")" + value_hash("3") + R"(","expected":")" + value_hash("[1]") +
                R"(","actual":")" + value_hash("[2]") + R"("})");
  // An absent error stays absent; a hash in its place would turn a check that ran into one that
  // failed as a whole.
  EXPECT_FALSE(outcome.batches[1].error);
}

TEST(RedactAt, DropsTheContextAndHashesQuotedKeys) {
  At at{.channel = "stdout", .path = R"($["k"])", .kind = "value", .context = Context{"a", "b"}};
  redact_at(at);
  EXPECT_FALSE(at.context);
  EXPECT_EQ(at.path, "$[\"#" + value_hash("k") + "\"]");
}

TEST(RedactReplayOutcome, KeepsOnlyShapes) {
  At at;
  at.channel = "stdout";
  at.kind = "value";
  at.path = "$[\"user\"]";
  at.context = Context{"a", "b"};
  model::ReplayOutcome outcome;
  // The two failures cover both treatments of arguments, and a problem with an at beside one
  // without.
  outcome.failures = {
      {"request", {"GET", "/users/7"}, {{"body", "secret body\n", at}}},
      {"cli", {"--token", "s3cret"}, {{"stdout", "- s3cret\n", std::nullopt}}},
  };
  redact_replay_outcome(outcome);
  const model::Failure& request = outcome.failures[0];
  // The method remains readable as the first word, and only the path is hashed.
  EXPECT_EQ(request.args, (std::vector<std::string>{"GET", value_hash(json::Value("/users/7"))}));
  ASSERT_TRUE(request.problems[0].at);
  EXPECT_FALSE(request.problems[0].at->context);
  EXPECT_EQ(request.problems[0].at->path, "$[\"#" + value_hash(json::Value("user")) + "\"]");
  EXPECT_EQ(request.problems[0].detail.find("secret"), std::string::npos);
  // The detail keeps its final newline after its text has been replaced.
  EXPECT_TRUE(request.problems[0].detail.ends_with("\n"));
  const model::Failure& cli = outcome.failures[1];
  // All arguments are hashed together as one array, so even their number no longer shows.
  EXPECT_EQ(cli.args, std::vector<std::string>{value_hash(json::Array{"--token", "s3cret"})});
  EXPECT_EQ(cli.problems[0].detail, "differs\n");
}

}  // namespace
}  // namespace zelvane::diffing
