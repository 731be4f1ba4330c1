/*
 * Checks the two text interfaces of the C replay without building or running a C program. The
 * first test searches the generated source for the calls and the case table it should hold. The
 * other two hand made-up output lines to the outcome reader and compare the values, failure texts
 * and errors that come back. All of them work on one small manifest, whose functions the outcome
 * tests pick by position.
 */
#include "languages/c/driver/replay.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "json/read.h"
#include "json/write.h"
#include "support/error_text.h"

namespace zelvane::harness {
namespace {

// The second argument is the pairing kind, stored in `ts_type`: `len:0`, for example, marks a
// parameter as the length of parameter 0.
model::Param param(std::string name, std::string kind, std::string type) {
  return model::Param{
      .name = std::move(name), .ts_type = std::move(kind), .native_type = std::move(type)};
}

// The order of `exports` matters: the outcome tests use index 0 for `add`, 1 for `fill`, 2 for
// `scale` and 3 for `name`. `pair` has a `void **` result and serves as the function whose call
// must be left out.
model::Manifest c_manifest() {
  model::Manifest manifest;
  manifest.root = "/r";
  manifest.unit = "calc.c";
  manifest.language = Language::C;
  manifest.kind = model::BindingKind::CAbi;
  manifest.crate_name = "calc-rs";
  model::ExportedFn add{.name = "add", .file = "calc.c", .native_return = "unsigned int"};
  add.params = {param("a", "int", "unsigned int"), param("sum", "out", "int *")};
  model::ExportedFn fill{.name = "fill", .file = "calc.c", .native_return = "void"};
  fill.params = {param("buf", "buffer", "unsigned char *"), param("n", "len:0", "size_t")};
  model::ExportedFn scale{.name = "scale", .file = "calc.c", .native_return = "double"};
  scale.params = {param("x", "number", "double")};
  model::ExportedFn name{.name = "name", .file = "calc.c", .native_return = "const char *"};
  name.params = {param("x", "int", "int")};
  model::ExportedFn pair{.name = "pair", .file = "calc.c", .native_return = "void **"};
  manifest.exports = {add, fill, scale, name, pair};
  return manifest;
}

TEST(CReplaySource, CallsTheChosenSideAndLeavesOutWhatItCannotHold) {
  const model::Manifest manifest = c_manifest();
  std::vector<json::Value> cases;
  for (const std::string_view text :
       {R"({"fn":"add","args":[2,0]})", R"({"fn":"fill","args":["0102",2]})",
        R"({"fn":"add","args":["two",0]})", R"({"fn":"pair","args":[]})",
        R"({"fn":"gone","args":[]})", R"({"fn":"add","args":[1]})",
        R"({"fn":"fill","args":["03"]})"})
    cases.push_back(json::parse(text));
  const std::string original = c_replay_source(manifest, cases, CSide::Original);
  // Names carry the case and argument index: `out_c0_1` is the local behind argument 1 of case 0,
  // passed by address because its kind is `out`.
  EXPECT_NE(original.find("add__original((unsigned int)2LL, &out_c0_1)"), std::string::npos)
      << original;
  EXPECT_NE(original.find("zv_bytes(f, (unsigned char *)buf_c1_0, 2);"), std::string::npos);
  // Case 6 gives only the buffer; its length argument is derived from the hex text, and `03` is
  // one byte, hence `(size_t)1`.
  EXPECT_NE(original.find("fill__original((unsigned char *)buf_c6_0, (size_t)1)"),
            std::string::npos);
  // A case without a call keeps its slot as NULL, so table index and case index stay equal. Cases
  // 2 to 5 are a text for an int, an unsupported result, an unknown function and a missing
  // argument. The last NULL only ends the table and is not part of the count of 7.
  EXPECT_NE(original.find("zv_cases[])(FILE *) = {zv_case_0, zv_case_1, NULL, NULL, NULL, NULL, "
                          "zv_case_6, NULL};"),
            std::string::npos)
      << original;
  EXPECT_NE(original.find("static const int zv_count = 7;"), std::string::npos);
  const std::string port = c_replay_source(manifest, cases, CSide::Port);
  EXPECT_NE(port.find("zelvane_add((unsigned int)2LL, &out_c0_1)"), std::string::npos);
  EXPECT_EQ(port.find("__original"), std::string::npos);
}

TEST(CReplayOutcome, ReadsResultsAndChangedArguments) {
  const model::Manifest manifest = c_manifest();
  // An empty `after` means no `args_after` may be reported. In the first row `u3` is the result
  // and `i-4` the new value of the `out` argument, so `[2,0]` becomes `[2,-4]`. A null `out`
  // argument has no token, and a buffer given as the number 2 counts as two zero bytes, so `x0000`
  // is no change.
  struct Case {
    std::size_t fn;
    std::string_view args, line, ok, after;
  } cases[] = {
      {0, "[2,0]", "ok u3 i-4", "3", "[2,-4]"},
      {0, "[2,0]", "ok u3 i0", "3", ""},
      {0, "[2,null]", "ok u3", "3", ""},
      {1, "[\"0102\",2]", "ok v x0102", "null", ""},
      {1, "[2,2]", "ok v x0000", "null", ""},
      {1, "[\"0102\",2]", "ok v xff02", "null", "[\"ff02\",2]"},
      // Generated inputs leave out the length, and so does the state after the call.
      {1, "[\"0102\"]", "ok v xff02", "null", "[\"ff02\"]"},
      {2, "[1.5]", "ok f3ff8000000000000", "1.5", ""},
      {2, "[1.5]", "ok f7ff8000000000000", R"({"$num":"NaN"})", ""},
      {3, "[1]", "ok x6f6e65", "\"one\"", ""},
      {3, "[1]", "ok n", "null", ""},
      {3, "[1]", "ok xff", R"({"$bytes":[255]})", ""},
  };
  for (const Case& c : cases) {
    const json::Value input = json::parse(fmt::format(R"({{"args":{}}})", c.args));
    const CReplayOutcome outcome = c_replay_outcome(manifest.exports[c.fn], input, c.line);
    // This has to be an ASSERT, since the next line dereferences `ok`.
    ASSERT_TRUE(outcome.ok) << c.line;
    EXPECT_EQ(json::to_string(*outcome.ok), c.ok) << c.line;
    EXPECT_EQ(outcome.args_after ? json::to_string(*outcome.args_after) : "", c.after) << c.line;
  }
}

TEST(CReplayOutcome, NamesHowACaseEnded) {
  const model::Manifest manifest = c_manifest();
  const model::ExportedFn& fn = manifest.exports[2];
  const json::Value input = json::parse(R"({"args":[1]})");
  struct Case {
    std::string_view line, failure;
    bool timed_out;
  } cases[] = {{"timeout", "timed out", true},
               {"signal 11", "killed by SIGSEGV", false},
               {"signal 9", "killed by signal 9", false},
               {"exit 3", "ended the process with exit code 3", false},
               {"ended", "ended the process", false}};
  for (const Case& c : cases) {
    const CReplayOutcome outcome = c_replay_outcome(fn, input, c.line);
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.failure, c.failure);
    EXPECT_EQ(outcome.timed_out, c.timed_out);
  }
  // Lines that break the token format throw instead of becoming a failed outcome: first with no
  // result token at all, then with an unknown token letter.
  EXPECT_EQ(testing::error_of([&] { c_replay_outcome(fn, input, "ok"); }),
            "the C replay program wrote a result line too short");
  EXPECT_EQ(testing::error_of([&] { c_replay_outcome(fn, input, "ok q1"); }),
            "the C replay program wrote `q1` where a value was expected");
}

}  // namespace
}  // namespace zelvane::harness
