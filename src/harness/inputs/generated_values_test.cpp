/*
 * Runs the generators over ranges of odd seeds and checks the results against tables and limits
 * written out here. A Check is a predicate on one JSON value, and list_of and absent_or wrap one
 * predicate in another to describe lists and values that may be absent. Table lookups for numbers
 * and samples compare compact JSON text, so an integer and a float of equal value count as
 * different. Several tests also collect the sizes they saw, and so fail when an expected outcome
 * does not turn up in the whole seed range.
 */
#include "harness/inputs/generated_values.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "json/write.h"

namespace zelvane::harness {
namespace {

// Builds a parameter with no native type and no rest flag set, so a test that needs either sets it
// on the result.
model::Param param(std::string name, std::string ts_type, bool optional = false) {
  model::Param p;
  p.name = std::move(name);
  p.ts_type = std::move(ts_type);
  p.optional = optional;
  return p;
}

// The native type text is what leads the generator to its fixed Go array branch; the TypeScript
// text alone would give an ordinary list.
model::Param go_param(std::string ts_type, std::string native) {
  model::Param p = param("xs", std::move(ts_type));
  p.native_type = std::move(native);
  return p;
}

// Writing the value out keeps number kinds apart, as 1 and 1.0 differ in text.
std::string text(const json::Value& value) {
  return json::to_string(value);
}

// The Part's fixed tables, written out here rather than taken from the code under test.
const std::vector<std::string> kTableStrings = {
    "",
    "a",
    "ab",
    "abc",
    "hello",
    "hello world",
    "Hello World",
    "HELLO",
    "  padded  ",
    "a.b.c",
    "ns:key.path",
    "a:b:c",
    ":",
    ".leading",
    "trailing.",
    "a..b",
    "src/a/b.ts",
    "./x/**/*.json",
    "key_name-1",
    "{name} has {count} items",
    "line1\nline2",
    "tab\tseparated",
    "\u00fcn\u00efc\u00f6d\u00e9",
    "stra\u00dfe",
    "\u0130stanbul",
    "\u03a3\u038a\u03a3\u03a5\u03a6\u039f\u03a3",
    "\u65e5\u672c\u8a9e\u306e\u30c6\u30ad\u30b9\u30c8",
    "emoji \U0001F44D\U0001F3FD mix",
    "\U0001F600",
    "a\U0001F600b\U0001F600c",
    "\u00e9",
    "\ufeffbom",
};
// Entries are JSON texts, not numbers. Negative zero, NaN and the infinities appear as objects
// with a "$num" key, since JSON has no number form for NaN or the infinities and a plain zero
// could lose its sign.
const std::vector<std::string> kTableFloats = {"0.0",
                                               "1.0",
                                               "-1.0",
                                               "2.0",
                                               "3.0",
                                               "10.0",
                                               "0.5",
                                               "-2.5",
                                               "42.0",
                                               "100.0",
                                               "1000.0",
                                               "1000000.0",
                                               "2147483648.0",
                                               "9007199254740992.0",
                                               R"({"$num":"-0"})",
                                               R"({"$num":"NaN"})",
                                               R"({"$num":"Infinity"})",
                                               R"({"$num":"-Infinity"})"};
// Written without a fraction, so a float drawn for an integer type fails the lookup: 1.0 is not in
// this table.
const std::vector<std::string> kTableInts = {
    "0",   "1",    "-1",  "2",          "7",           "42",
    "100", "-100", "255", "2147483647", "-2147483648", "9223372036854775807"};
// Bare path strings, compared with the text inside a "$path" object and not with the JSON text of
// the whole value.
const std::vector<std::string> kTablePaths = {"",
                                              ".",
                                              "notes.txt",
                                              "src/main.py",
                                              "/tmp/report.tar.gz",
                                              ".hidden",
                                              "dir/",
                                              "a/../b/./c.txt",
                                              "my docs/\u00fcn\u00efc\u00f6d\u00e9 \u6587\u4ef6.md",
                                              "/"};
// JSON texts of whole values, so the string sample keeps its quotes.
const std::vector<std::string> kTableSamples = {
    "null", "true", "0", R"("x")", "[]", "{}", R"({"a":"b"})", R"({"a":{"b":"c"}})", R"(["a",1])"};

bool listed(const std::vector<std::string>& table, const std::string& value) {
  return std::find(table.begin(), table.end(), value) != table.end();
}

// A string of the table, or two of its entries joined.
bool edge_string(const json::Value& value) {
  if (!value.is_string()) return false;
  const std::string& s = value.as_string();
  if (listed(kTableStrings, s)) return true;
  // Tries each entry as the first half, because several can be a prefix of the same text:
  // `abhello` fails with `a`, which leaves `bhello`, and passes with `ab`, which leaves `hello`.
  for (const std::string& first : kTableStrings) {
    if (s.starts_with(first) && listed(kTableStrings, s.substr(first.size()))) return true;
  }
  return false;
}

bool in_table(const std::vector<std::string>& table, const json::Value& value) {
  return listed(table, text(value));
}

using Check = std::function<bool(const json::Value&)>;

// Accepts an array of 0 to 3 elements that all pass `element`. The predicate is captured by value,
// so the returned check can outlive the argument it was made from.
Check list_of(Check element) {
  return [element](const json::Value& value) {
    if (!value.is_array() || value.as_array().size() > 3) return false;
    return std::all_of(value.as_array().begin(), value.as_array().end(), element);
  };
}

// The marker is compared as exact text, so an object with further keys is not taken for an absent
// value.
Check absent_or(Check inner) {
  return [inner](const json::Value& value) {
    return text(value) == R"({"$undefined":true})" || inner(value);
  };
}

// Every value drawn for a parameter comes from the table its type leads to.
TEST(GenValuesForParam, DrawsEachTypeFromItsTable) {
  const Check floats = [](const json::Value& v) { return in_table(kTableFloats, v); };
  const Check ints = [](const json::Value& v) { return in_table(kTableInts, v); };
  const Check booleans = [](const json::Value& v) { return v.is_bool(); };
  const Check absent = [](const json::Value& v) { return text(v) == R"({"$undefined":true})"; };
  // Bytes are expected as an object whose single key "$bytes" holds up to 5 integers from 0 to
  // 255. Checking the size first rejects objects with additional keys.
  const Check bytes = [](const json::Value& v) {
    const json::Value* list =
        v.is_object() && v.as_object().size() == 1 ? v.find("$bytes") : nullptr;
    if (list == nullptr || !list->is_array() || list->as_array().size() > 5) return false;
    return std::all_of(list->as_array().begin(), list->as_array().end(),
                       [](const json::Value& b) { return b.is_u64() && b.as_u64() < 256; });
  };
  const Check paths = [](const json::Value& v) {
    const json::Value* path =
        v.is_object() && v.as_object().size() == 1 ? v.find("$path") : nullptr;
    return path != nullptr && path->is_string() && listed(kTablePaths, path->as_string());
  };
  const Check samples = [](const json::Value& v) { return in_table(kTableSamples, v); };
  struct Case {
    std::string ts_type;
    bool optional;
    Check check;
  };
  // Literal unions are expected to draw from the general string table and type predicates to give
  // booleans. A nullable type such as `number | null` may give the marker without being optional,
  // which matters for the length check below.
  const std::vector<Case> cases = {
      {"string", false, edge_string},
      {"'on' | 'off'", false, edge_string},
      {"number", false, floats},
      {"int", false, ints},
      {"boolean", false, booleans},
      {"x is Shape", false, booleans},
      {"pybytes", false, bytes},
      {"pypath", false, paths},
      {"void", false, absent},
      {"undefined", false, absent},
      {"asserts x", false, absent},
      {"number[]", false, list_of(floats)},
      {"Array<int>", false, list_of(ints)},
      {"ReadonlyArray<string>", false, list_of(edge_string)},
      {"number | null", false, absent_or(floats)},
      {"int | undefined", false, absent_or(ints)},
      {"string", true, absent_or(edge_string)},
      {"Promise<int>", false, ints},
      {"(number)", false, floats},
      {"readonly int[]", false, list_of(ints)},
      {"any", false, samples},
      {"unknown", false, samples},
  };
  for (const Case& c : cases) {
    const std::vector<model::Param> params = {param("p", c.ts_type, c.optional)};
    // Each type is drawn for 2000 seeds, the odd numbers from 1 to 3999, with a fresh state per
    // seed so that a failure does not depend on earlier rounds.
    for (std::uint64_t seed = 1; seed < 4000; seed += 2) {
      DrawState state{seed};
      const json::Array args = gen_values_for_param(params, {}, state);
      ASSERT_LE(args.size(), 1u) << c.ts_type;
      // Only an optional parameter may leave the list empty. A required one of type `void` or
      // `number | null` has to keep its marker as an argument.
      if (args.empty()) {
        EXPECT_TRUE(c.optional) << c.ts_type;
        continue;
      }
      // An ASSERT ends the test at the first bad value, which keeps one wrong type from reporting
      // thousands of failures.
      ASSERT_TRUE(c.check(args[0])) << c.ts_type << ": " << text(args[0]);
    }
  }
}

TEST(GenValuesForParam, CKinds) {
  // The length parameter must add no argument of its own, so this pair of parameters gives a list
  // of one.
  const std::vector<model::Param> buffer = {param("buf", "buffer"), param("n", "len:0")};
  const std::vector<model::Param> bytes = {param("data", "bytes")};
  const std::vector<model::Param> outptr = {param("end", "outptr:0")};
  const std::vector<model::Param> out = {param("out", "out")};
  std::set<std::size_t> hex_lengths;
  for (std::uint64_t seed = 1; seed < 400; seed += 2) {
    // One state serves the four calls in turn, so what a later call draws depends on the calls
    // before it.
    DrawState state{seed};
    const json::Array b = gen_values_for_param(buffer, {}, state);
    ASSERT_EQ(b.size(), 1u);
    ASSERT_TRUE(b[0].is_integer());
    const json::Array d = gen_values_for_param(bytes, {}, state);
    ASSERT_TRUE(d.at(0).is_string());
    hex_lengths.insert(d[0].as_string().size());
    const std::string p = text(gen_values_for_param(outptr, {}, state).at(0));
    EXPECT_TRUE(p == "true" || p == "null" || p == "0") << p;
    const std::string o = text(gen_values_for_param(out, {}, state).at(0));
    EXPECT_TRUE(std::set<std::string>({"0", "1", "-1", "7", "1000", "65536"}).contains(o)) << o;
  }
  // Both ends of the size table have to turn up within the 200 seeds: 0 bytes give an empty text
  // and 1024 bytes give 2048 hex digits.
  EXPECT_TRUE(hex_lengths.contains(0));
  EXPECT_TRUE(hex_lengths.contains(2048));
}

TEST(GenValuesForParam, GoArraysAreFoldedIntoTheElementRange) {
  struct Case {
    std::string ts_type;
    std::string native;
    std::size_t length;
    std::int64_t lowest;
    std::int64_t highest;
  };
  // The uint8 and int8 rows need folding, as the integer table reaches past both: 2147483647
  // becomes 255 for uint8, and 255 becomes -1 for int8. The int64 row accepts the full range, and
  // the zero-length row must still give one argument, an empty list whose bounds are not used.
  const std::vector<Case> cases = {
      {"int[]", "[3]uint8", 3, 0, 255},
      {"int[]", "[2]int8", 2, -128, 127},
      {"int[]", "[4]int64", 4, INT64_MIN, INT64_MAX},
      {"int[]", "[0]int", 0, 0, 0},
  };
  for (const Case& c : cases) {
    const std::vector<model::Param> params = {go_param(c.ts_type, c.native)};
    for (std::uint64_t seed = 1; seed < 200; seed += 2) {
      DrawState state{seed};
      const json::Array args = gen_values_for_param(params, {}, state);
      ASSERT_EQ(args.size(), 1u) << c.native;
      ASSERT_EQ(args[0].as_array().size(), c.length) << c.native;
      for (const json::Value& v : args[0].as_array()) {
        ASSERT_GE(v.as_i64(), c.lowest) << c.native;
        ASSERT_LE(v.as_i64(), c.highest) << c.native;
      }
    }
  }
}

TEST(GenValuesForParam, RestAndTrailingAbsentArguments) {
  model::Param rest = param("xs", "number[]");
  rest.rest = true;
  const std::vector<model::Param> rest_params = {rest};
  // The two lists differ only in which parameter is optional. With the optional one last, an
  // absent value may be dropped; with it first, the required string behind it fixes the length at
  // 2.
  const std::vector<model::Param> optional_last = {param("a", "string"),
                                                   param("b", "string", true)};
  const std::vector<model::Param> optional_first = {param("a", "string", true),
                                                    param("b", "string")};
  std::set<std::size_t> rest_sizes, optional_sizes;
  for (std::uint64_t seed = 1; seed < 600; seed += 2) {
    DrawState state{seed};
    const json::Array r = gen_values_for_param(rest_params, {}, state);
    rest_sizes.insert(r.size());
    // An element is a plain float or one of the "$num" objects, so an integer or a nested list
    // here would mean that the element type was not unwrapped.
    for (const json::Value& v : r)
      EXPECT_TRUE(v.is_float() || v.is_object());
    optional_sizes.insert(gen_values_for_param(optional_last, {}, state).size());
    EXPECT_EQ(gen_values_for_param(optional_first, {}, state).size(), 2u);
  }
  // Comparing whole sets checks both directions: no other size occurs, and every listed size is
  // reached within the 300 seeds.
  EXPECT_EQ(rest_sizes, (std::set<std::size_t>{0, 1, 2}));
  EXPECT_EQ(optional_sizes, (std::set<std::size_t>{1, 2}));
}

TEST(GenValuesForParam, LinksOneStringIntoAnother) {
  const std::vector<model::Param> params = {param("a", "string"), param("b", "string")};
  int linked = 0;
  for (std::uint64_t seed = 1; seed < 2000; seed += 2) {
    DrawState state{seed};
    const json::Array args = gen_values_for_param(params, {}, state);
    const std::string& a = args[0].as_string();
    const std::string& b = args[1].as_string();
    // Counts pairs where one string contains the other, such as `hello` and `ell`. Equal strings
    // are left out, because two separate draws can also match. An upper-cased piece counts only if
    // its source holds the same text.
    if (!a.empty() && !b.empty() && a != b &&
        (a.find(b) != std::string::npos || b.find(a) != std::string::npos))
      ++linked;
  }
  // The bound is a loose floor for 1000 seeds, since some table entries contain others without any
  // linking, such as `a` in `abc`.
  EXPECT_GT(linked, 100);
}

TEST(ClassScenario, CallsAndTheStringPool) {
  model::ExportedClass empty;
  empty.name = "Empty";
  DrawState state{1};
  // The exact text also fixes the key order class, ctor, calls, and shows that a class without
  // methods gets an empty call list.
  EXPECT_EQ(text(json::Value(class_scenario(empty, {}, state))),
            R"({"class":"Empty","ctor":[],"calls":[]})");

  model::ExportedClass counter;
  counter.name = "Counter";
  counter.constructor = {param("label", "string")};
  model::ExportedFn add;
  add.name = "add";
  add.params = {param("key", "string")};
  counter.methods = {add};
  // Goes over 50 seeds with a single method, so the first call can be checked by name whichever
  // index is picked.
  for (std::uint64_t seed = 1; seed < 100; seed += 2) {
    DrawState s{seed};
    const json::Object scenario = class_scenario(counter, {}, s);
    const std::size_t calls = scenario.at("calls").as_array().size();
    EXPECT_GE(calls, 1u);
    EXPECT_LE(calls, 12u);
    EXPECT_EQ(scenario.at("calls").as_array()[0].as_object().at("method").as_string(), "add");
  }
}

TEST(CStructValue, FieldsInOrderWithinTheirType) {
  // Each entry gives the C type first and the field name second. The four types cover the signed,
  // floating, two-valued and unsigned branches.
  const std::vector<codegen::StructField> fields = {
      {"int", "x"}, {"double", "w"}, {"bool", "on"}, {"uint8_t", "b"}};
  for (std::uint64_t seed = 1; seed < 200; seed += 2) {
    DrawState state{seed};
    const json::Object value = c_struct_value(fields, state);
    ASSERT_EQ(value.size(), 4u);
    EXPECT_TRUE(value.at("x").is_integer());
    // A double may come from the edge candidates, where special numbers are written as objects, so
    // both forms are accepted.
    EXPECT_TRUE(value.at("w").is_float() || value.at("w").is_object());
    EXPECT_TRUE(value.at("on").is_bool());
    // Checks that an unsigned field loses the sign of a negative table number, as -48000 would
    // otherwise come through unchanged.
    EXPECT_GE(value.at("b").as_i64(), 0);
  }
}

}  // namespace
}  // namespace zelvane::harness
