/*
 * Runs `read_members` over parsed JSON text, checking both the values that land in the record and
 * the exact error messages. The two tests share one struct and its table of rows. Each loops over
 * cases and labels a failure with the JSON text that caused it.
 */
#include "json/record.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>

#include "base/error.h"
#include "json/read.h"

namespace zelvane::json {
namespace {

// `y` starts at 7, a number no case supplies, so a 7 afterwards shows that its reader was not
// called.
struct Point {
  std::string name;
  std::uint64_t x = 0;
  std::uint64_t y = 7;
};

// Array elements are matched to rows by position, so reordering the rows changes which element
// each reader gets.
constexpr std::array<MemberRow<Point>, 3> kPointRows = {{
    {"name", [](const Value& v, Point& p) { p.name = v.as_string(); }, true},
    {"x", [](const Value& v, Point& p) { p.x = v.as_u64(); }, true},
    {"y", [](const Value& v, Point& p) { p.y = v.as_u64(); }},
}};

// Each row's reader gets its own member, by name from an object or by place from an array.
TEST(ReadMembers, RowsReadTheirMembers) {
  struct Case {
    const char* text;
    std::string name;
    std::uint64_t x;
    std::uint64_t y;
  };
  const Case cases[] = {
      {R"({"y":3,"x":2,"name":"a"})", "a", 2, 3},
      {R"({"name":"b","x":1,"other":true})", "b", 1, 7},
      {R"(["c",4,5])", "c", 4, 5},
      {R"(["d",6])", "d", 6, 7},
  };
  for (const Case& c : cases) {
    Point point;
    read_members(parse(c.text), "struct Point", kPointRows, point);
    EXPECT_EQ(point.name, c.name) << c.text;
    EXPECT_EQ(point.x, c.x) << c.text;
    EXPECT_EQ(point.y, c.y) << c.text;
  }
}

TEST(ReadMembers, ErrorsNameTheRecordAndMember) {
  struct Case {
    const char* text;
    const char* error;
  };
  const Case cases[] = {
      {R"({"name":"a"})", "missing field `x`"},
      {R"(["a"])", "invalid length 1, expected struct Point with 3 elements"},
      {R"(["a",1,2,3])", "invalid length 4, expected fewer elements in array"},
      {"true", "invalid type: boolean `true`, expected struct Point"},
  };
  for (const Case& c : cases) {
    Point point;
    try {
      read_members(parse(c.text), "struct Point", kPointRows, point);
      // Reached only when nothing was thrown; ADD_FAILURE records the failure and lets the
      // remaining cases run.
      ADD_FAILURE() << c.text << " was read";
    } catch (const Error& e) {
      EXPECT_EQ(e.render(), c.error) << c.text;
    }
  }
}

}  // namespace
}  // namespace zelvane::json
