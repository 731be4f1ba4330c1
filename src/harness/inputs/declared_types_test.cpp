/*
 * Checks which JSON values and argument lists fit which declared types. Values and types are
 * written as text and parsed by a small helper, so a row shows a value, a type and the expected
 * answer. Further tests cover references to declarations, the depth limit, and whole cases looked
 * up in a table, where types parsed beforehand must give the same answers as types parsed at each
 * check.
 */
#include "harness/inputs/declared_types.h"

#include <gtest/gtest.h>

#include "json/read.h"

namespace zelvane::harness {
namespace {

// Starts at depth 0. With no declarations given, a name such as `Nowhere` cannot resolve and so
// fits anything.
bool fits(std::string_view value, std::string_view type,
          std::vector<model::TypeDecl> declarations = {}) {
  return value_fits_ts_type(json::parse(value), ts::parse_ts_type(type), declarations, 0);
}

model::Param param(std::string name, std::string ts_type, bool optional = false) {
  model::Param p;
  p.name = std::move(name);
  p.ts_type = std::move(ts_type);
  p.optional = optional;
  return p;
}

TEST(DeclaredTypes, ValuesAgainstTypes) {
  struct Row {
    std::string_view value;
    std::string_view type;
    bool fits;
  };
  // The bigint rows show a marker that no number type takes but that unchecked types let through.
  // The row {"$num":"1"} against {a?: number} fails because a marker is not an ordinary object,
  // although no required member is missing.
  const Row rows[] = {
      {"[1,2]", "number[]", true},
      {"[1,\"x\"]", "number[]", false},
      {"[]", "number[]", true},
      {R"({"$num":"NaN"})", "number", true},
      {R"({"$num":"NaN"})", "int", true},
      {R"({"$bigint":"1"})", "number", false},
      {R"({"$bigint":"1"})", "unknown", true},
      {R"({"$bigint":"1"})", "any", true},
      {R"({"$bigint":"1"})", "Nowhere", true},
      {R"({"$undefined":true})", "undefined", true},
      {R"({"$undefined":true})", "string | undefined", true},
      {R"({"$undefined":true})", "null", false},
      {R"({"$undefined":true})", "string", false},
      {R"({"$utf16":[55296]})", "string", true},
      {R"({"a":1})", "{a: number; b?: string}", true},
      {"{}", "{a: number}", false},
      {"{}", "{a: number | undefined}", true},
      {R"({"a":1,"x":"y"})", "{a: number; [k: string]: string}", true},
      {R"({"a":1,"x":2})", "{a: number; [k: string]: string}", false},
      {R"({"$num":"1"})", "{a?: number}", false},
      {"\"on\"", "'on' | 'off'", true},
      {"\"up\"", "'on' | 'off'", false},
      {"1.5", "1.5", true},
      {"true", "false", false},
      {"[\"a\",1,true]", "[string, number]", true},
      {"[1]", "[string, number]", false},
      {"null", "null", true},
      {"\"/tmp\"", "pypath", true},
      {"3", "pybytes", true},
      {"1", "string", false},
  };
  for (const Row& row : rows)
    EXPECT_EQ(fits(row.value, row.type), row.fits) << row.value << " : " << row.type;
}

TEST(DeclaredTypes, DeclarationsAndDepth) {
  // The two forms a declaration takes here: a whole interface, and a plain alias whose text is
  // just the type it stands for.
  const std::vector<model::TypeDecl> declarations = {
      {.name = "User", .text = "interface User { id: number }", .plain_alias = false},
      {.name = "Id", .text = "string", .plain_alias = true}};
  EXPECT_TRUE(fits(R"({"id":1})", "User", declarations));
  EXPECT_FALSE(fits(R"({"id":"x"})", "User", declarations));
  EXPECT_TRUE(fits("\"x\"", "Id", declarations));
  EXPECT_FALSE(fits("1", "Id", declarations));
  // Below the ninth level a value is accepted without being looked at.
  EXPECT_FALSE(fits("[[[[[[[[\"x\"]]]]]]]]", "number[][][][][][][][]"));
  // The string lies inside nine arrays and is reached at depth 9, which is the limit. In the line
  // above it lies at depth 8 and is still compared with number.
  EXPECT_TRUE(fits("[[[[[[[[[\"x\"]]]]]]]]]", "number[][][][][][][][][]"));
}

TEST(DeclaredTypes, ArgumentsAndCases) {
  const std::vector<model::Param> params = {param("a", "number"), param("b", "string", true)};
  EXPECT_TRUE(args_fit_params(json::parse(R"([1,{"$undefined":true}])").as_array(), params, {}));
  EXPECT_TRUE(args_fit_params(json::parse(R"([1,null,"surplus"])").as_array(), params, {}));
  // Fails on the first argument; the missing second one is not looked at.
  EXPECT_FALSE(args_fit_params(json::parse(R"(["x"])").as_array(), params, {}));

  // A table of functions declared with their types parsed once answers as one that parses them
  // at every check.
  const std::vector<model::TypeDecl> declarations = {
      {.name = "User", .text = "interface User { id: number }", .plain_alias = false},
      {.name = "Id", .text = "string", .plain_alias = true}};
  // Partial makes the members of User optional, so {} is a valid tag, while an `id` that is
  // present must still be a number.
  const std::vector<model::Param> typed = {param("u", "User"), param("id", "Id"),
                                           param("tags", "Partial<User>[]", true)};
  // The second form of table entry leaves the parsed lists empty, which makes the check parse the
  // types itself.
  for (const bool parsed_once : {false, true}) {
    DeclaredTypes table;
    // The table is still empty at this point, so even a wrong argument is accepted.
    EXPECT_TRUE(args_fit_function(table, "f", json::parse(R"(["x"])").as_array()));
    table["f"] = parsed_once ? declared_function(params, {})
                             : DeclaredFunction{.params = params, .declarations = {}};
    table["u"] = parsed_once ? declared_function(typed, declarations)
                             : DeclaredFunction{.params = typed, .declarations = declarations};
    EXPECT_FALSE(args_fit_function(table, "f", json::parse(R"(["x"])").as_array()));
    EXPECT_TRUE(args_fit_function(table, "g", json::parse(R"(["x"])").as_array()));

    EXPECT_TRUE(case_fits_declared_types(table, "f", json::parse(R"({"fn":"f","args":[1]})")));
    // Empty arguments without named ones leave nothing to change, so the case is refused although
    // nothing in it breaks the types.
    EXPECT_FALSE(case_fits_declared_types(table, "f", json::parse(R"({"fn":"f","args":[]})")));
    EXPECT_FALSE(case_fits_declared_types(table, "f", json::parse(R"({"fn":"f"})")));
    // Named arguments alone are enough. `b` is checked as a string, and `zz`, which names no
    // parameter, is passed over.
    EXPECT_TRUE(case_fits_declared_types(
        table, "f", json::parse(R"({"fn":"f","args":[],"kwargs":{"b":"x","zz":1}})")));
    EXPECT_FALSE(case_fits_declared_types(
        table, "f", json::parse(R"({"fn":"f","args":[],"kwargs":{"a":"x"}})")));

    // The failing rows break one type each: the interface member, the alias to string, and the
    // member inside the Partial array. The last row leaves out the optional parameter with the
    // undefined marker.
    const struct {
      std::string_view args;
      bool fits;
    } rows[] = {
        {R"([{"id":1},"a",[{},{"id":2}]])", true},
        {R"([{"id":"1"},"a"])", false},
        {R"([{"id":1},2])", false},
        {R"([{"id":1},"a",[{"id":"2"}]])", false},
        {R"([{"id":1},"a",{"$undefined":true}])", true},
    };
    // The suffix in the message tells which of the two tables gave the wrong answer.
    for (const auto& row : rows)
      EXPECT_EQ(args_fit_function(table, "u", json::parse(row.args).as_array()), row.fits)
          << row.args << (parsed_once ? " parsed once" : " parsed at each check");
  }
}

}  // namespace
}  // namespace zelvane::harness
