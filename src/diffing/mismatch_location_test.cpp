/*
 * Checks the positions that first_mismatch and its helpers give, mostly by writing the whole At as
 * compact JSON and comparing text, so that key order and left-out fields count as much as the
 * values. The tests on whole results run from parsed JSON through first_mismatch and at_to_value.
 * The later tests call the value, text, snippet and path functions directly, where offsets and
 * window edges can be worked out by hand. No state is shared between the tests.
 */
#include "diffing/mismatch_location.h"

#include <gtest/gtest.h>

#include "json/read.h"
#include "json/write.h"

namespace zelvane::diffing {
namespace {

json::Value parse(std::string_view text) {
  // The qualification matters: a plain parse(text) would find this helper again and recurse
  // without end.
  return json::parse(text);
}

// The At of two results, written as compact JSON.
std::string located(std::string_view expected, std::string_view actual) {
  return json::to_string(at_to_value(first_mismatch(parse(expected), parse(actual))));
}

// Each row is a pair of results and the full position expected for them. Together the rows fix
// which fields go with which kind: a missing key has only the expected type, an extra key only the
// actual type, a length both lengths, and a value that differs a context as well.
TEST(FirstMismatch, PlacesTheDifferenceByChannelPathAndKind) {
  struct Case {
    std::string_view expected;
    std::string_view actual;
    std::string_view at;
  };
  // A string that differs also gets line, column, offset and lengths, while numbers and booleans
  // get only types and context. Arrays whose shared elements agree, such as [1,2] and [1,2,3], are
  // placed at the array's own path, not at the surplus element. The last rows hold pairs with no
  // plain difference, which still yield a channel and kind "value".
  const Case cases[] = {
      {R"({"ok":1})", R"({"ok":2})",
       R"({"channel":"return","path":"$","kind":"value","expected_type":"number",)"
       R"("actual_type":"number","context":{"expected":"1","actual":"2"}})"},
      {R"({"ok":true})", R"({"ok":false})",
       R"({"channel":"return","path":"$","kind":"value","expected_type":"boolean",)"
       R"("actual_type":"boolean","context":{"expected":"true","actual":"false"}})"},
      // An integer and a float are different values even when they are the same number.
      {R"({"ok":1})", R"({"ok":1.0})",
       R"({"channel":"return","path":"$","kind":"value","expected_type":"number",)"
       R"("actual_type":"number","context":{"expected":"1","actual":"1.0"}})"},
      {R"({"ok":{"a":1,"b":2}})", R"({"ok":{"b":2}})",
       R"({"channel":"return","path":"$.a","kind":"missing key","expected_type":"number"})"},
      {R"({"ok":{"b":2}})", R"({"ok":{"b":2,"c":[]}})",
       R"({"channel":"return","path":"$.c","kind":"extra key","actual_type":"array"})"},
      {R"({"ok":[1,2]})", R"({"ok":[1,2,3]})",
       R"({"channel":"return","path":"$","kind":"length","expected_type":"array",)"
       R"("actual_type":"array","expected_len":2,"actual_len":3})"},
      {R"({"ok":[{"n":"a"},{"n":1}]})", R"({"ok":[{"n":"a"},{"n":null}]})",
       R"({"channel":"return","path":"$[1].n","kind":"type","expected_type":"number",)"
       R"("actual_type":"null"})"},
      {R"({"ok":{"my key":"x"}})", R"({"ok":{"my key":"y"}})",
       R"({"channel":"return","path":"$[\"my key\"]","kind":"value","line":1,"column":1,)"
       R"("offset":{"char":0,"byte":0},"expected_type":"string","actual_type":"string",)"
       R"("expected_len":1,"actual_len":1,"context":{"expected":"⟨x⟩","actual":"⟨y⟩"}})"},
      {R"({"ok":1})", R"({"error":"boom"})",
       R"({"channel":"return vs throw","kind":"type","expected_type":"return",)"
       R"("actual_type":"throw"})"},
      {R"({"error":"boom"})", R"({"ok":1})",
       R"({"channel":"return vs throw","kind":"type","expected_type":"throw",)"
       R"("actual_type":"return"})"},
      // The side channels are compared before the two errors.
      {R"({"error":"a"})", R"({"error":"b","stdout":"hi"})",
       R"({"channel":"stdout","path":"$","kind":"type","expected_type":"null",)"
       R"("actual_type":"string"})"},
      {R"({"ok":1,"args_after":[[1]]})", R"({"ok":1,"args_after":[[2]]})",
       R"({"channel":"arguments after the call","path":"$[0][0]","kind":"value",)"
       R"("expected_type":"number","actual_type":"number","context":{"expected":"1","actual":"2"}})"},
      {R"({"ok":1,"kwargs_after":{"k":1}})", R"({"ok":1,"kwargs_after":{"k":1},"output":"x"})",
       R"({"channel":"output","path":"$","kind":"type","expected_type":"null",)"
       R"("actual_type":"string"})"},
      {R"({"error":{"class":"E","message":"a"}})", R"({"error":{"class":"F","message":"a"}})",
       R"({"channel":"throw","path":"$.class","kind":"value","line":1,"column":1,)"
       R"("offset":{"char":0,"byte":0},"expected_type":"string","actual_type":"string",)"
       R"("expected_len":1,"actual_len":1,"context":{"expected":"⟨E⟩","actual":"⟨F⟩"}})"},
      {R"({"ok":1})", R"({"missing":true})", R"({"channel":"return","kind":"no response"})"},
      {R"({"ok":1})", R"({})",
       R"({"channel":"return","path":"$.ok","kind":"missing key","expected_type":"number"})"},
      // A value that only the wildcard explains: the case still gets a position.
      {R"({"ok":"id-[..]-end"})", R"({"ok":"id-42-end"})",
       R"({"channel":"return","path":"$","kind":"value"})"},
      {R"({"ok":2,"stdout":"x"})", R"({"ok":2,"stdout":"x"})",
       R"({"channel":"return","path":"$","kind":"value"})"},
      {R"({"error":"e"})", R"({"error":"e"})", R"({"channel":"throw","path":"$","kind":"value"})"},
  };
  // The streamed pair names the failing row, because EXPECT_EQ lets the loop go on to the rows
  // after it.
  for (const Case& c : cases)
    EXPECT_EQ(located(c.expected, c.actual), c.at) << c.expected << " vs " << c.actual;
}

// Results given as arrays are compared call by call, and the channel becomes "call N" with N
// counted from zero.
TEST(FirstMismatch, AClassCaseNamesTheFirstDifferingCall) {
  // A call whose values differ comes before two calls that threw different errors.
  EXPECT_EQ(
      first_mismatch(parse(R"([{"error":"x"},{"ok":1}])"), parse(R"([{"error":"y"},{"ok":2}])"))
          .channel,
      "call 1");
  // Here the second calls agree, so no returned value differs and the differing errors of call 0
  // are named after all.
  EXPECT_EQ(
      first_mismatch(parse(R"([{"error":"x"},{"ok":1}])"), parse(R"([{"error":"y"},{"ok":1}])"))
          .channel,
      "call 0");
  // When one list is the beginning of the other, the call named is the first without a partner:
  // one expected call against two gives "call 1".
  EXPECT_EQ(located(R"([{"ok":1}])", R"([{"ok":1},{"ok":2}])"),
            R"({"channel":"call 1","kind":"length","expected_len":1,"actual_len":2})");
  // Equal lists still give a position. No call differs, so the number is the count of calls, 2,
  // and the two lengths are the same.
  EXPECT_EQ(located(R"([{"ok":1},{"ok":2}])", R"([{"ok":1},{"ok":2}])"),
            R"({"channel":"call 2","kind":"length","expected_len":2,"actual_len":2})");
}

TEST(LocateValueDifference, WildcardsAgreeWithWhatTheyMatch) {
  EXPECT_FALSE(locate_value_difference(parse(R"("id-[..]-end")"), parse(R"("id-42-end")"), "$"));
  // Inside an array the strings agree, yet the arrays are not equal: the array is named.
  const auto inside =
      locate_value_difference(parse(R"({"a":[1,"t[..]"]})"), parse(R"({"a":[1,"tx"]})"), "$");
  // Stops the test here if nothing was found, since the next check dereferences the optional.
  ASSERT_TRUE(inside);
  // An array that differs only as a whole gets its path and both types but no context and no
  // lengths.
  EXPECT_EQ(json::to_string(at_to_value(*inside)),
            R"({"channel":"","path":"$.a","kind":"value","expected_type":"array",)"
            R"("actual_type":"array"})");
  // The wildcard needs "-end" and the actual text closes with "-fin", so the strings differ. The
  // offset is where the raw characters part: "id-" agrees, then "[" stands against "4", which
  // gives 3. The part that "[..]" could cover is not skipped.
  const auto at = locate_value_difference(parse(R"("id-[..]-end")"), parse(R"("id-42-fin")"), "$");
  ASSERT_TRUE(at);
  EXPECT_EQ(at->kind, "value");
  EXPECT_EQ(at->offset, (Offset{3, 3}));
}

TEST(LocateTextDifference, MeasuresInTheExpectedText) {
  // The expected text is the beginning of the actual one, so the point is the end of "abc": offset
  // 3 counted from zero, column 4 counted from one.
  At at = locate_text_difference("value", "abc", "abcd");
  EXPECT_EQ(at.line, 1U);
  EXPECT_EQ(at.column, 4U);
  EXPECT_EQ(at.offset, (Offset{3, 3}));
  EXPECT_EQ(at.expected_len, 3U);
  EXPECT_EQ(at.actual_len, 4U);
  // Nothing stands between the marks on the side that has ended, while the longer side shows its
  // next character.
  EXPECT_EQ(at.context, (Context{"abc⟨⟩", "abc⟨d⟩"}));
  // Two texts alone cannot tell the channel, the path or the types, so these stay unset.
  EXPECT_EQ(at.channel, "");
  EXPECT_FALSE(at.path);
  EXPECT_FALSE(at.expected_type);

  // A two-byte character, a line feed and one letter agree.
  at = locate_text_difference("text", "é\nab", "é\nax");
  EXPECT_EQ(at.kind, "text");
  // "é", the line feed and "a" are three characters but four bytes, as "é" takes two in UTF-8.
  EXPECT_EQ(at.offset, (Offset{3, 4}));
  EXPECT_EQ(at.line, 2U);
  EXPECT_EQ(at.column, 2U);

  at = locate_text_difference("value", "héllo\nworld", "héllo\nwurld");
  EXPECT_EQ(at.offset, (Offset{7, 8}));
  EXPECT_EQ(at.line, 2U);
  EXPECT_EQ(at.column, 2U);

  // The actual text ends first: the point is its end.
  at = locate_text_difference("value", "abcd", "ab");
  EXPECT_EQ(at.offset, (Offset{2, 2}));
  EXPECT_EQ(at.context, (Context{"ab⟨c⟩d", "ab⟨⟩"}));
  // A carriage return is an ordinary character.
  at = locate_text_difference("value", "a\r\nb", "a\r\nc");
  EXPECT_EQ(at.line, 2U);
  EXPECT_EQ(at.column, 1U);
}

TEST(ContextSnippet, CutsSixteenCharactersEachSide) {
  // Forty different characters, so that a window off by one shows at once in the expected text.
  const std::string forty = "0123456789abcdefghijklmnopqrstuvwxyzABCD";
  EXPECT_EQ(context_snippet(forty, 20), "…456789abcdefghij⟨k⟩lmnopqrstuvwxyzA…");
  // Index 16 is the last with its whole beginning in the window. At 17 one character, "0", is cut
  // off and the leading "…" appears.
  EXPECT_EQ(context_snippet(forty, 16), "0123456789abcdef⟨g⟩hijklmnopqrstuvw…");
  EXPECT_EQ(context_snippet(forty, 17), "…123456789abcdefg⟨h⟩ijklmnopqrstuvwx…");
  EXPECT_EQ(context_snippet(forty, 0), "⟨0⟩123456789abcdefg…");
  // "q" stands at index 19, so "XYZ" is cut in front, while only nine characters follow and no "…"
  // closes the window.
  EXPECT_EQ(context_snippet("XYZabcdefghijklmnopqrstuvwxyz", 19), "…abcdefghijklmnop⟨q⟩rstuvwxyz");
  // An index equal to the length is allowed and leaves the marks empty.
  EXPECT_EQ(context_snippet("ab", 2), "ab⟨⟩");
  EXPECT_EQ(context_snippet("", 0), "⟨⟩");
  // Characters, not bytes; a line feed is kept as it is.
  EXPECT_EQ(context_snippet("ééé\nx", 4), "ééé\n⟨x⟩");
}

TEST(ChildPath, DotsForPlainNamesAndQuotedBracketsForTheRest) {
  struct Case {
    std::string_view key;
    std::string_view path;
  };
  // The quoted rows each break one condition for the dotted form: a leading digit, an empty key, a
  // space, a hyphen, a quote. The quote also shows that the key is escaped as in JSON.
  const Case cases[] = {
      {"name", "$.name"},     {"_x", "$._x"},         {"$ref", "$.$ref"}, {"é", "$.é"},
      {"a1", "$.a1"},         {"1st", R"($["1st"])"}, {"", R"($[""])"},   {"a b", R"($["a b"])"},
      {"a-b", R"($["a-b"])"}, {"q\"", R"($["q\""])"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(child_path("$", c.key), c.path) << c.key;
  // An object key "0" keeps its quotes, which tells it apart from an array index such as the [2]
  // before it.
  EXPECT_EQ(child_path("$.rows[2]", "0"), R"($.rows[2]["0"])");
}

TEST(CaseMismatchAt, AddsAPositionOnlyWhereOneIsMissing) {
  std::vector<json::Value> mismatches = {
      parse(R"({"fn":"f","args":[1],"expected":{"ok":1},"actual":{"ok":2}})"),
      parse(
          R"({"fn":"g","expected":{"ok":1},"actual":{"ok":2},"at":{"channel":"kept","kind":"k"}})"),
      parse(R"("not an object")"),
      parse(R"({"fn":"h"})"),
  };
  // Changes the vector in place; the four entries are a mismatch without "at", one with it, a
  // string, and an object without either side.
  case_mismatch_at(mismatches);
  EXPECT_EQ(
      json::to_string(mismatches[0]),
      R"({"fn":"f","args":[1],"expected":{"ok":1},"actual":{"ok":2},"at":{"channel":"return",)"
      R"("path":"$","kind":"value","expected_type":"number","actual_type":"number",)"
      R"("context":{"expected":"1","actual":"2"}}})");
  // The "at" already there wins, although comparing the two sides would have given the channel
  // "return".
  EXPECT_EQ(json::to_string(mismatches[1]["at"]), R"({"channel":"kept","kind":"k"})");
  EXPECT_EQ(json::to_string(mismatches[2]), R"("not an object")");
  // Both sides missing read as null: no usable result, compared whole.
  EXPECT_EQ(json::to_string(mismatches[3]["at"]),
            R"({"channel":"return","path":"$","kind":"value"})");
}

TEST(AtWithKind, HasOnlyTheKind) {
  // The channel is written even when empty, while the optional fields vanish when unset.
  EXPECT_EQ(json::to_string(at_to_value(at_with_kind("binary"))),
            R"({"channel":"","kind":"binary"})");
}

}  // namespace
}  // namespace zelvane::diffing
