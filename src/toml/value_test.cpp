/*
 * Checks values by their TOML text: scalars made by the factories, keys, parsing, and edits of
 * arrays and inline tables. Most comparisons go through `to_toml`, so a misplaced space, comma or
 * comment fails a test just as a wrong value does. Refusals are checked as thrown `Error`s, and in
 * one case by the full message.
 */
#include "toml/value.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "base/error.h"

namespace zelvane::toml {
namespace {

TEST(Value, WritesScalarsAsTomlReadsThemBack) {
  struct Case {
    Value value;
    std::string_view text;
  };
  // Each row is checked in both directions, from value to text and from text back. Comparing text
  // also covers what `==` on doubles cannot: it tells -0.0 from 0.0 and lets `nan` match itself.
  const Case cases[] = {
      {Value::string("plain"), "\"plain\""},
      {Value::string("q\"b\\\n\t\x01\x7F é"), "\"q\\\"b\\\\\\n\\t\\u0001\\u007F é\""},
      {Value::integer(-42), "-42"},
      {Value::floating(1.0), "1.0"},
      {Value::floating(0.1), "0.1"},
      {Value::floating(-0.0), "-0.0"},
      {Value::floating(1e300), "1e300"},
      {Value::floating(std::numeric_limits<double>::infinity()), "inf"},
      {Value::floating(-std::numeric_limits<double>::infinity()), "-inf"},
      {Value::floating(std::nan("")), "nan"},
      {Value::boolean(false), "false"},
      {Value::date_time({.date = Date{2024, 2, 29}}), "2024-02-29"},
      {Value::date_time({.time = Time{7, 5, 0, 120000000}}), "07:05:00.12"},
      {Value::date_time({.date = Date{1979, 5, 27}, .time = Time{7, 32, 0}, .offset_minutes = -90}),
       "1979-05-27T07:32:00-01:30"},
      {Value::date_time({.date = Date{1979, 5, 27}, .time = Time{7, 32, 0}, .offset_minutes = 0}),
       "1979-05-27T07:32:00Z"},
      {Value::array({Value::integer(1), Value::string("a")}), "[1, \"a\"]"},
      {Value::array(), "[]"},
      {Value::inline_table(), "{}"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.value.to_toml(), c.text);
    const Value back = Value::parse(c.text);
    EXPECT_EQ(back.kind(), c.value.kind()) << c.text;
    EXPECT_EQ(back.to_toml(), c.text);
  }
  // The loop compares kinds and text only, so the decoded content of a string with escapes is
  // checked here.
  EXPECT_EQ(*Value::parse("\"q\\\"b\\\\\\n\\t\\u0001\\u007F é\"").as_string(),
            "q\"b\\\n\t\x01\x7F é");
}

// 2023 is not a leap year, so its February ends at 28, and hours end at 23. The last two cases
// fail earlier, when the kind is chosen: an offset needs a time as well, and no fields at all give
// no kind.
TEST(Value, RefusesDateTimesOutOfRange) {
  EXPECT_THROW(Value::date_time({.date = Date{2023, 2, 29}}), Error);
  EXPECT_THROW(Value::date_time({.time = Time{24, 0, 0}}), Error);
  EXPECT_THROW(Value::date_time({.date = Date{2023, 1, 1}, .offset_minutes = 0}), Error);
  EXPECT_THROW(Value::date_time({}), Error);
}

TEST(Value, KeysAreBareWhenTheyCanBe) {
  EXPECT_EQ(key_text("crate-type"), "crate-type");
  EXPECT_EQ(key_text("a_1"), "a_1");
  EXPECT_EQ(key_text(""), "\"\"");
  EXPECT_EQ(key_text("cfg(unix)"), "\"cfg(unix)\"");
  EXPECT_EQ(key_text("é"), "\"é\"");
  // The dot inside the second name forces quotes, else the path would read as three parts.
  const std::vector<std::string> names{"target", "a.b"};
  EXPECT_EQ(key_path_text(names), "target.\"a.b\"");
}

TEST(Value, ParseKeepsTheTextAndRefusesClashingKeys) {
  // Blanks and a line break around the value are accepted but are not part of its text, and the
  // hexadecimal form survives.
  const Value hex = Value::parse(" 0xff \n");
  EXPECT_EQ(*hex.as_integer(), 255);
  EXPECT_EQ(hex.to_toml(), "0xff");
  EXPECT_EQ(Value::parse("{ version = \"3\", features = [\"async\"] }").to_toml(),
            "{ version = \"3\", features = [\"async\"] }");
  try {
    // `x.y` already makes `x` a table, so the second `x`, at column 12, is the one reported.
    Value::parse("{ x.y = 1, x = 2 }");
    ADD_FAILURE() << "accepted";
  } catch (const Error& e) {
    EXPECT_EQ(e.render(),
              "TOML parse error at line 1, column 12: duplicate key `x` in an inline table");
  }
  // A second value after the first is refused, and so is text without one.
  EXPECT_THROW(Value::parse("1 2"), Error);
  EXPECT_THROW(Value::parse(""), Error);
}

TEST(Value, ArrayEditsFollowTheLayout) {
  struct Case {
    std::string_view before;
    void (*edit)(Value&);
    std::string_view after;
  };
  // These lambdas capture nothing, so they convert to the plain function pointer in `Case`.
  const auto push = [](Value& v) { v.push(Value::string("x")); };
  const auto insert_first = [](Value& v) { v.insert(0, Value::string("x")); };
  // Needs a non-empty array, since the size minus one would wrap around at zero.
  const auto erase_last = [](Value& v) { EXPECT_TRUE(v.erase(v.items().size() - 1)); };
  // The rows pair tight, spaced and one-per-line arrays with and without a trailing comma, a
  // comment and CRLF, since each takes its own path through the spacing rules.
  const Case cases[] = {
      {"[]", push, "[\"x\"]"},
      {"[ ]", push, "[ \"x\" ]"},
      {"[\"a\"]", push, "[\"a\", \"x\"]"},
      {"[ \"a\", \"b\" ]", push, "[ \"a\", \"b\", \"x\" ]"},
      {"[\"a\",\"b\"]", push, "[\"a\",\"b\",\"x\"]"},
      {"[\n  \"a\",\n  \"b\"\n]", push, "[\n  \"a\",\n  \"b\",\n  \"x\"\n]"},
      {"[\n  \"a\",\n  \"b\",\n]", push, "[\n  \"a\",\n  \"b\",\n  \"x\",\n]"},
      {"[\n  \"a\",\n  \"b\"  # last\n]", push, "[\n  \"a\",\n  \"b\",  # last\n  \"x\"\n]"},
      {"[\r\n  \"a\"\r\n]", push, "[\r\n  \"a\",\r\n  \"x\"\r\n]"},
      {"[\"staticlib\"]", insert_first, "[\"x\", \"staticlib\"]"},
      {"[\n  \"a\",\n]", insert_first, "[\n  \"x\",\n  \"a\",\n]"},
      {"[ 1, 2, 3 ]", erase_last, "[ 1, 2 ]"},
      {"[ 1 ]", erase_last, "[ ]"},
      {"[\n  1,\n  2,\n]", erase_last, "[\n  1,\n]"},
  };
  for (const Case& c : cases) {
    Value value = Value::parse(c.before);
    c.edit(value);
    EXPECT_EQ(value.to_toml(), c.after) << c.before;
  }
  // On a scalar, adding throws while erasing just reports that nothing was there.
  Value scalar = Value::integer(1);
  EXPECT_THROW(scalar.push(Value::integer(2)), Error);
  EXPECT_FALSE(scalar.erase(0));
}

TEST(Value, InlineTableEdits) {
  // The steps build on each other: each expected text starts from the table the step before left.
  Value table = Value::parse("{a=1, b.c = 2, d = 3}");
  // Only the value changes, so the tight `a=` stays.
  table.set("a", Value::integer(10));
  EXPECT_EQ(table.to_toml(), "{a=10, b.c = 2, d = 3}");
  table.set("b", Value::boolean(true));
  EXPECT_EQ(table.to_toml(), "{a=10, d = 3, b = true}") << "dotted keys below give way";
  EXPECT_TRUE(table.remove("a"));
  EXPECT_FALSE(table.remove("a"));
  EXPECT_EQ(table.to_toml(), "{d = 3, b = true}");
  EXPECT_EQ(*table.find("d")->as_integer(), 3);
  EXPECT_EQ(table.find("c"), nullptr);
  EXPECT_TRUE(table.remove("d"));
  EXPECT_TRUE(table.remove("b"));
  EXPECT_EQ(table.to_toml(), "{}");
  // An emptied table has no spacing left to follow, so the entry brings its own inside the braces.
  table.set("k", Value::string("v"));
  EXPECT_EQ(table.to_toml(), "{ k = \"v\" }");
}

TEST(Value, NestingStaysBounded) {
  Value value = Value::array();
  // The array starts at depth 1 and the loop wraps it 127 times, so `value` ends at exactly 128
  // levels, the deepest allowed.
  for (int depth = 1; depth < kMaxDepth; ++depth) {
    Value outer = Value::array();
    outer.push(std::move(value));
    value = std::move(outer);
  }
  Value too_deep = Value::array();
  // Passes a copy, so `value` can be used again for the inline table below.
  EXPECT_THROW(too_deep.push(value), Error);
  Value table = Value::inline_table();
  EXPECT_THROW(table.set("k", value), Error);
}

}  // namespace
}  // namespace zelvane::toml
