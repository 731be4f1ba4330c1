/*
 * Pins the JSON form of `At` from both sides: the exact text written, the object and array shapes
 * accepted, and the exact message for each malformed record. Most inputs go through `parse` and
 * `at_from_value`, and written values are compared as text, so member order counts as well as
 * content. Changing a row's place or required flag in the reader's tables shows up here.
 */
#include "diffing/at.h"

#include <gtest/gtest.h>

#include "json/read.h"
#include "json/write.h"
#include "support/error_text.h"

namespace zelvane::diffing {
namespace {

json::Value parse(std::string_view text) {
  return json::parse(text);
}

using testing::error_of;

TEST(At, WritesOnlyThePresentMembersInOrder) {
  // With just the two required members set, no key may appear for the other nine.
  At at{.channel = "return", .kind = "value"};
  EXPECT_EQ(json::to_string(at_to_value(at)), R"({"channel":"return","kind":"value"})");

  // Sets all eleven members, so the expected text below fixes the complete order, nested objects
  // included.
  at = At{.channel = "return",
          .path = "$.name",
          .kind = "value",
          .line = 1,
          .column = 3,
          .offset = Offset{2, 2},
          .expected_type = "string",
          .actual_type = "string",
          .expected_len = 5,
          .actual_len = 5,
          .context = Context{"ab⟨c⟩de", "ab⟨x⟩de"}};
  const std::string text = json::to_string(at_to_value(at));
  EXPECT_EQ(
      text,
      R"({"channel":"return","path":"$.name","kind":"value","line":1,"column":3,)"
      R"("offset":{"char":2,"byte":2},"expected_type":"string","actual_type":"string",)"
      R"("expected_len":5,"actual_len":5,"context":{"expected":"ab⟨c⟩de","actual":"ab⟨x⟩de"}})");
  // Reading the text back must give an equal value, which ties the reader's member names to the
  // writer's.
  EXPECT_EQ(at_from_value(parse(text)), at);
}

TEST(At, ReadsObjectsLenientlyAndArraysInMemberOrder) {
  const At bare{.channel = "return", .kind = "value"};
  // Another order, a null optional member and an unknown member holding an array.
  const At read =
      at_from_value(parse(R"({"other":[1,2],"kind":"value","path":null,"channel":"return"})"));
  EXPECT_EQ(read, bare);
  // The null `path` and the unknown `other` leave no trace when the value is written again.
  EXPECT_EQ(json::to_string(at_to_value(read)), R"({"channel":"return","kind":"value"})");

  // An array may stop after its last needed value, but `path` needs a null placeholder here to
  // keep `kind` at index 2.
  EXPECT_EQ(at_from_value(parse(R"(["return", null, "value"])")), bare);
  // The nulls at indexes 3 to 5 stand for `line`, `column` and `offset`; the types then fall at 6
  // and 7, the lengths at 8 and 9, and `context` at 10.
  EXPECT_EQ(at_from_value(parse(R"(["call 1", "$", "length", null, null, null, "array", "array",
                                    2, 3, null])")),
            (At{.channel = "call 1",
                .path = "$",
                .kind = "length",
                .expected_type = "array",
                .actual_type = "array",
                .expected_len = 2,
                .actual_len = 3}));
  // A nested member may use the array form too: index 5 holds `[4, 5]`, read as char 4 and byte 5.
  EXPECT_EQ(at_from_value(parse(R"(["stdout", "$", "value", 2, 1, [4, 5]])")).offset,
            (Offset{4, 5}));
}

TEST(At, RefusesMalformedRecordsWithTheReadersMessages) {
  struct Case {
    std::string_view json;
    std::string_view error;
  };
  // For arrays that are too short, the length reported is the index of the first required member
  // not found, not the array's size. `["return"]` has one value, yet the message says 2, because
  // `path` at index 1 may be missing and `kind` at index 2 may not. For arrays that are too long
  // it is the real size, such as 12.
  const Case cases[] = {
      {R"({"channel":"return"})", "missing field `kind`"},
      {R"({"kind":"value"})", "missing field `channel`"},
      {R"([])", "invalid length 0, expected struct At with 11 elements"},
      {R"(["return"])", "invalid length 2, expected struct At with 11 elements"},
      {R"(["return",null,"value",null,null,null,null,null,null,null,null,null])",
       "invalid length 12, expected fewer elements in array"},
      {R"("return")", R"(invalid type: string "return", expected struct At)"},
      {R"({"channel":"return","kind":"value","line":-1})",
       "invalid value: integer `-1`, expected u64"},
      {R"({"channel":"return","kind":"value","line":1.0})",
       "invalid type: floating point `1.0`, expected u64"},
      {R"({"channel":1,"kind":"value"})", "invalid type: integer `1`, expected a string"},
      {R"({"channel":"c","kind":"k","offset":{"char":3}})", "missing field `byte`"},
      {R"({"channel":"c","kind":"k","offset":[3]})",
       "invalid length 1, expected struct Offset with 2 elements"},
      {R"({"channel":"c","kind":"k","offset":[3,4,5]})",
       "invalid length 3, expected fewer elements in array"},
      {R"({"channel":"c","kind":"k","offset":"3"})",
       R"(invalid type: string "3", expected struct Offset)"},
      {R"({"channel":"c","kind":"k","context":{"actual":"x"}})", "missing field `expected`"},
      {R"({"channel":"c","kind":"k","context":["x"]})",
       "invalid length 1, expected struct Context with 2 elements"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(error_of([&] { at_from_value(parse(c.json)); }), c.error) << c.json;
  // A line given as null reads as absent.
  EXPECT_FALSE(at_from_value(parse(R"({"channel":"c","kind":"k","line":null})")).line);
}

}  // namespace
}  // namespace zelvane::diffing
