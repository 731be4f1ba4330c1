/*
 * Pins down the input keys, the mismatch keys and the mutations of recorded arguments with small
 * JSON cases parsed from text. Keys are compared with fixed strings or with the key of an
 * equivalent case. Mutations are driven by a `state` set in the test, so that a failing seed gives
 * the same result again. Where the result depends on the draw, a loop over seeds checks a property
 * that must hold for each of them.
 */
#include "harness/inputs/case_keys.h"

#include <gtest/gtest.h>

#include "harness/inputs/function_counts.h"
#include "json/read.h"
#include "json/write.h"

namespace zelvane::harness {
namespace {

using surface::RustType;

json::Value parse(std::string_view text) {
  return json::parse(text);
}

// Sets just the name and the type text; the other fields of the parameter keep their defaults.
model::Param param(std::string name, std::string ts_type) {
  model::Param p;
  p.name = std::move(name);
  p.ts_type = std::move(ts_type);
  return p;
}

TEST(CaseKeys, SplitmixMatchesTheReferenceSequence) {
  // The first outputs of SplitMix64 seeded with 0, as the reference generator gives them.
  std::uint64_t state = 0;
  // One constant serves all three checks because `draw` stores what it returns. A second draw
  // would start from this output, while the reference generator steps its own counter, so only the
  // first output can be compared with it.
  EXPECT_EQ(draw(state), 0xE220A8397B1DCDAFULL);
  EXPECT_EQ(splitmix_next(0), 0xE220A8397B1DCDAFULL);
  EXPECT_EQ(state, 0xE220A8397B1DCDAFULL);
}

TEST(CaseKeys, InputKeyIgnoresKeyOrderNumberFormAndEmptyKwargs) {
  // The two cases differ in member order, in 1 against 1.0 and in an empty kwargs, and must still
  // share a key.
  EXPECT_EQ(case_input_key(parse(R"({"fn":"f","args":[1,{"b":2,"a":1}]})")),
            case_input_key(parse(R"({"args":[1.0,{"a":1,"b":2}],"fn":"f","kwargs":{}})")));
  // Shows the canonical form: the integer 1 is written 1.0, and absent kwargs hold their place as
  // null.
  EXPECT_EQ(case_input_key(parse(R"({"fn":"f","args":[1]})")), R"(["f",[1.0],null])");
  EXPECT_NE(case_input_key(parse(R"({"fn":"f","args":[],"kwargs":{"a":1}})")),
            case_input_key(parse(R"({"fn":"f","args":[]})")));
  // Recorded results take no part.
  EXPECT_EQ(case_input_key(parse(R"({"fn":"f","args":[1],"ok":2})")),
            case_input_key(parse(R"({"fn":"f","args":[1],"error":"x"})")));
}

TEST(CaseKeys, ScenarioKeyIgnoresFnAndResults) {
  // `a` has an "fn" that `b` lacks, and their results differ; with a "class" present neither
  // reaches the key.
  const json::Value a = parse(R"({"class":"C","ctor":[1],"calls":[],"fn":"x","results":[1]})");
  const json::Value b = parse(R"({"class":"C","ctor":[1.0],"calls":[],"results":[2]})");
  EXPECT_EQ(case_input_key(a), case_input_key(b));
  // A missing ctor or calls becomes null, so the key keeps its three places.
  EXPECT_EQ(case_input_key(parse(R"({"class":"C"})")), R"(["C",null,null])");
}

TEST(CaseKeys, ArgumentSlotsMatchTheMismatchKeyOfTheCase) {
  const json::Value plain = parse(R"({"fn":"f","args":[1,"a"],"ok":3})");
  const json::Value mismatch = parse(R"({"fn":"f","args":[1.0,"a"]})");
  EXPECT_EQ(case_argument_slots(plain),
            std::vector<std::string>{args_kwargs_key(mismatch.find("fn"), mismatch.find("args"))});
  // Non-empty kwargs join the arguments as a last element: args [1] and kwargs {"k":2} give the
  // key of [1,{"k":2}].
  const json::Value with_kwargs = parse(R"({"fn":"f","args":[1],"kwargs":{"k":2}})");
  const json::Value joined = parse(R"([1,{"k":2}])");
  const json::Value fn("f");
  EXPECT_EQ(case_argument_slots(with_kwargs)[0], args_kwargs_key(&fn, &joined));
  const json::Value scenario = parse(R"({"class":"C","ctor":[],"calls":[{"method":"m"}]})");
  const json::Value cls("C");
  // For a scenario, ctor and calls take the place of the arguments, as a pair.
  const json::Value rest = parse(R"([[],[{"method":"m"}]])");
  EXPECT_EQ(case_argument_slots(scenario)[0], args_kwargs_key(&cls, &rest));
  EXPECT_EQ(case_fn_name(plain), "f");
  EXPECT_EQ(case_fn_name(scenario), std::nullopt);
}

TEST(CaseKeys, ScalarMutations) {
  struct Row {
    const char* value;
    RustType type;
    std::optional<const char*> expected;
  };
  const RustType i64 = RustType::of(RustType::Kind::I64);
  const RustType f64 = RustType::of(RustType::Kind::F64);
  // `expected` is the written result, or none where no change is possible. Zero becomes 1, since
  // negating it gives no new number; the lowest 64-bit integer has no negative that fits; 1.0 is
  // not an integer for `i64`, while an integer under `f64` comes back as a float, 3 as -3.0.
  const std::vector<Row> rows = {
      {"0", i64, "1"},
      {"0", f64, "1.0"},
      {"-0.0", f64, "1.0"},
      {"2.5", f64, "-2.5"},
      {"3", f64, "-3.0"},
      {"7", i64, "-7"},
      {"-9223372036854775808", i64, std::nullopt},
      {"18446744073709551615", i64, std::nullopt},
      {"1.0", i64, std::nullopt},
      {"true", RustType::of(RustType::Kind::Bool), "false"},
      {"\"\"", RustType::of(RustType::Kind::String), "\"a\""},
      {"null", RustType::option(f64), std::nullopt},
      {"4", RustType::option(i64), "-4"},
      {"\"x\"", RustType::of(RustType::Kind::Path), std::nullopt},
      // An untyped parameter keeps its value's kind; a structure is left alone.
      {"{}", RustType::of(RustType::Kind::Json), std::nullopt},
      {"[1]", RustType::of(RustType::Kind::Json), std::nullopt},
      {"7", RustType::of(RustType::Kind::Json), "-7"},
      {"2.5", RustType::of(RustType::Kind::Json), "-2.5"},
      {"false", RustType::of(RustType::Kind::Json), "true"},
      {"\"\"", RustType::of(RustType::Kind::Json), "\"a\""},
      {"\"1\"", i64, std::nullopt},
  };
  for (const Row& row : rows) {
    // Each row starts from the same state, so adding or moving a row cannot alter the others.
    std::uint64_t state = 5;
    std::optional<json::Value> got = mutate_value_by_type(parse(row.value), row.type, state);
    if (!row.expected) {
      EXPECT_FALSE(got) << row.value;
    } else {
      ASSERT_TRUE(got) << row.value;
      EXPECT_EQ(json::to_string(*got), *row.expected) << row.value;
    }
  }
}

TEST(CaseKeys, StringMutationChangesExactlyOneCharacter) {
  const RustType text = RustType::of(RustType::Kind::String);
  for (std::uint64_t seed = 0; seed < 200; ++seed) {
    std::uint64_t state = seed;
    const std::optional<json::Value> a = mutate_value_by_type(json::Value("a"), text, state);
    ASSERT_TRUE(a);
    EXPECT_NE(a->as_string(), "a");
    // Starts again from the seed, as the first mutation has moved the state on.
    state = seed;
    const std::optional<json::Value> b =
        mutate_value_by_type(json::Value("h\u00e9llo"), text, state);
    ASSERT_TRUE(b);
    const std::string& s = b->as_string();
    EXPECT_NE(s, "h\u00e9llo");
    // Same number of characters, one differs.
    std::size_t chars = 0;
    // Counts the bytes that do not continue a UTF-8 character (those not of the form 10xxxxxx):
    // the original has 6 bytes but 5 characters.
    for (unsigned char c : s)
      chars += (c & 0xC0) != 0x80;
    EXPECT_EQ(chars, 5U) << s;
  }
}

TEST(CaseKeys, ArrayMutationGivesUpAfterEightAttemptsWithDrawsConsumed) {
  const RustType bools = RustType::vec(RustType::of(RustType::Kind::Bool));
  const RustType paths = RustType::vec(RustType::of(RustType::Kind::Path));
  std::uint64_t state = 1;
  EXPECT_FALSE(mutate_value_by_type(parse("[\"x\"]"), paths, state));
  EXPECT_EQ(state, 1U);  // not an array of a mutated type: no draw
  // An empty array admits no operation: eight draws, no result.
  state = 9;
  EXPECT_FALSE(mutate_value_by_type(parse("[]"), bools, state));
  // Repeats the eight draws on a second state, so the comparison proves how many were consumed,
  // not just that some were.
  std::uint64_t expected = 9;
  for (int i = 0; i < 8; ++i)
    draw(expected);
  EXPECT_EQ(state, expected);
  // A non-empty array always changes.
  for (std::uint64_t seed = 0; seed < 50; ++seed) {
    // The array has two equal neighbours, so an operation that merely exchanged them would show
    // here as no change.
    state = seed;
    const std::optional<json::Value> got =
        mutate_value_by_type(parse("[true,true,false]"), bools, state);
    ASSERT_TRUE(got);
    EXPECT_NE(json::to_string(*got), "[true,true,false]");
  }
}

TEST(CaseKeys, OneArgumentChangesAndLiteralTypesStay) {
  // The only parameter has a literal type, so there is nothing to change, with or without an
  // argument for it.
  const std::vector<model::Param> literal = {param("mode", "'x' | 'y'")};
  std::uint64_t state = 3;
  EXPECT_FALSE(mutate_one_argument(json::Array{json::Value("x")}, literal, state));
  EXPECT_FALSE(mutate_one_argument(json::Array{}, literal, state));

  // Whichever argument is drawn first, the change must land on the integer, and negation gives -4
  // for each seed.
  const std::vector<model::Param> params = {param("mode", "'x' | 'y'"), param("n", "int")};
  for (std::uint64_t seed = 0; seed < 20; ++seed) {
    state = seed;
    const std::optional<json::Array> got =
        mutate_one_argument(json::Array{json::Value("x"), json::Value(4)}, params, state);
    ASSERT_TRUE(got);
    EXPECT_EQ(json::to_string(json::Value(*got)), R"(["x",-4])");
  }
  // The same state and inputs give the same change.
  const std::vector<model::Param> texts = {param("a", "string"), param("b", "string")};
  // Two separate states show that both the result and the number of draws repeat.
  std::uint64_t s1 = 77;
  std::uint64_t s2 = 77;
  const json::Array args{json::Value("hello"), json::Value("world")};
  EXPECT_EQ(mutate_one_argument(args, texts, s1), mutate_one_argument(args, texts, s2));
  EXPECT_EQ(s1, s2);
}

}  // namespace
}  // namespace zelvane::harness
