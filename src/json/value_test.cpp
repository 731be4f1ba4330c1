/*
 * Exercises the value type through construction, comparison, mutation, typed access and error
 * text. Expected values come both from C++ literals and from parsed text, so several checks also
 * cover integers that are stored in different kinds. Member order is checked through `to_string`
 * or by iterating, because object equality ignores it. Error checks go through one helper that
 * turns a thrown Error into its message.
 */
#include "json/value.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>

#include "base/error.h"
#include "json/read.h"
#include "json/write.h"

namespace zelvane::json {
namespace {

constexpr auto kU64Max = std::numeric_limits<std::uint64_t>::max();
constexpr auto kI64Min = std::numeric_limits<std::int64_t>::min();

// The message of the Error that `op` throws.
template <typename Op>
std::string error_of(Op&& op) {
  try {
    op();
  } catch (const Error& e) {
    return e.render();
  }
  // Returned when `op` throws nothing, so the caller's comparison with the expected message fails
  // and shows why. Exceptions of other types are not caught here.
  return "(no error)";
}

TEST(JsonValue, KindsFromConstruction) {
  EXPECT_EQ(Value().kind(), Kind::Null);
  EXPECT_EQ(Value(nullptr).kind(), Kind::Null);
  EXPECT_EQ(Value(true).kind(), Kind::Bool);
  EXPECT_EQ(Value(-3).kind(), Kind::Int);
  // The signedness of the C++ type picks the kind, not the sign of the number: a signed 3 is an
  // Int, while `3u` below is a UInt.
  EXPECT_EQ(Value(std::int64_t{3}).kind(), Kind::Int);
  EXPECT_EQ(Value(3u).kind(), Kind::UInt);
  EXPECT_EQ(Value(std::size_t{3}).kind(), Kind::UInt);
  EXPECT_EQ(Value(1.5).kind(), Kind::Float);
  EXPECT_EQ(Value(1.5f).kind(), Kind::Float);
  EXPECT_EQ(Value("text").kind(), Kind::String);
  EXPECT_EQ(Value(std::string_view("text")).kind(), Kind::String);
  EXPECT_EQ(Value(std::string("text")).kind(), Kind::String);
  EXPECT_EQ(Value(Array{1, "a"}).kind(), Kind::Array);
  EXPECT_EQ(Value(Object{{"a", 1}}).kind(), Kind::Object);
  // JSON holds no NaN or infinity: such floats are null, as in the Rust JSON library.
  EXPECT_TRUE(Value(std::nan("")).is_null());
  EXPECT_TRUE(Value(-std::numeric_limits<double>::infinity()).is_null());
}

TEST(JsonValue, IntegersCompareByValueFloatsNeverEqualIntegers) {
  EXPECT_EQ(Value(1), Value(1u));
  EXPECT_EQ(Value(0), Value(std::uint64_t{0}));
  // The parsed 5 is a UInt and the literal 5 an Int, so this comparison crosses the two kinds.
  EXPECT_EQ(parse("5"), Value(5));
  // -1 converted to uint64_t equals kU64Max, so this check fails if the comparison loses its test
  // for negative numbers.
  EXPECT_NE(Value(-1), Value(kU64Max));
  EXPECT_NE(Value(1), Value(1.0));
  EXPECT_NE(parse("1"), parse("1.0"));
  // Floats compare with the double `==`, which holds for the two zeros although their signs
  // differ.
  EXPECT_EQ(Value(0.0), Value(-0.0));
  EXPECT_NE(Value("1"), Value(1));
  EXPECT_NE(Value(), Value(false));
  EXPECT_EQ(Value(Array{1, 2}), parse("[1,2]"));
  EXPECT_NE(Value(Array{1, 2}), parse("[2,1]"));
  EXPECT_NE(Value(Array{1}), parse("[1,1]"));
}

TEST(JsonValue, ObjectsCompareWithoutRegardToKeyOrder) {
  // The first keys already differ, so there is no shared prefix and both members are matched by
  // the linear scan.
  EXPECT_EQ(parse(R"({"a":1,"b":[2]})"), parse(R"({"b":[2],"a":1})"));
  EXPECT_NE(parse(R"({"a":1,"b":2})"), parse(R"({"b":2,"a":2})"));
  // `a` matches as a shared prefix; then `b` is searched for in the other object and not found.
  EXPECT_NE(parse(R"({"a":1,"b":2})"), parse(R"({"a":1,"c":2})"));
  EXPECT_NE(parse(R"({"a":1})"), parse(R"({"a":1,"b":2})"));
  // Large objects in different orders.
  Object forward;
  Object backward;
  // The two orders start with k0 and k99, so no prefix is shared and all 100 members remain. That
  // is above the limit of 32, so the comparison uses the hash map.
  for (int i = 0; i < 100; ++i)
    forward[fmt::format("k{}", i)] = i;
  for (int i = 99; i >= 0; --i)
    backward[fmt::format("k{}", i)] = i;
  EXPECT_EQ(forward, backward);
  // The key exists, so its value changes from 50 to 51 in place. Sizes and keys still match, and
  // only the value comparison can tell the objects apart.
  backward["k50"] = 51;
  EXPECT_NE(forward, backward);
}

TEST(JsonValue, ObjectKeepsInsertionOrder) {
  Object object{{"schema", "zelvane/map@1"}, {"count", 3}, {"schema", "again"}};
  EXPECT_EQ(to_string(object), R"({"schema":"again","count":3})");
  object["z"] = true;
  object.insert_or_assign("a", 1);
  object.insert_or_assign("count", 4);
  EXPECT_EQ(to_string(object), R"({"schema":"again","count":4,"z":true,"a":1})");
  EXPECT_TRUE(object.erase("count"));
  EXPECT_FALSE(object.erase("count"));
  EXPECT_EQ(to_string(object), R"({"schema":"again","z":true,"a":1})");
  EXPECT_EQ(object.size(), 3u);
  EXPECT_TRUE(object.contains("z"));
  EXPECT_EQ(object.find("nope"), nullptr);
  EXPECT_EQ(object.at("a"), Value(1));
  EXPECT_EQ(error_of([&] { (void)object.at("nope"); }), "missing field `nope`");
  // The keys joined in iteration order: "schema", "z" and "a" give "schemaza".
  std::string keys;
  for (const auto& [key, value] : object)
    keys += key;
  EXPECT_EQ(keys, "schemaza");
}

TEST(JsonValue, InitializerListsMoveTheirValues) {
  // The parentheses matter: braces would build an array of the two elements 1000 and 1.
  Array large(1000, Value(1));
  const Object object{{"large", std::move(large)}};
  // Moving a vector into a new one leaves the source empty, so a copy anywhere on the way in from
  // `large` would leave 1000 elements here.
  EXPECT_TRUE(large.empty());  // NOLINT(bugprone-use-after-move): moved, not copied
  EXPECT_EQ(object.at("large").as_array().size(), 1000u);
}

TEST(JsonValue, TypedAccess) {
  // `u` is 2^64 - 1, the largest number a UInt holds, and the negative `n` is read as an Int.
  const Value value = parse(R"({"n":-2,"u":18446744073709551615,"f":2.5,"s":"x","b":true})");
  EXPECT_EQ(value.find("n")->as_i64(), -2);
  EXPECT_EQ(value.find("u")->as_u64(), kU64Max);
  EXPECT_EQ(value.find("f")->as_f64(), 2.5);
  EXPECT_EQ(value.find("n")->as_f64(), -2.0);
  EXPECT_EQ(value.find("s")->as_string(), "x");
  EXPECT_TRUE(value.find("b")->as_bool());
  EXPECT_EQ(value.find("missing"), nullptr);
  // On a value that is not an object `find` gives nullptr, where `operator[]` would throw.
  EXPECT_EQ(Value(1).find("n"), nullptr);
  EXPECT_EQ(Value(7u).as_i64(), 7);
  EXPECT_EQ(Value(7).as_u64(), 7u);
  EXPECT_EQ(Value(kI64Min).as_i64(), kI64Min);

  EXPECT_TRUE(Value(kI64Min).is_i64());
  EXPECT_FALSE(Value(kI64Min).is_u64());
  // kU64Max is stored as an integer but exceeds the int64 range, so `is_i64` goes by the number
  // and not by the kind alone.
  EXPECT_FALSE(Value(kU64Max).is_i64());
  EXPECT_TRUE(Value(kU64Max).is_u64());
  EXPECT_FALSE(Value(1.0).is_i64());
  EXPECT_TRUE(Value(1.0).is_number());
  EXPECT_TRUE(Value(1u).is_integer());
}

TEST(JsonValue, TypedAccessErrors) {
  struct Case {
    Value value;
    std::function<void(const Value&)> access;
    const char* want;
  };
  // A value of the wrong kind gives "invalid type" with its description; an integer outside the
  // range asked for gives "invalid value" with the number.
  const Case cases[] = {
      {Value("a"), [](const Value& v) { (void)v.as_u64(); },
       "invalid type: string \"a\", expected u64"},
      {Value(kU64Max), [](const Value& v) { (void)v.as_i64(); },
       "invalid value: integer `18446744073709551615`, expected i64"},
      {Value(-1), [](const Value& v) { (void)v.as_u64(); },
       "invalid value: integer `-1`, expected u64"},
      {Value(1.5), [](const Value& v) { (void)v.as_string(); },
       "invalid type: floating point `1.5`, expected a string"},
      {Value(1.0), [](const Value& v) { (void)v.as_i64(); },
       "invalid type: floating point `1.0`, expected i64"},
      {Value(), [](const Value& v) { (void)v.as_bool(); },
       "invalid type: unit value, expected a boolean"},
      {Value(false), [](const Value& v) { (void)v.as_f64(); },
       "invalid type: boolean `false`, expected f64"},
      {Value(Object{}), [](const Value& v) { (void)v.as_array(); },
       "invalid type: map, expected a sequence"},
      {Value(Array{}), [](const Value& v) { (void)v.as_object(); },
       "invalid type: sequence, expected a map"},
      {Value(3), [](const Value& v) { (void)v.as_object(); },
       "invalid type: integer `3`, expected a map"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(error_of([&] { c.access(c.value); }), c.want);
}

TEST(JsonValue, IndexingBuildsObjects) {
  Value report;
  // The default-constructed null becomes an empty object on this first index.
  report["schema"] = "zelvane/gate@1";
  // The inner index appends `checks` as null and returns a reference to it; the outer index turns
  // that null into an object and adds `passed`.
  report["checks"]["passed"] = 3;
  // `schema` is found this time, so the assignment overwrites it in place and it stays first in
  // the output.
  report["schema"] = "zelvane/gate@2";
  EXPECT_EQ(to_string(report), R"({"schema":"zelvane/gate@2","checks":{"passed":3}})");
  // Only null turns into an object when indexed; an empty array keeps its kind and is refused.
  Value array = Array{};
  EXPECT_EQ(error_of([&] { array["x"]; }), "invalid type: sequence, expected a map");
}

}  // namespace
}  // namespace zelvane::json
