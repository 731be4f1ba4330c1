/*
 * Tests the generator of the C bench program at three levels: single literals, the text of the
 * whole generated source, and a program that is really compiled and run. The text tests feed a
 * small fixed manifest and JSON case lines to `c_driver_source` and search the result for exact
 * fragments. The last test links the generated source with hand-written functions for both sides,
 * then turns the JSON it wrote into rows. They rely on the order of the manifest's exports and on
 * each case's zero-based position in the list.
 */
#include "languages/c/driver/bench.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "json/read.h"
#include "support/cargo_shim.h"
#include "support/file_tree.h"
#include "support/run_binary.h"

namespace zelvane::harness {
namespace {

namespace fs = std::filesystem;
using testing::run_program;
using testing::ScratchDir;
using testing::write_file;

// `kind` says how an argument is built and `type` is the C spelling reused in the generated
// declarations and casts, so both must match what the expected text contains.
model::Param param(std::string name, std::string kind, std::string type) {
  return model::Param{
      .name = std::move(name), .ts_type = std::move(kind), .native_type = std::move(type)};
}

// The export order is part of the fixture: one test edits `exports[1]` as `fill`, and the compiled
// test expects rows 0, 1 and 2 to be `add`, `fill` and `scale`.
model::Manifest c_manifest() {
  model::Manifest manifest;
  manifest.root = "/r";
  manifest.unit = "calc.c";
  manifest.language = Language::C;
  manifest.kind = model::BindingKind::CAbi;
  manifest.crate_name = "calc-rs";
  model::ExportedFn add{.name = "add", .file = "calc.c", .native_return = "int"};
  add.params = {param("a", "int", "int"), param("b", "int", "int")};
  model::ExportedFn fill{.name = "fill", .file = "calc.c", .native_return = "void"};
  // `len:0` ties `n` to parameter 0, so the length passed to `fill` comes from the buffer:
  // "0a0b0c" is three bytes and gives `(size_t)3`.
  fill.params = {param("buf", "buffer", "unsigned char *"), param("n", "len:0", "size_t")};
  model::ExportedFn scale{.name = "scale", .file = "calc.c", .native_return = "double"};
  scale.params = {param("x", "number", "double")};
  manifest.exports = {add, fill, scale};
  return manifest;
}

// Parses one recorded case per text and keeps the order, because a case is announced and left out
// by its index in this list.
std::vector<json::Value> lines(std::initializer_list<std::string_view> texts) {
  std::vector<json::Value> out;
  for (std::string_view text : texts)
    out.push_back(json::parse(text));
  return out;
}

// Matches exactly, spaces and newlines included, so a change in the generator's layout fails these
// tests even when the C code means the same.
bool has(const std::string& text, std::string_view part) {
  return text.find(part) != std::string::npos;
}

// Doubles are written as the decimal value of their IEEE 754 bits, which keeps infinities, NaN and
// the sign of zero: 0.5 is 0x3FE0000000000000, or 4602678819172646912. A `float` parameter also
// goes through the double's bits and is narrowed by the cast. Integers take `LL`, or `ULL` when
// they exceed the signed range, as 18446744073709551615 does.
TEST(CBenchLiterals, FollowTheParameterType) {
  struct Case {
    std::string_view value, type;
    std::optional<std::string> literal;
  } cases[] = {
      {"2", "int", "(int)2LL"},
      {"-7", "const long", "(const long)-7LL"},
      {"18446744073709551615", "int", "(int)18446744073709551615ULL"},
      {"2.5", "int", std::nullopt},
      {"\"2\"", "int", std::nullopt},
      {"true", "bool", "(bool)1"},
      {"0.5", "double", "(double)zelvane_f(4602678819172646912ULL)"},
      {"1", "const float", "(const float)zelvane_f(4607182418800017408ULL)"},
      {R"({"$num":"-Infinity"})", "double", "(double)zelvane_f(18442240474082181120ULL)"},
      {R"({"$num":"NaN"})", "double", "(double)zelvane_f(9221120237041090560ULL)"},
      {R"({"$num":"-0"})", "double", "(double)zelvane_f(9223372036854775808ULL)"},
      {"null", "double", std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c_literal(json::parse(c.value), c.type), c.literal) << c.value << " " << c.type;
  // Octal escapes stop after three digits, so a following character can't be absorbed into them as
  // it could with a hex escape. Escaping `?` keeps two in a row from starting a trigraph.
  EXPECT_EQ(c_string_literal("a?\"\\\n\xc3\xa9z"), "\"a\\077\\\"\\\\\\012\\303\\251z\"");
}

TEST(CBenchSource, CallsBothSidesOnTheRecordedArguments) {
  const std::string source = c_driver_source(
      c_manifest(),
      lines({R"({"fn":"add","args":[2,3],"ok":5})", R"({"fn":"add","args":[1,"x"],"ok":0})",
             R"({"fn":"fill","args":["0a0b0c",3]})", R"({"fn":"fill","args":[0,0]})",
             R"({"fn":"scale","args":[0.5],"error":"no"})"}),
      7);
  EXPECT_TRUE(has(source, "int add__original(int a, int b);\nint zelvane_add(int a, int b);\n"));
  EXPECT_TRUE(has(source,
                  "static void pass_add_original(void) {\n"
                  "    sink += (uint64_t)(uintptr_t)add__original((int)2LL, (int)3LL);\n}\n"
                  "static void pass_add_rust(void) {\n"
                  "    sink += (uint64_t)(uintptr_t)zelvane_add((int)2LL, (int)3LL);\n}\n"))
      << source;
  // The buffer is copied back before every call; its length parameter says how long it is.
  EXPECT_TRUE(has(source,
                  "static const unsigned char init_fill_0_0[3] = \"\\012\\013\\014\";\n"
                  "static unsigned char buf_fill_0_0[3];\n"));
  // The reset sits directly before the call because `fill` may overwrite its buffer; without it,
  // later passes would start from changed bytes.
  EXPECT_TRUE(has(source,
                  "    memcpy(buf_fill_0_0, init_fill_0_0, 3); "
                  "fill__original((unsigned char *)buf_fill_0_0, (size_t)3);\n"));
  // An empty buffer still gets an array of one byte, since standard C has no zero-length arrays,
  // while the copy and the passed length stay 0. The first index counts cases within the function,
  // the second is the parameter.
  EXPECT_TRUE(has(source, "static const unsigned char init_fill_1_0[1] = \"\";\n"));
  EXPECT_TRUE(has(source, "memcpy(buf_fill_1_0, init_fill_1_0, 0); "));
  // Only failing cases: no pass and no entry.
  EXPECT_FALSE(has(source, "pass_scale"));
  // The minimum of 7 ms is compared in nanoseconds: 7 * 1e6.
  EXPECT_TRUE(has(source, "} while (elapsed < 7 * 1e6);"));
  EXPECT_TRUE(has(source,
                  "timed(pass_add_original, named_add_original, 1, \"add\"), "
                  "timed(pass_add_rust, named_add_rust, 1, \"add\"));"));
  // The untimed first pass names each case by its position among the recorded lines.
  EXPECT_TRUE(has(source,
                  "static void named_fill_rust(void) {\n"
                  "    zelvane_announce(\"2\\tfill\\n\");\n"))
      << source;
  // The position in the whole list is announced, not the function's own index: this is `fill`'s
  // second case, index 1 in the buffer names but 3 here.
  EXPECT_TRUE(has(source, "    zelvane_announce(\"3\\tfill\\n\");\n"));
  EXPECT_TRUE(has(source, "fprintf(out, \",\\\"fill\\\": {\\\"cases\\\": 2,"));
}

// A wrong call here would read or write outside its arguments, so a case without a sound C form
// must vanish from the source rather than be approximated.
TEST(CBenchSource, LeavesOutCasesItCannotCallSoundly) {
  model::Manifest manifest = c_manifest();
  // No native return: called as a statement. An out-pointer into a parameter the case lacks.
  manifest.exports[1].native_return.reset();
  model::ExportedFn find{.name = "find", .file = "calc.c", .native_return = "char *"};
  find.params = {param("s", "string", "const char *"), param("end", "outptr:5", "char **")};
  manifest.exports.push_back(find);
  const std::string source = c_driver_source(
      manifest,
      lines({R"({"fn":"add","args":[2]})", R"({"fn":"fill","args":[null,4]})",
             R"({"fn":"find","args":["a",1]})", R"({"fn":"find","args":["b",null]})"}),
      1);
  // One argument for two `int` parameters can't be completed, because only length parameters may
  // be missing.
  EXPECT_FALSE(has(source, "pass_add"));
  // The recorded length 4 is replaced by 0, as a null buffer has no bytes to measure.
  EXPECT_TRUE(has(source, "    fill__original(NULL, (size_t)0);\n"));
  EXPECT_FALSE(has(source, "slot_find_0_1"));
  // A null out-pointer needs no target, so this case stays although parameter 5 doesn't exist; the
  // one with 1 is dropped.
  EXPECT_TRUE(has(source, "sink += (uint64_t)(uintptr_t)find__original(\"b\", NULL);"));
  // A case left out by its position (one that looped or ended the program) is not called.
  const std::vector<std::size_t> left_out{3};
  const std::string without = c_driver_source(
      manifest,
      lines({R"({"fn":"add","args":[2]})", R"({"fn":"fill","args":[null,4]})",
             R"({"fn":"find","args":["a",1]})", R"({"fn":"find","args":["b",null]})"}),
      1, left_out);
  EXPECT_FALSE(has(without, "find__original(\"b\", NULL)"));
  EXPECT_TRUE(has(without, "    fill__original(NULL, (size_t)0);\n"));
}

TEST(CBenchSource, CompilesAndTimesBothSides) {
  const std::optional<fs::path> cc = testing::find_program("cc");
  if (!cc) GTEST_SKIP() << "needs a C compiler";
  ScratchDir scratch;
  const fs::path dir = scratch.path();
  write_file(dir / "bench.c",
             c_driver_source(c_manifest(),
                             lines({R"({"fn":"add","args":[2,3]})", R"({"fn":"add","args":[4,5]})",
                                    R"({"fn":"fill","args":["00ff",2]})",
                                    R"({"fn":"scale","args":[{"$num":"Infinity"}]})"}),
                             1));
  // Supplies the symbols the generated program declares, in place of the renamed sources and the
  // port's library. Each pair computes the same result, and a missing name would fail at link
  // time.
  write_file(dir / "sides.c",
             "#include <stddef.h>\n"
             "int add__original(int a, int b) { return a + b; }\n"
             "int zelvane_add(int a, int b) { return b + a; }\n"
             "void fill__original(unsigned char *p, size_t n) { for (size_t i = 0; i < n; i++) "
             "p[i] = 1; }\n"
             "void zelvane_fill(unsigned char *p, size_t n) { fill__original(p, n); }\n"
             "double scale__original(double x) { return x * 2; }\n"
             "double zelvane_scale(double x) { return x + x; }\n");
  const auto compiled =
      run_program(cc->string(), {"-O2", "-w", "-o", (dir / "bench").string(),
                                 (dir / "bench.c").string(), (dir / "sides.c").string()});
  ASSERT_EQ(compiled.exit_code, 0) << compiled.err;
  // The program takes the path of its JSON output as its first argument.
  const auto ran = run_program((dir / "bench").string(), {(dir / "bench.json").string()});
  ASSERT_EQ(ran.exit_code, 0) << ran.err;
  const json::Value timings = json::parse(testing::read_file(dir / "bench.json"));
  const std::vector<BenchRow> rows = c_bench_rows(c_manifest(), timings);
  // Stops the test here on a wrong count, since the checks below index the rows directly.
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].fn, "add");
  EXPECT_EQ(rows[0].cases, 2u);
  EXPECT_EQ(rows[2].fn, "scale");
  EXPECT_GT(rows[1].original_ns, 0.0);
  EXPECT_GT(rows[1].rust_ns, 0.0);
  // The speedup is original time over port time, so a value above 1 means the port is faster; the
  // check above ensures the divisor isn't zero.
  EXPECT_DOUBLE_EQ(rows[1].speedup, rows[1].original_ns / rows[1].rust_ns);
}

}  // namespace
}  // namespace zelvane::harness
