/*
 * Pins down the exact JSON text of the value coding and checks that readers refuse malformed
 * payloads. Most tests code a native value, compare its compact text with a literal, and where a
 * reader exists turn it back. The comparison tests start from parsed JSON instead, because there
 * the order of keys and the spelling of numbers matter. The last test builds a very deep value to
 * show that sorting keys does not depend on the call stack.
 */
#include "harness/common/value_coding.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "base/error.h"
#include "json/read.h"
#include "json/write.h"

namespace zelvane::harness {
namespace {

std::string text(const json::Value& value) {
  return json::to_string(value);
}

TEST(ValueCoding, FloatsJsonCannotHoldBecomeNumMarkersAndReadBack) {
  // The table holds the four floats that need a marker and two that do not; positive zero sits
  // beside negative zero to show that only the latter is marked.
  constexpr double kInf = std::numeric_limits<double>::infinity();
  const struct {
    double x;
    std::string_view want;
  } cases[] = {
      {std::nan(""), R"({"$num":"NaN"})"},
      {kInf, R"({"$num":"Infinity"})"},
      {-kInf, R"({"$num":"-Infinity"})"},
      {-0.0, R"({"$num":"-0"})"},
      {0.0, "0.0"},
      {1.5, "1.5"},
  };
  for (const auto& c : cases) {
    const json::Value coded = code_float(c.x);
    EXPECT_EQ(text(coded), c.want);
    const std::optional<double> back = coded_float(coded);
    ASSERT_TRUE(back.has_value()) << c.want;
    // NaN is unequal to itself, so it needs its own check.
    if (std::isnan(c.x)) {
      EXPECT_TRUE(std::isnan(*back));
    } else {
      EXPECT_EQ(*back, c.x);
      // -0.0 == 0.0 holds, so the comparison above would miss a lost sign.
      EXPECT_EQ(std::signbit(*back), std::signbit(c.x)) << c.want;
    }
  }
  EXPECT_FALSE(num_marker_value("nan").has_value());
  EXPECT_FALSE(coded_float(json::parse(R"({"$num":"x"})")).has_value());
  // A second key means that the object is no longer a `$num` marker, even though its text is a
  // valid one.
  EXPECT_FALSE(coded_float(json::parse(R"({"$num":"NaN","more":1})")).has_value());
}

TEST(ValueCoding, IntegersBeyondTwoPow53BecomeIntMarkers) {
  // Each sign is tried at 2^53, the last value kept as a number, and one past it. The 30-digit
  // case would not fit a 64-bit integer and must be sorted out by its length.
  const struct {
    std::string_view decimal;
    std::string_view want;
  } cases[] = {
      {"9007199254740992", "9007199254740992"},
      {"9007199254740993", R"({"$int":"9007199254740993"})"},
      {"-9007199254740992", "-9007199254740992"},
      {"-9007199254740993", R"({"$int":"-9007199254740993"})"},
      {"123456789012345678901234567890", R"({"$int":"123456789012345678901234567890"})"},
      {"0", "0"},
      {"-0", "0"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(text(code_integer_text(c.decimal)), c.want) << c.decimal;
  // "-" has a sign without digits, and a leading "+" is not part of the accepted form.
  for (const std::string_view bad : {"", "-", "1.5", "+3", "12a"})
    EXPECT_THROW(code_integer_text(bad), Error) << bad;
}

TEST(ValueCoding, StringsThatAreNotWellFormedTravelAsCodeUnits) {
  // The emoji takes two code units that form a valid pair, so the string stays plain text.
  EXPECT_EQ(text(code_utf16(u"a\U0001F600b")), "\"a\U0001F600b\"");
  // 55357 is 0xD83D, a high surrogate. With nothing after it, the coder must not look past the end
  // of the string.
  EXPECT_EQ(text(code_utf16(std::u16string(1, char16_t{55357}))), R"({"$utf16":[55357]})");
  // A low surrogate first, then a high one: both lone, the whole string is coded.
  EXPECT_EQ(text(code_utf16(u"x\xDC00\xD800")), R"({"$utf16":[120,56320,55296]})");

  EXPECT_EQ(utf16_payload(json::parse("[55357, 0, 65535]")), (std::u16string{55357, 0, 65535}));
  // Just above the range, negative, and three wrong types: `true` and 1.0 must not pass as the
  // integer 1.
  for (const std::string_view bad : {"[65536]", "[-1]", "[true]", "[1.0]", "\"a\""})
    EXPECT_FALSE(utf16_payload(json::parse(bad)).has_value()) << bad;
}

TEST(ValueCoding, BytesAndPaths) {
  // The explicit length keeps the leading zero byte, at which a plain literal would end.
  EXPECT_EQ(text(code_bytes(std::string_view("\0\x01\xff", 3))), R"({"$bytes":[0,1,255]})");
  EXPECT_EQ(bytes_payload(json::parse("[104,105]")), "hi");
  EXPECT_FALSE(bytes_payload(json::parse("[256]")).has_value());
  EXPECT_FALSE(bytes_payload(json::parse("[false]")).has_value());

  EXPECT_EQ(text(code_byte_string("h\u00e9")), "\"h\u00e9\"");
  // One invalid byte turns the whole string into numbers, the valid "a" included.
  EXPECT_EQ(text(code_byte_string("a\xff")), R"({"$bytes":[97,255]})");
  EXPECT_EQ(text(code_path("src/a.py")), R"({"$path":"src/a.py"})");
  // The path marker stays on the outside, with the bytes marker nested as its payload.
  EXPECT_EQ(text(code_path("a\xfe")), R"({"$path":{"$bytes":[97,254]}})");
}

TEST(ValueCoding, PlainObjectsThatLookLikeMarkersAreEscaped) {
  const json::Value marker_like = json::parse(R"({"$num":"x"})");
  const json::Value escaped =
      escape_plain_object(marker_like.as_object(), js_driver_marker_names());
  EXPECT_EQ(text(escaped), R"({"$object":{"$num":"x"}})");
  // Unwrapping gives back the object as it was before escaping.
  EXPECT_EQ(unescape_plain_object(escaped), marker_like);

  // `$typed` is a marker of the driver but not of the wrapper transport.
  const json::Value typed = json::parse(R"({"$typed":1})");
  EXPECT_EQ(text(escape_plain_object(typed.as_object(), js_driver_marker_names())),
            R"({"$object":{"$typed":1}})");
  EXPECT_EQ(text(escape_plain_object(typed.as_object(), js_transport_marker_names())),
            R"({"$typed":1})");
  // Two keys, or a key no reader knows, never read as a marker.
  const json::Value two = json::parse(R"({"$num":"x","b":1})");
  EXPECT_EQ(escape_plain_object(two.as_object(), js_driver_marker_names()), two);
  // The payload is a string, so this is a marker for something else and not an escaped plain
  // object.
  EXPECT_EQ(unescape_plain_object(json::parse(R"({"$object":"java.io.File"})")),
            json::parse(R"({"$object":"java.io.File"})"));
}

TEST(ValueCoding, MarkerNames) {
  // The third case puts "value" before "$object" to show that key order is ignored.
  // {"$num":"NaN","x":1} fails because `$num` has no two-key form.
  const struct {
    std::string_view json;
    std::optional<std::string_view> want;
  } cases[] = {
      {R"({"$undefined":true})", "$undefined"},
      {R"({"$object":"Point","attrs":{"x":1}})", "$object"},
      {R"({"value":{},"$object":"Foo"})", "$object"},
      {R"j({"$repr":"Foo","text":"Foo()"})j", "$repr"},
      {R"({"$unencodable":"Foo","seq":3})", "$unencodable"},
      {R"({"$nope":1})", std::nullopt},
      {R"({"$num":"NaN","x":1})", std::nullopt},
      {R"({"a":1})", std::nullopt},
      {R"([1])", std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(marker_name(json::parse(c.json)), c.want) << c.json;
  EXPECT_EQ(js_driver_marker_names().size(), 11U);
  EXPECT_EQ(js_transport_marker_names().size(), 10U);
}

TEST(ValueCoding, SetsAreSortedByTheJsonTextOfTheirElements) {
  EXPECT_EQ(text(code_sorted_set({"b", "a"})), R"({"$set":["a","b"]})");
  // Texts sort, not values: the string "10" sorts before 2 because '"' precedes '2'.
  EXPECT_EQ(text(code_sorted_set({2, "10", 10})), R"({"$set":["10",10,2]})");
}

TEST(ValueCoding, ComparisonByCanonicalText) {
  const json::Value a = json::parse(R"({"b":[{"y":1,"x":2}],"a":{"$num":"-0"}})");
  const json::Value b = json::parse(R"({"a":{"$num":"-0"},"b":[{"x":2,"y":1}]})");
  // The two values differ only in the order of their keys, at the top level and inside the array.
  EXPECT_FALSE(coded_equal(a, b, false));
  EXPECT_TRUE(coded_equal(a, b, true));
  EXPECT_EQ(canonical_text(a, true), R"({"a":{"$num":"-0"},"b":[{"x":2,"y":1}]})");
  // Sorting the value first and writing it afterwards must give the same text as sorting during
  // writing.
  EXPECT_EQ(text(sort_keys(a)), canonical_text(a, true));

  // The marker for negative zero is an object, so it never equals the number 0.
  EXPECT_FALSE(coded_equal(json::parse(R"({"$num":"-0"})"), json::parse("0"), true));
  EXPECT_FALSE(coded_equal(json::parse("1"), json::parse("1.0"), true));
  // Ignoring key order does not extend to arrays: a set compares in the order it was written.
  EXPECT_FALSE(
      coded_equal(json::parse(R"({"$set":[1,2]})"), json::parse(R"({"$set":[2,1]})"), true));
  // Empty containers take the same path as scalars and must still be separated by commas.
  EXPECT_EQ(canonical_text(json::parse("[[],{},\"s\",null]"), true), "[[],{},\"s\",null]");
}

TEST(ValueCoding, DeepValuesAreSortedWithoutRecursion) {
  // Deeper than the reader allows, built in code.
  json::Value deep = json::Object{{"b", 1}, {"a", 2}};
  // Moving the value into a new array at each step nests it 5000 levels deep without copying it.
  for (int i = 0; i < 5000; ++i) {
    json::Array wrapper;
    wrapper.push_back(std::move(deep));
    deep = std::move(wrapper);
  }
  const std::string sorted = canonical_text(deep, true);
  EXPECT_NE(sorted.find(R"({"a":2,"b":1})"), std::string::npos);
  // {"a":2,"b":1} is 13 characters long, and each of the 5000 arrays adds two brackets, which
  // makes 10013.
  EXPECT_EQ(sorted.size(), 13 + 2 * 5000U);
  // Tear the value down from the outside so that destroying it does not recurse either.
  while (deep.is_array()) {
    // The child is moved out to a local first, so that `deep` is not assigned from a part of
    // itself.
    json::Value inner = std::move(deep.as_array()[0]);
    deep = std::move(inner);
  }
}

}  // namespace
}  // namespace zelvane::harness
