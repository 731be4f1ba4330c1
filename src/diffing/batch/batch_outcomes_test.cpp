/*
 * Checks how recorded outcomes become expectations and alternatives, and how those are written as
 * text. Small JSON records go through own_expected_error and known_alternatives, and the resulting
 * variants, literals and known-difference indices are compared with exact values. The remaining
 * tests hand their values straight to the functions that write display text and Rust source.
 */
#include "diffing/batch/batch_outcomes.h"

#include <gtest/gtest.h>

#include "json/read.h"

namespace zelvane::diffing {
namespace {

using namespace expected_error;

// own_expected_error calls expected_error_of_case first, so the rows with `messages` false check
// that function and the others check the added message. "Error: boom" stays Any under Ts because
// only Python reads a kind from the text.
TEST(BatchOutcomes, ExpectedErrorOfACase) {
  struct Case {
    const char* outcome;
    Language language;
    bool messages;
    ExpectedError want;
  };
  const Case cases[] = {
      {R"({"error":"ValueError: bad input"})", Language::Python, false, Typed{"ValueError"}},
      {R"({"error":"ValueError: bad input"})", Language::Python, true,
       TypedMessage{"ValueError", "bad input"}},
      {R"({"error":"json.decoder.JSONDecodeError: x"})", Language::Python, false,
       Typed{"JSONDecodeError"}},
      {R"({"error":"my error: x"})", Language::Python, false, Any{}},
      {R"({"error":"a..B: x"})", Language::Python, false, Any{}},
      {R"({"error":"no colon"})", Language::Python, false, Any{}},
      {R"({"error":"TypeError: x","error_type":"TypeError"})", Language::Ts, false,
       Typed{"TypeError"}},
      {R"({"error":"x","error_type":"TypeError"})", Language::Ts, true,
       TypedMessage{"TypeError", "x"}},
      {R"({"error":"x","error_type":"KeyError"})", Language::Python, false, Typed{"KeyError"}},
      {R"({"error":"Error: boom"})", Language::Ts, false, Any{}},
      {R"({"error":"not found","sentinel":"ErrNotFound"})", Language::Go, false,
       GoError{"not found", "ErrNotFound"}},
      {R"({"error":"plain"})", Language::Go, false, GoError{"plain", std::nullopt}},
      {R"({"error":7})", Language::Go, false, Any{}},
  };
  for (const Case& c : cases) {
    // One loop runs all the rows, so the trace tells which record failed.
    SCOPED_TRACE(c.outcome);
    EXPECT_EQ(own_expected_error(json::parse(c.outcome), c.language, c.messages), c.want);
  }
}

// Quotes and newlines in a message come out escaped as in a Rust literal, which keeps the text on
// one line. The type "E" of the Listed value does not appear.
TEST(BatchOutcomes, DescribesExpectedErrors) {
  EXPECT_EQ(describe_expected_error(Any{}), "Err(...)");
  EXPECT_EQ(describe_expected_error(Typed{"KeyError"}), "Err(KeyError: ...)");
  EXPECT_EQ(describe_expected_error(TypedMessage{"KeyError", "no \"k\""}),
            R"(Err(KeyError: "no \"k\""))");
  EXPECT_EQ(describe_expected_error(GoError{"not found", "ErrNotFound"}),
            R"(Err(ErrNotFound / "not found"))");
  EXPECT_EQ(describe_expected_error(GoError{"x", std::nullopt}), R"(Err("x"))");
  EXPECT_EQ(describe_expected_error(Listed{"bad\n", "E"}), R"(Err("bad\n"))");
}

// known_alternatives selects entries by `function` and renders ok values as `result_type`; the
// other fields keep their defaults.
BatchTestSpec spec_of(std::string function, std::string result_type) {
  BatchTestSpec spec;
  spec.function = std::move(function);
  spec.result_type = std::move(result_type);
  return spec;
}

// The position of a text in the list becomes the index that known_diff reports, so inserting an
// entry shifts the numbers the tests expect.
std::vector<json::Value> lines(std::initializer_list<const char*> texts) {
  std::vector<json::Value> out;
  for (const char* text : texts)
    out.push_back(json::parse(text));
  return out;
}

// For args [1] the entries at 1, 2 and 3 match. Entry 2 repeats the error of entry 1 and is
// dropped, so `errors` holds one item with index 1, and the ok value 2.5 comes from index 3. Entry
// 0 names another function and entry 4 has other arguments.
TEST(BatchOutcomes, KnownAlternativesMatchFunctionAndArguments) {
  BatchCheckInputs inputs;
  inputs.language = Language::Ts;
  inputs.known_diffs = lines({
      R"({"fn":"other","args":[1],"actual":{"error":"E"}})",
      R"({"fn":"f","args":[1],"actual":{"error":"boom","error_type":"RangeError"}})",
      R"({"fn":"f","args":[1],"actual":{"error":"boom","error_type":"RangeError"}})",
      R"({"fn":"f","args":[1],"actual":{"ok":2.5}})",
      R"({"fn":"f","args":[2],"actual":{"ok":3}})",
      R"({"fn":"f","actual":{"ok":"not an f64"}})",
      R"({"fn":"f","actual":{"ok":4}})",
  });
  bool needs_json = false;
  const BatchTestSpec spec = spec_of("f", "f64");
  KnownAlternatives alts =
      known_alternatives(json::parse(R"({"fn":"f","args":[1],"ok":1})"), inputs, spec, needs_json);
  ASSERT_EQ(alts.errors.size(), 1u);
  EXPECT_EQ(alts.errors[0].known_diff, 1u);
  EXPECT_EQ(alts.errors[0].error, ExpectedError(Listed{"boom", "RangeError"}));
  ASSERT_EQ(alts.oks.size(), 1u);
  EXPECT_EQ(alts.oks[0].literal, "2.5_f64");
  EXPECT_EQ(alts.oks[0].display, "2.5");
  EXPECT_EQ(alts.oks[0].known_diff, 3u);

  // Without args, only entries without args match; an ok that does not fit the type is dropped.
  alts = known_alternatives(json::parse(R"({"fn":"f","ok":1})"), inputs, spec, needs_json);
  EXPECT_TRUE(alts.errors.empty());
  ASSERT_EQ(alts.oks.size(), 1u);
  // Entries 5 and 6 both lack args; 5 holds a string, which cannot be an f64, so the one left has
  // index 6.
  EXPECT_EQ(alts.oks[0].known_diff, 6u);
}

// The entry's args are the positional [2] with the keyword object appended, the shape the match
// builds for Ruby. The same inputs are then changed step by step, so each later check depends on
// the state left by the one before.
TEST(BatchOutcomes, KeywordArgumentsMatchOnlyWhenUnambiguous) {
  BatchCheckInputs inputs;
  inputs.language = Language::Ruby;
  inputs.known_diffs = lines({R"({"fn":"f","args":[2,{"k":1}],"actual":{"error":"E"}})"});
  const json::Value with_kwargs = json::parse(R"({"fn":"f","args":[2],"kwargs":{"k":1},"ok":1})");
  inputs.cases = {with_kwargs};
  const BatchTestSpec spec = spec_of("f", "i64");
  bool needs_json = false;
  EXPECT_EQ(known_alternatives(with_kwargs, inputs, spec, needs_json).errors.size(), 1u);

  // A plain call with the same positional arguments now exists, so the entry could belong to
  // either case and is refused.
  inputs.cases.push_back(json::parse(R"({"fn":"f","args":[2],"ok":5})"));
  EXPECT_TRUE(known_alternatives(with_kwargs, inputs, spec, needs_json).errors.empty());

  // With the plain case taken out again, the change of language is the only reason left for the
  // refusal.
  inputs.cases.pop_back();
  inputs.language = Language::Ts;
  EXPECT_TRUE(known_alternatives(with_kwargs, inputs, spec, needs_json).errors.empty());
}

// The empty args on both sides are equal arrays, so the entry matches. The result must be a
// GoError, as a Listed value would lose "ErrGone".
TEST(BatchOutcomes, GoAlternativesKeepTheSentinel) {
  BatchCheckInputs inputs;
  inputs.language = Language::Go;
  inputs.known_diffs =
      lines({R"({"fn":"f","args":[],"actual":{"error":"gone","sentinel":"ErrGone"}})"});
  bool needs_json = false;
  KnownAlternatives alts = known_alternatives(json::parse(R"({"fn":"f","args":[],"ok":1})"), inputs,
                                              spec_of("f", "i64"), needs_json);
  ASSERT_EQ(alts.errors.size(), 1u);
  EXPECT_EQ(alts.errors[0].error, ExpectedError(GoError{"gone", "ErrGone"}));
}

// Only the second condition has an index, so only its branch touches used_known. The others just
// set the flag.
TEST(BatchOutcomes, FlagChainAndSentinelTable) {
  std::string out;
  write_flag_chain(out, "  ", {{"a", std::nullopt}, {"b", 4}, {"c", std::nullopt}}, "ok");
  EXPECT_EQ(out,
            "  let mut ok = false;\n"
            "  if a {\n"
            "      ok = true;\n"
            "  } else if b {\n"
            "      ok = true;\n"
            "      if !used_known.contains(&4) {\n"
            "          used_known.push(4);\n"
            "      }\n"
            "  } else if c {\n"
            "      ok = true;\n"
            "  }\n");
  // write_flag_chain appends to its buffer, so the earlier text has to be cleared before the next
  // comparison.
  out.clear();
  write_flag_chain(out, "", {}, "none");
  EXPECT_EQ(out, "let mut none = false;\n");

  // One entry has a text and no alias and the other the reverse, so both optional columns are seen
  // as Some and as None.
  EXPECT_EQ(go_sentinels_const({{"ErrA", "a \"x\"", std::nullopt}, {"ErrB", std::nullopt, "ErrA"}}),
            "\nconst GO_SENTINELS: &[(&str, Option<&str>, Option<&str>)] = &[\n"
            "    (\"ErrA\", Some(\"a \\\"x\\\"\"), None),\n"
            "    (\"ErrB\", None, Some(\"ErrA\")),\n"
            "];\n");
}

}  // namespace
}  // namespace zelvane::diffing
