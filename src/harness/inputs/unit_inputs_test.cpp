#include "harness/inputs/unit_inputs.h"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#include "harness/inputs/edge_values.h"
#include "harness/inputs/edge_variants.h"
#include "json/write.h"
#include "support/file_tree.h"
#include "support/golden.h"
#include "support/run_binary.h"

namespace zelvane::harness {
namespace {

model::Param param(std::string name, std::string ts_type, bool optional = false) {
  model::Param p;
  p.name = std::move(name);
  p.ts_type = std::move(ts_type);
  p.optional = optional;
  return p;
}

model::ExportedFn function(std::string name, std::string file, std::vector<model::Param> params) {
  model::ExportedFn fn;
  fn.name = std::move(name);
  fn.file = std::move(file);
  fn.params = std::move(params);
  return fn;
}

// The cases one per line, with the scratch root written as ROOT.
std::string listing(const UnitInputs& inputs, const std::filesystem::path& root) {
  std::string out;
  for (const CaseInput& input : inputs.cases) {
    std::string line = json::to_string(json::Value(input));
    for (std::size_t at; (at = line.find(root.string())) != std::string::npos;)
      line.replace(at, root.string().size(), "ROOT");
    out += line + "\n";
  }
  out += "regex: " + fmt::format("{}", fmt::join(inputs.regex_functions, ", ")) + "\n";
  out += "decoded: " + fmt::format("{}", fmt::join(inputs.decoded, "; ")) + "\n";
  out += fmt::format("edge variants: {}, nested: {}\n", inputs.edge_variants_added,
                     inputs.nested_added);
  return out;
}

struct TsUnit {
  testing::ScratchDir scratch;
  model::Manifest manifest;

  TsUnit() {
    testing::write_file(scratch.path() / "src/text.ts",
                        "export interface Opts { sep?: string; max: number }\n"
                        "export function slugify(s: string, opts?: Opts): string {\n"
                        "  return s.replace(new RegExp('\\\\s+', 'g'), '-');\n"
                        "}\n"
                        "export function load(raw: string): number { return JSON.parse(raw).n; }\n"
                        "export function ping(): void {}\n");
    manifest.root = scratch.path();
    manifest.language = Language::Ts;
    manifest.exports = {
        function("slugify", "src/text.ts", {param("s", "string"), param("opts", "Opts", true)}),
        function("load", "src/text.ts", {param("raw", "string")}),
        function("ping", "src/text.ts", {}),
        function("missing", "src/gone.ts", {param("n", "int[]")})};
    model::ExportedClass counter;
    counter.name = "Counter";
    counter.file = "src/text.ts";
    counter.constructor = {param("label", "string")};
    counter.methods = {function("add", "src/text.ts", {param("key", "'a' | 'b'")})};
    manifest.classes = {counter};
  }
};

TEST(GenerateUnitInputs, TypeScriptUnitGolden) {
  TsUnit unit;
  UnitInputOptions options{.crate_dir = unit.scratch.path(), .count = 3};
  const UnitInputs inputs = generate_unit_inputs(options, unit.manifest, 0, {});
  testing::expect_golden("src/harness/inputs/testdata/ts_unit.golden",
                         listing(inputs, unit.scratch.path()));
  // The same manifest, files and seed give the same list, draw for draw.
  EXPECT_EQ(listing(generate_unit_inputs(options, unit.manifest, 0, {}), unit.scratch.path()),
            listing(inputs, unit.scratch.path()));
  EXPECT_EQ(inputs.regex_functions, (std::vector<std::string>{"slugify", "load"}));
  EXPECT_EQ(inputs.decoded, (std::vector<std::string>{"load (`raw`)"}));
}

TEST(GenerateUnitInputs, SeededRunHasNoEdgeVariants) {
  TsUnit unit;
  UnitInputOptions options{.crate_dir = unit.scratch.path(), .count = 3};
  const UnitInputs inputs = generate_unit_inputs(options, unit.manifest, 0x1234 | 256, {});
  testing::expect_golden("src/harness/inputs/testdata/ts_unit_seeded.golden",
                         listing(inputs, unit.scratch.path()));
  EXPECT_EQ(inputs.edge_variants_added, 0u);
}

TEST(GenerateUnitInputs, PythonUnitGolden) {
  testing::ScratchDir scratch;
  testing::write_file(scratch.path() / "pkg/shapes.py",
                      "from dataclasses import dataclass\n"
                      "@dataclass\n"
                      "class Point:\n"
                      "    x: int\n"
                      "    y: float\n");
  testing::write_file(scratch.path() / "pkg/geo.py", "def scale(p, k, *, clamp=None): ...\n");
  model::Manifest manifest;
  manifest.root = scratch.path();
  manifest.language = Language::Python;
  model::Param clamp = param("clamp", "number", true);
  clamp.keyword_only = true;
  manifest.exports = {
      function("scale", "pkg/geo.py", {param("p", "Point"), param("k", "number"), clamp})};
  UnitInputOptions options{.crate_dir = scratch.path(), .count = 8};
  const UnitInputs inputs = generate_unit_inputs(options, manifest, 0, {});
  testing::expect_golden("src/harness/inputs/testdata/python_unit.golden",
                         listing(inputs, scratch.path()));
  for (std::size_t i = 0; i < inputs.cases.size(); ++i) {
    // Keyword-only parameters always travel in "kwargs", even when left out.
    ASSERT_TRUE(inputs.cases[i].contains("kwargs")) << i;
    const json::Value& k = inputs.cases[i].at("args").as_array().at(1);
    // Every fourth case hands whole numbers below 1e15 over as ints.
    if (i % 4 == 3 && k.is_float() && std::fabs(k.as_f64()) < 1e15) {
      EXPECT_NE(k.as_f64(), std::trunc(k.as_f64())) << i;
    }
  }
}

// A language whose strings are bytes gets one case per text parameter with bytes that are not
// UTF-8 in its place; numbers, rest parameters and other languages' texts get none.
TEST(GenerateUnitInputs, ByteStringsGoToEachTextParameterOfALanguageOfByteStrings) {
  testing::ScratchDir scratch;
  testing::write_file(scratch.path() / "src/Str.php", "<?php\n");
  const std::string bytes = R"({"$bytes":[97,255,98]})";
  for (const auto& [language, expected] :
       {std::pair{Language::Php, std::size_t{2}}, std::pair{Language::Ts, std::size_t{0}}}) {
    model::Manifest manifest;
    manifest.root = scratch.path();
    manifest.language = language;
    model::Param rest = param("more", "string[]");
    rest.rest = true;
    manifest.exports = {function("has", "src/Str.php",
                                 {param("haystack", "string"), param("n", "number"),
                                  param("needle", "string | null", true), rest})};
    UnitInputOptions options{.crate_dir = scratch.path(), .count = 2};
    const UnitInputs inputs = generate_unit_inputs(options, manifest, 0, {});
    std::vector<std::size_t> places;
    for (const CaseInput& input : inputs.cases) {
      const json::Array& args = input.at("args").as_array();
      for (std::size_t i = 0; i < args.size(); ++i)
        if (json::to_string(args[i]) == bytes) places.push_back(i);
    }
    EXPECT_EQ(places.size(), expected) << language_name(language);
    if (expected == 2) {
      EXPECT_EQ(places, (std::vector<std::size_t>{0, 2}));
    }
    // Seeded draws (fuzz, held-out) add no edge variants, these included.
    for (const CaseInput& input : generate_unit_inputs(options, manifest, 99, {}).cases)
      EXPECT_EQ(json::to_string(json::Value(input)).find(bytes), std::string::npos);
  }
}

TEST(GenerateUnitInputs, CountZeroStillRecordsClassesAndGivenLines) {
  TsUnit unit;
  const std::filesystem::path given = unit.scratch.path() / "given.jsonl";
  testing::write_file(given, "{\"fn\": \"ping\", \"args\": []}\n\n");
  UnitInputOptions options{.crate_dir = unit.scratch.path(), .count = 0, .inputs = given};
  const UnitInputs inputs = generate_unit_inputs(options, unit.manifest, 0, {});
  std::size_t scenarios = 0;
  std::size_t calls = 0;
  for (const CaseInput& input : inputs.cases) {
    if (input.contains("class")) ++scenarios;
    if (input.contains("fn")) ++calls;
  }
  EXPECT_EQ(scenarios, 20u);
  // ping's edge-variant base is the empty list, which is no variant; the given line stays.
  EXPECT_EQ(calls, inputs.edge_variants_added + 1);
  EXPECT_EQ(json::to_string(json::Value(inputs.cases.back())).find(R"({"fn":"ping","args":[])"),
            0u);
}

TEST(GenerateUnitInputs, NestedVariantsGoToExportsOnly) {
  TsUnit unit;
  const std::filesystem::path given = unit.scratch.path() / "given.jsonl";
  testing::write_file(given, "{\"fn\": \"load\", \"args\": [\"{\\\"n\\\": 1}\"]}\n");
  NestedOps ops{
      .holds_nested = [](std::string_view text) { return text.starts_with("{"); },
      .variants =
          [](std::string_view, bool, std::size_t limit) {
            std::vector<std::string> out = {R"({"n": 2})", R"({"n": null})", R"({"n": 2})"};
            out.resize(std::min(limit, out.size()));
            return out;
          },
      .random_variant = [](std::string_view, bool, std::uint64_t&) -> std::optional<std::string> {
        return std::nullopt;
      }};
  UnitInputOptions options{
      .crate_dir = unit.scratch.path(), .count = 2, .inputs = given, .nested = &ops};
  const UnitInputs inputs = generate_unit_inputs(options, unit.manifest, 0, {});
  EXPECT_EQ(inputs.nested_added, 2u);
  EXPECT_EQ(json::to_string(json::Value(inputs.cases.back())),
            fmt::format(R"({{"fn":"load","args":["{{\"n\": null}}"],"module":"{}"}})",
                        (unit.scratch.path() / "src/text.ts").string()));
}

// A seeded run (fuzz, held-out) draws at most `count` lists per function from the fixed tables
// alone: no edge variants, so none of the boundary values or regex trap strings of a record.
// After them come at most count / 2 + 1 lists built around the body, which leave the drawn
// ones as they were.
TEST(GenerateUnitInputs, SeededRunsDrawAtMostCountListsFromTheTables) {
  testing::ScratchDir scratch;
  testing::write_file(scratch.path() / "src/m.ts",
                      "export function f(a: string, b: number, c: int): string {\n"
                      "  return a.replace(/x/g, 'y');\n"
                      "}\n");
  model::Manifest manifest;
  manifest.root = scratch.path();
  manifest.language = Language::Ts;
  manifest.exports = {
      function("f", "src/m.ts", {param("a", "string"), param("b", "number"), param("c", "int")}),
      function("g", "src/m.ts", {param("flag", "boolean")}),
      function("h", "src/m.ts", {param("s", "string", true)})};
  std::set<std::string> table_strings;
  for (std::string_view first : edge_strings()) {
    table_strings.emplace(first);
    for (std::string_view second : edge_strings())
      table_strings.insert(std::string(first) + std::string(second));
  }
  const std::vector<json::Value> floats = edge_floats();
  for (const std::uint64_t count : {1, 5, 40}) {
    for (const std::uint64_t seed : {0x1234ULL | 256, 0xdeadbeefULL | 256}) {
      UnitInputOptions options{.crate_dir = scratch.path(), .count = count};
      const UnitInputs inputs = generate_unit_inputs(options, manifest, seed, {});
      EXPECT_EQ(inputs.edge_variants_added, 0u);
      std::map<std::string, std::vector<json::Array>> per_function;
      for (const CaseInput& input : inputs.cases)
        per_function[input.at("fn").as_string()].push_back(input.at("args").as_array());
      for (const model::ExportedFn& fn : manifest.exports) {
        const std::vector<json::Array> drawn = generate_function_args(fn, count, {}, seed);
        const std::vector<json::Array>& got = per_function[fn.name];
        ASSERT_GE(got.size(), drawn.size()) << fn.name;
        EXPECT_TRUE(std::equal(drawn.begin(), drawn.end(), got.begin())) << fn.name;
        EXPECT_LE(got.size() - drawn.size(), count / 2 + 1) << fn.name;
        for (const json::Array& args : drawn) {
          if (fn.name == "h" && !args.empty() && args[0].is_string()) {
            EXPECT_TRUE(table_strings.contains(args[0].as_string())) << args[0].as_string();
          }
          if (fn.name != "f") continue;
          ASSERT_EQ(args.size(), 3u);
          EXPECT_NE(std::find(floats.begin(), floats.end(), args[1]), floats.end())
              << json::to_string(args[1]);
          EXPECT_NE(std::find(edge_ints().begin(), edge_ints().end(), args[2].as_i64()),
                    edge_ints().end())
              << json::to_string(args[2]);
        }
      }
      EXPECT_EQ(generate_function_args(manifest.exports[0], count, {}, seed).size(), count);
      // A boolean parameter gets nothing around the body.
      EXPECT_EQ(per_function["g"].size(), std::min<std::uint64_t>(count, 2)) << count;
      for (const CaseInput& input : inputs.cases) {
        for (const json::Value& arg : input.at("args").as_array()) {
          if (!arg.is_string()) continue;
          for (std::string_view trap : regex_trap_strings())
            EXPECT_EQ(arg.as_string().find(trap), std::string::npos) << arg.as_string();
        }
      }
    }
  }
}

// A unit whose functions answer otherwise only for the literals they compare against.
struct LiteralUnit {
  testing::ScratchDir scratch;
  model::Manifest manifest;

  LiteralUnit() {
    testing::write_file(scratch.path() / "pkg/http.py",
                        "def requires_body(method: str, strict: bool) -> bool:\n"
                        "    return method in (\"POST\", \"PUT\") or method == \"PATCH\"\n"
                        "\n"
                        "def level(code: int, ratio: float) -> int:\n"
                        "    return 1 if code == 418 or ratio == 0.25 else 0\n");
    manifest.root = scratch.path();
    manifest.language = Language::Python;
    model::ExportedFn body = function("requires_body", "pkg/http.py",
                                      {param("method", "string"), param("strict", "boolean")});
    body.line = 1;
    model::ExportedFn level =
        function("level", "pkg/http.py", {param("code", "int"), param("ratio", "number")});
    level.line = 4;
    manifest.exports = {body, level};
  }
};

// The values the cases of `fn` give parameter `index`, as compact JSON.
std::multiset<std::string> values_of(const UnitInputs& inputs, std::string_view fn,
                                     std::size_t index) {
  std::multiset<std::string> values;
  for (const CaseInput& input : inputs.cases) {
    const json::Array& args = input.at("args").as_array();
    if (input.at("fn").as_string() == fn && index < args.size())
      values.insert(json::to_string(args[index]));
  }
  return values;
}

TEST(GenerateUnitInputs, RecordOffersEachComparedLiteralToTheParametersOfItsShape) {
  LiteralUnit unit;
  UnitInputOptions options{.crate_dir = unit.scratch.path(), .count = 5};
  const UnitInputs inputs = generate_unit_inputs(options, unit.manifest, 0, {});
  const std::multiset<std::string> methods = values_of(inputs, "requires_body", 0);
  for (const char* literal : {R"("POST")", R"("PUT")", R"("PATCH")"})
    EXPECT_EQ(methods.count(literal), 1u) << literal;
  // The integer goes to the integer parameter as it is, and to the float one as a float; the
  // float literal only to the float one.
  const std::multiset<std::string> codes = values_of(inputs, "level", 0);
  const std::multiset<std::string> ratios = values_of(inputs, "level", 1);
  EXPECT_EQ(codes.count("418"), 1u);
  EXPECT_EQ(codes.count("0.25"), 0u);
  EXPECT_EQ(ratios.count("418.0"), 1u);
  EXPECT_EQ(ratios.count("0.25"), 1u);
  // Literal cases are no traps.
  LiteralUnit plain;
  plain.manifest.exports[0].line = 0;
  plain.manifest.exports[1].line = 0;
  const UnitInputs without = generate_unit_inputs(options, plain.manifest, 0, {});
  EXPECT_EQ(inputs.edge_variants_added, without.edge_variants_added);
  EXPECT_EQ(inputs.cases.size(), without.cases.size() + 6);
}

TEST(GenerateUnitInputs, SeededRunsMixInComparedLiteralsTheSameWayForTheSameSeed) {
  LiteralUnit unit;
  UnitInputOptions options{.crate_dir = unit.scratch.path(), .count = 40};
  const UnitInputs first = generate_unit_inputs(options, unit.manifest, 0x77 | 256, {});
  const UnitInputs again = generate_unit_inputs(options, unit.manifest, 0x77 | 256, {});
  EXPECT_EQ(listing(first, unit.scratch.path()), listing(again, unit.scratch.path()));
  const std::multiset<std::string> methods = values_of(first, "requires_body", 0);
  const std::size_t hits =
      methods.count(R"("POST")") + methods.count(R"("PUT")") + methods.count(R"("PATCH")");
  EXPECT_GT(hits, 0u);
  std::set<std::string> distinct;
  for (const CaseInput& input : first.cases)
    EXPECT_TRUE(distinct.insert(json::to_string(json::Value(input))).second)
        << json::to_string(json::Value(input));
  const UnitInputs other = generate_unit_inputs(options, unit.manifest, 0x78 | 256, {});
  EXPECT_NE(listing(first, unit.scratch.path()), listing(other, unit.scratch.path()));
}

// An untyped parameter that the package's own tests pass values (the calls `record --from-tests`
// kept) also draws values of their kinds and forms, in record and in seeded runs, after the lists
// drawn without them; a typed parameter keeps its own values.
TEST(GenerateUnitInputs, UntypedParametersDrawTheKindsTheTestsPass) {
  testing::ScratchDir scratch;
  testing::write_file(scratch.path() / "lib/decode.js",
                      "export function decode(input, n) { return input }\n");
  model::Manifest manifest;
  manifest.root = scratch.path();
  manifest.language = Language::Ts;
  manifest.exports = {
      function("decode", "lib/decode.js", {param("input", "any"), param("n", "number")})};
  UnitInputOptions options{.crate_dir = scratch.path(), .count = 80};
  // The shapes the tests pass: a list of small integers and an object with a text and a number.
  const auto tested_shape = [](const json::Value& v) {
    if (v.is_array() && !v.as_array().empty())
      return std::all_of(v.as_array().begin(), v.as_array().end(),
                         [](const json::Value& x) { return x.is_integer(); });
    if (!v.is_object() || v.as_object().empty()) return false;
    for (const auto& [key, value] : v.as_object())
      if (!((key == "tag" && value.is_string()) || (key == "size" && value.is_integer())))
        return false;
    return true;
  };
  const auto shaped = [&](const UnitInputs& inputs) {
    std::size_t n = 0;
    std::set<std::string> distinct;
    for (const CaseInput& input : inputs.cases) {
      const json::Value& first = input.at("args").as_array().at(0);
      if (!tested_shape(first)) continue;
      ++n;
      distinct.insert(json::to_string(first));
    }
    return std::pair(n, distinct.size());
  };
  for (const std::uint64_t seed : {std::uint64_t{0}, std::uint64_t{0x77 | 256}}) {
    const UnitInputs before = generate_unit_inputs(options, manifest, seed, {});
    EXPECT_EQ(shaped(before).first, 0u) << seed;
    testing::write_file(scratch.path() / "test-inputs.jsonl",
                        "{\"fn\":\"decode\",\"args\":[[1,2,3],4]}\n"
                        "not json\n"
                        "{\"fn\":\"decode\",\"args\":[{\"tag\":\"ab\",\"size\":2},1]}\n"
                        "{\"fn\":\"gone\",\"args\":[\"x\"]}\n");
    const UnitInputs after = generate_unit_inputs(options, manifest, seed, {});
    std::filesystem::remove(scratch.path() / "test-inputs.jsonl");
    // The lists drawn before come first, unchanged.
    ASSERT_GT(after.cases.size(), before.cases.size()) << seed;
    for (std::size_t i = 0; i < before.cases.size(); ++i)
      EXPECT_EQ(json::Value(after.cases[i]), json::Value(before.cases[i])) << seed << " " << i;
    const auto [count, distinct] = shaped(after);
    // A quarter as many as the count.
    EXPECT_GE(count, 15u) << seed;
    EXPECT_GE(distinct, 10u) << seed;
    // The typed parameter still draws numbers.
    for (const CaseInput& input : after.cases) {
      const json::Array& args = input.at("args").as_array();
      if (args.size() > 1 && !is_undefined_marker(args[1])) {
        EXPECT_TRUE(args[1].is_number() || args[1].is_object()) << json::to_string(args[1]);
      }
    }
  }
}

// A parameter the port takes as any value gets strings holding a lone surrogate, as their code
// units, in TS/JS and Python, in record and in seeded runs; one the port takes as `String` cannot
// hold one and gets none, nor does any parameter of a language whose strings cannot hold one.
TEST(GenerateUnitInputs, LoneSurrogatesGoToParametersThatTakeAnyValue) {
  testing::ScratchDir scratch;
  for (const auto& [language, file] :
       {std::pair(Language::Ts, "lib/u.js"), std::pair(Language::Python, "pkg/u.py"),
        std::pair(Language::Go, "u.go")}) {
    testing::write_file(scratch.path() / file, "\n");
    model::Manifest manifest;
    manifest.root = scratch.path();
    manifest.language = language;
    manifest.exports = {
        function("decode", file, {param("input", "unknown"), param("s", "string")})};
    for (const std::uint64_t seed : {std::uint64_t{0}, std::uint64_t{0x99 | 256}}) {
      UnitInputOptions options{.crate_dir = scratch.path(), .count = 24};
      const UnitInputs inputs = generate_unit_inputs(options, manifest, seed, {});
      std::set<std::string> lone;
      for (const CaseInput& input : inputs.cases) {
        const json::Array& args = input.at("args").as_array();
        for (std::size_t i = 0; i < args.size(); ++i) {
          const json::Value* units =
              args[i].is_object() ? args[i].as_object().find("$utf16") : nullptr;
          if (units == nullptr) continue;
          EXPECT_EQ(i, 0u) << json::to_string(args[i]);
          // The code units hold a surrogate with no partner.
          const json::Array& list = units->as_array();
          bool unpaired = false;
          for (std::size_t k = 0; k < list.size(); ++k) {
            const std::int64_t u = list[k].as_i64();
            const bool high = u >= 0xD800 && u <= 0xDBFF;
            const bool low = u >= 0xDC00 && u <= 0xDFFF;
            const bool next_low = k + 1 < list.size() && list[k + 1].as_i64() >= 0xDC00 &&
                                  list[k + 1].as_i64() <= 0xDFFF;
            const bool after_high =
                k > 0 && list[k - 1].as_i64() >= 0xD800 && list[k - 1].as_i64() <= 0xDBFF;
            unpaired = unpaired || (high && !next_low) || (low && !after_high);
          }
          EXPECT_TRUE(unpaired) << json::to_string(args[i]);
          lone.insert(json::to_string(args[i]));
        }
      }
      if (language == Language::Go) {
        EXPECT_TRUE(lone.empty()) << seed;
      } else if (seed == 0) {
        EXPECT_EQ(lone,
                  (std::set<std::string>{R"({"$utf16":[97,55357]})", R"({"$utf16":[56320,97]})",
                                         R"({"$utf16":[56832,55357,98]})"}));
      } else {
        EXPECT_GE(lone.size(), 2u) << static_cast<int>(language);
      }
    }
  }
}

// A Java or Kotlin string is typed for its bindings, and gets a lone surrogate only where the
// port took it as any value (`serde_json::Value`): one the port takes as `String` gets none.
TEST(GenerateUnitInputs, LoneSurrogatesGoToJvmTextsThePortTakesAsAnyValue) {
  testing::ScratchDir scratch;
  for (const auto& [language, file] : {std::pair(Language::Java, "src/demo/U.java"),
                                       std::pair(Language::Kotlin, "src/demo/U.kt")}) {
    testing::write_file(scratch.path() / file, "\n");
    testing::write_file(scratch.path() / "src/port.rs",
                        "pub fn decode(input: serde_json::Value, s: String) -> Result<i64, "
                        "String> {\n    Ok(0)\n}\n");
    model::Manifest manifest;
    manifest.root = scratch.path();
    manifest.language = language;
    model::Param input = param("input", "string");
    input.native_type = "String";
    model::Param s = param("s", "string");
    s.native_type = "String";
    manifest.exports = {function("decode", file, {input, s})};
    for (const std::uint64_t seed : {std::uint64_t{0}, std::uint64_t{0x99 | 256}}) {
      UnitInputOptions options{.crate_dir = scratch.path(), .count = 24};
      std::set<std::size_t> places;
      for (const CaseInput& input_case : generate_unit_inputs(options, manifest, seed, {}).cases) {
        const json::Array& args = input_case.at("args").as_array();
        for (std::size_t i = 0; i < args.size(); ++i)
          if (args[i].is_object() && args[i].as_object().find("$utf16") != nullptr)
            places.insert(i);
      }
      EXPECT_EQ(places, std::set<std::size_t>{0}) << static_cast<int>(language) << " " << seed;
    }
  }
}

// A JVM parameter of a narrow native type gets the bounds of that type in an unseeded run: a
// byte or short its lowest and highest, an array of them those with -1 and 0 and the two top
// values in both orders, a character the edges of ASCII and Latin-1 and its highest. A wider
// type, and the same names in another language, get none of them.
TEST(GenerateUnitInputs, NarrowJvmTypesGetTheBoundsOfTheirType) {
  testing::ScratchDir scratch;
  struct Row {
    Language language;
    const char* file;
    std::vector<const char*> types;  // byte, short[], char, int
  };
  for (const Row& row :
       {Row{Language::Java, "src/demo/U.java", {"byte", "short[]", "char", "int"}},
        Row{Language::Kotlin, "src/demo/U.kt", {"Byte", "ShortArray", "Char", "Int"}},
        Row{Language::Ts, "src/u.ts", {"byte", "short[]", "char", "int"}}}) {
    testing::write_file(scratch.path() / row.file, "\n");
    model::Manifest manifest;
    manifest.root = scratch.path();
    manifest.language = row.language;
    std::vector<model::Param> params = {param("b", "number"), param("units", "number[]"),
                                        param("c", "string"), param("n", "number")};
    for (std::size_t i = 0; i < params.size(); ++i)
      params[i].native_type = row.types[i];
    manifest.exports = {function("pack", row.file, params)};
    UnitInputOptions options{.crate_dir = scratch.path(), .count = 8};
    std::vector<std::set<std::string>> seen(params.size());
    for (const CaseInput& input : generate_unit_inputs(options, manifest, 0, {}).cases) {
      const json::Array& args = input.at("args").as_array();
      for (std::size_t i = 0; i < args.size() && i < seen.size(); ++i)
        seen[i].insert(json::to_string(args[i]));
    }
    const auto has = [&](std::size_t place, const std::string& text) {
      return seen[place].count(text) == 1;
    };
    const bool narrow = row.language != Language::Ts;
    const int name = static_cast<int>(row.language);
    EXPECT_EQ(has(0, "-128") && has(0, "127"), narrow) << name;
    EXPECT_EQ(has(1, "[-32768,-1,0,32767]"), narrow) << name;
    EXPECT_EQ(has(1, "[-2,-1]") && has(1, "[-1,-2]"), narrow) << name;
    // U+007F, U+0080, U+00FF, U+0100 and U+FFFF.
    for (const std::string character : {"\x7f", "\xc2\x80", "\xc3\xbf", "\xc4\x80", "\xef\xbf\xbf"})
      EXPECT_EQ(has(2, json::to_string(json::Value(character))), narrow)
          << name << " " << character;
    // An int is not narrowed to the bounds of a byte.
    EXPECT_FALSE(has(3, "-128")) << name;
    EXPECT_FALSE(has(3, "127")) << name;
  }
}

TEST(GenerateFunctionArgs, WithoutParametersOneList) {
  const model::ExportedFn fn = function("ping", "a.ts", {});
  const std::vector<json::Array> lists = generate_function_args(fn, 10, {}, 0);
  ASSERT_EQ(lists.size(), 1u);
  EXPECT_TRUE(lists[0].empty());
}

}  // namespace
}  // namespace zelvane::harness
