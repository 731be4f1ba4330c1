/*
 * Checks the counts, the workspace listing, the call keys and the warning texts against small
 * literal inputs with exact expected results. JSON literals are parsed by values() or key_of()
 * before they reach the code under test. Only the workspace test touches the disk, inside a
 * scratch folder that it fills itself.
 */
#include "harness/inputs/function_counts.h"

#include <gtest/gtest.h>

#include "base/error.h"
#include "json/read.h"
#include "support/file_tree.h"
#include "support/run_binary.h"

namespace zelvane::harness {
namespace {

std::vector<json::Value> values(std::initializer_list<std::string_view> texts) {
  std::vector<json::Value> out;
  for (std::string_view text : texts)
    out.push_back(json::parse(text));
  return out;
}

TEST(PerFunctionCounts, CountsRecordedLessMismatches) {
  std::string cases;
  // Five recorded lines with CRLF endings, less the two mismatches below, give 3 passed of 5.
  for (int i = 0; i < 5; ++i)
    cases += "{\"fn\":\"a\",\"args\":[]}\r\n";
  // The line with "fn" 7 has no usable name and counts nowhere, and the closing blank line carries
  // no case.
  cases += "{\"fn\":\"b\"}\n{\"fn\":\"b\"}\n{\"class\":\"C\"}\n{\"fn\":7}\n{\"fn\":\"gone\"}\n\n";
  // Three mismatches against two recorded b cases must stop at 0 passed, and only-failing, which
  // was not recorded, must not appear in the result.
  const std::vector<json::Value> mismatches =
      values({R"({"fn":"a"})", R"({"fn":"a"})", R"({"fn":"b"})", R"({"fn":"b"})", R"({"fn":"b"})",
              R"({"fn":"only-failing"})", R"({"other":1})"});
  const std::vector<std::string> missing = {"gone"};
  const auto counts = per_function_counts(cases, mismatches, missing);
  const std::map<std::string, FunctionCount> want = {
      {"C", {1, 1}}, {"a", {3, 5}}, {"b", {0, 2}}, {"gone", {0, 1}}};
  EXPECT_EQ(counts, want);
  // The error that add_line holds back must still reach the caller of the text overload.
  EXPECT_THROW(per_function_counts("{\"fn\":\n", {}, {}), Error);
}

TEST(WorkspacePackagesJson, PrefersTheSrcFolder) {
  testing::ScratchDir scratch;
  testing::write_file(scratch.path() / "package.json",
                      R"({"name":"root","workspaces":["packages/*"]})");
  testing::write_file(scratch.path() / "packages/a/package.json", R"({"name":"@x/a"})");
  testing::write_file(scratch.path() / "packages/a/src/index.ts", "export const a = 1;\n");
  testing::write_file(scratch.path() / "packages/b/package.json", R"({"name":"b"})");
  testing::write_file(scratch.path() / "packages/b/index.ts", "export const b = 1;\n");
  model::Manifest manifest;
  manifest.root = scratch.path();
  const json::Value map = json::parse(workspace_packages_json(manifest));
  EXPECT_EQ(map.as_object().at("@x/a").as_string(), (scratch.path() / "packages/a/src").string());
  EXPECT_EQ(map.as_object().at("b").as_string(), (scratch.path() / "packages/b").string());

  // A root that does not exist must give an empty object, not an exception.
  manifest.root = scratch.path() / "no-such-folder";
  EXPECT_EQ(workspace_packages_json(manifest), "{}");
}

std::string key_of(std::string_view line) {
  // The parsed value stays in a local because the pointers from find refer into it while the key
  // is built.
  const json::Value value = json::parse(line);
  return args_kwargs_key(value.find("fn"), value.find("args"));
}

TEST(CallKey, CanonicalFormMakesEqualCallsEqual) {
  EXPECT_EQ(key_of(R"({"fn": "add", "args": [1, {"b": 2, "a": "x"}]})"),
            R"(["add",[1.0,{"a":"x","b":2.0}]])");
  struct Case {
    std::string_view a;
    std::string_view b;
    bool equal;
  };
  // The two class cases lack both members, so their keys match although the classes differ. A
  // number and its string form stay apart, and so do arrays in another order.
  const Case cases[] = {
      {R"({"fn": "f", "args": [1]})", R"({"fn": "f", "args": [1.0]})", true},
      {R"({"fn": "f", "args": [{"a": 1, "b": 2}]})", R"({"fn": "f", "args": [{"b": 2, "a": 1}]})",
       true},
      {R"({"class": "A", "ctor": []})", R"({"class": "B", "calls": []})", true},
      {R"({"fn": "f", "args": [1]})", R"({"fn": "f", "args": ["1"]})", false},
      {R"({"fn": "f", "args": [[1, 2]]})", R"({"fn": "f", "args": [[2, 1]]})", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(key_of(c.a) == key_of(c.b), c.equal) << c.a << " " << c.b;
  EXPECT_EQ(key_of(R"({"class": "A"})"), "[null,null]");
}

TEST(ExtendFnArgsPairs, KeysIgnoreKeyOrderAndNumberForm) {
  std::unordered_set<std::string> keys;
  // Three inputs leave two keys, because the class case and the bare array both end up as
  // [null,null].
  extend_fn_args_pairs(
      keys, values({R"({"fn":"f","args":[{"b":1,"a":2}]})", R"({"class":"C"})", R"([1])"}));
  EXPECT_EQ(keys, (std::unordered_set<std::string>{R"(["f",[{"a":2.0,"b":1.0}]])", "[null,null]"}));
}

TEST(DescribeCaseInputs, OneTextPerEntry) {
  std::vector<std::string> out;
  const std::vector<SecretMention> entries = {{"API_TOKEN", {"f", "g"}}};
  describe_case_inputs(entries, out);
  EXPECT_EQ(out, (std::vector<std::string>{"API_TOKEN (in f, g)"}));
}

}  // namespace
}  // namespace zelvane::harness
