#include "app_cases/traps.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/text.h"

namespace zelvane::app_record {
namespace {

using Words = std::vector<std::string>;

model::Input example(Words args, std::optional<std::string> stdin = std::nullopt) {
  model::Input input;
  input.args = std::move(args);
  input.stdin = std::move(stdin);
  return input;
}

// The values each argument position (or "stdin") was given, one entry per trap in order.
std::vector<std::string> changes(const model::Input& base, const std::vector<model::Input>& traps) {
  std::vector<std::string> out;
  for (const model::Input& trap : traps) {
    std::string change;
    for (std::size_t i = 0; i < trap.args.size(); ++i)
      if (trap.args[i] != base.args[i]) change = fmt::format("{}={}", i, trap.args[i]);
    if (trap.stdin != base.stdin) change = "stdin=" + trap.stdin.value_or("<none>");
    out.push_back(change);
  }
  return out;
}

TEST(TrapInputs, TheKindOfEachArgumentPicksItsValues) {
  struct Case {
    Words args;
    std::size_t want_count;
    std::vector<std::string> want_first;  // the first traps, in order
  } cases[] = {
      {{"add", "2", "3.5"}, 15, {"1=-7", "2=-0.0", "1=0", "2=0.1"}},
      {{"0"}, 7, {"0=-7", "0=-1"}},  // the trap equal to the argument is skipped
      {{"--verbose"}, 0, {}},
      {{"x", "-5"}, 8, {"1=-7", "1=0"}},
      {{"%", "-x5"}, 10, {"0=h\u00e9llo w\u00f6rld", "0=\U0001F44D\U0001F3FD thumbs"}},
      {{"-inf"}, 10, {"0=h\u00e9llo w\u00f6rld"}},  // a float that is no option and no integer
      {{"Build2"}, 0, {}},
      {{"2build"}, 10, {"0=h\u00e9llo w\u00f6rld"}},
      {{"run", "build"}, 10, {"1=h\u00e9llo w\u00f6rld"}},
      {{"170141183460469231731687303715884105727"}, 8, {"0=-7"}},  // the largest i128
      {{"170141183460469231731687303715884105728"}, 10, {"0=h\u00e9llo w\u00f6rld"}},  // beyond
      {{"1e400"}, 7, {"0=-0.0"}},
      {{}, 0, {}},
  };
  for (const Case& c : cases) {
    model::Input base = example(c.args);
    TrapInputs traps = trap_inputs(std::span(&base, 1));
    EXPECT_EQ(traps.inputs.size(), c.want_count) << join(c.args, " ");
    EXPECT_EQ(traps.dropped, 0u);
    std::vector<std::string> got = changes(base, traps.inputs);
    got.resize(std::min(got.size(), c.want_first.size()));
    EXPECT_EQ(got, c.want_first) << join(c.args, " ");
  }
}

TEST(TrapInputs, AnArgumentNamingAnInputFileGetsTheMissingFile) {
  for (auto [arg, missing] :
       {std::pair{"in/data.json", true}, {"in//data.json", true}, {"./in/data.json", false}}) {
    model::Input base = example({"check", arg});
    base.files = {{"in/data.json", "{}"}};
    TrapInputs traps = trap_inputs(std::span(&base, 1));
    ASSERT_FALSE(traps.inputs.empty());
    EXPECT_EQ(traps.inputs[0].args[1] == kMissingFileTrap, missing) << arg;
    EXPECT_EQ(traps.inputs.size(), missing ? 1u : kTextTraps.size()) << arg;
    EXPECT_EQ(traps.inputs[0].files, base.files);
  }
}

TEST(TrapInputs, StandardInputGetsJsonOrTextValues) {
  struct Case {
    std::string stdin;
    std::size_t want;
  } cases[] = {
      {"[1, 2]", 2},   {"{\"a\": 1}", 2}, {"42", 4}, {"hello", 4},
      {"\"text\"", 4}, {"[1, \xff]", 4},  {"", 3},  // one text trap equals the input and is left
                                                    // out as a duplicate
  };
  for (const Case& c : cases) {
    model::Input base = example({}, c.stdin);
    TrapInputs traps = trap_inputs(std::span(&base, 1));
    EXPECT_EQ(traps.inputs.size(), c.want) << c.stdin;
  }
  model::Input json = example({}, "[1,2]");
  EXPECT_EQ(trap_inputs(std::span(&json, 1)).inputs[0].stdin, std::string(kStdinJsonTraps[0]));
}

TEST(TrapInputs, ExamplesTakeTurnsAndDuplicatesAreNotCounted) {
  std::vector<model::Input> examples = {example({"a", "1"}), example({"b", "2"})};
  examples[0].name = "first";
  examples.push_back(examples[0]);
  examples.back().name = "same input, other name";
  TrapInputs traps = trap_inputs(examples);
  ASSERT_EQ(traps.inputs.size(), 16u);
  EXPECT_EQ(traps.inputs[0].args, (Words{"a", "-7"}));
  EXPECT_EQ(traps.inputs[1].args, (Words{"b", "-7"}));
  EXPECT_EQ(traps.inputs[2].args, (Words{"a", "0"}));
  EXPECT_EQ(traps.inputs[0].name, "first");
  EXPECT_EQ(traps.dropped, 0u);
}

TEST(TrapInputs, TheCapKeepsEveryExamplesFirstTraps) {
  // 60 examples of a distinct command word and one text argument: 10 candidates apiece.
  std::vector<model::Input> examples;
  for (int i = 0; i < 60; ++i)
    examples.push_back(example({fmt::format("cmd{}", i), "word"}));
  TrapInputs traps = trap_inputs(examples);
  EXPECT_EQ(traps.inputs.size(), kMaxTrapInputs);
  EXPECT_EQ(traps.dropped, 300u);
  for (int i = 0; i < 60; ++i)
    EXPECT_EQ(traps.inputs[i].args[1], kTextTraps[0]);
  EXPECT_EQ(traps.inputs[299].args, (Words{"cmd59", std::string(kTextTraps[4])}));
}

TEST(TrapVariants, SkipsTheValueEqualToTheArgument) {
  model::Input base = example({"x", "0"});
  base.env = {{"K", "v"}};
  static constexpr std::string_view kValues[] = {"0", "-1"};
  std::vector<model::Input> variants = trap_variants(base, 1, kValues);
  ASSERT_EQ(variants.size(), 1u);
  EXPECT_EQ(variants[0].args, (Words{"x", "-1"}));
  EXPECT_EQ(variants[0].env, base.env);
}

}  // namespace
}  // namespace zelvane::app_record
