/*
 * Pins down the boundary value lists in three ways: how many values each type gives, their exact
 * serialized text, and the raw UTF-8 bytes of single entries. Lists are mostly compared as one
 * joined text, so a change of order, number form or key order fails the same check as a changed
 * value. Expected strings are written as byte escapes, which keeps look-alike characters apart.
 */
#include "harness/common/boundary_values.h"

#include <gtest/gtest.h>

#include "json/write.h"

namespace zelvane::harness {
namespace {

using Kind = surface::RustType::Kind;
using surface::RustType;

// Ends each value's JSON with a newline, so an empty list gives an empty text and a missing value
// cannot be hidden by its neighbour.
std::string texts(const std::vector<json::Value>& values) {
  std::string out;
  for (const json::Value& value : values)
    out += json::to_string(value) + "\n";
  return out;
}

// Option layers add one value each and an array type gives two values only for String, F64 and I64
// elements. So an option of an option of I64 gives 1 + 1 + 8 = 10, and an option of a Vec of I64
// gives 1 + 2 = 3.
TEST(BoundaryValues, CountsPerType) {
  const struct {
    RustType type;
    size_t want;
  } cases[] = {
      {RustType::of(Kind::String), 17},
      {RustType::of(Kind::F64), 9},
      {RustType::of(Kind::I64), 8},
      {RustType::of(Kind::Bool), 0},
      {RustType::of(Kind::Bytes), 4},
      {RustType::of(Kind::Path), 10},
      {RustType::of(Kind::Unit), 0},
      {RustType::of(Kind::Json), 4},
      {RustType::option(RustType::of(Kind::F64)), 10},
      {RustType::option(RustType::of(Kind::Bool)), 1},
      {RustType::option(RustType::option(RustType::of(Kind::I64))), 10},
      {RustType::vec(RustType::of(Kind::String)), 2},
      {RustType::vec(RustType::of(Kind::Bool)), 1},
      {RustType::vec(RustType::of(Kind::Path)), 1},
      {RustType::vec(RustType::vec(RustType::of(Kind::I64))), 1},
      {RustType::vec(RustType::option(RustType::of(Kind::I64))), 1},
      {RustType::option(RustType::vec(RustType::of(Kind::I64))), 3},
  };
  for (const auto& c : cases) {
    // The rendered type names the failing row, since all rows share this line.
    EXPECT_EQ(boundary_values_for_type(c.type).size(), c.want) << surface::render_rust_type(c.type);
  }
}

TEST(BoundaryValues, NumbersIntegersAndBytesInOrder) {
  // Comparing text also checks the number's kind: 9007199254740992.0 keeps its fraction, where an
  // integer would print without one.
  EXPECT_EQ(texts(boundary_values_for_type(RustType::of(Kind::F64))),
            "-7.5\n0.1\n0.30000000000000004\n1e21\n1e-7\n5e-324\n1.7976931348623157e308\n"
            "9007199254740992.0\n{\"$num\":\"-0\"}\n");
  EXPECT_EQ(texts(boundary_values_for_type(RustType::of(Kind::I64))),
            "-7\n-1\n0\n2147483648\n-2147483649\n9007199254740993\n9223372036854775807\n"
            "-9223372036854775808\n");
  // The zero bytes survive only because the table gives explicit lengths, and 0xff must come out
  // as 255, not as a negative number.
  EXPECT_EQ(texts(boundary_values_for_type(RustType::of(Kind::Bytes))),
            "{\"$bytes\":[]}\n{\"$bytes\":[0]}\n{\"$bytes\":[0,1,255]}\n"
            "{\"$bytes\":[104,101,108,108,111]}\n");
  EXPECT_EQ(
      texts(boundary_values_for_type(RustType::option(RustType::vec(RustType::of(Kind::I64))))),
      "{\"$undefined\":true}\n[]\n[-7,3,0,9223372036854775807,-1]\n");
  EXPECT_EQ(texts(boundary_values_for_type(RustType::vec(RustType::of(Kind::F64)))),
            "[]\n[0.1,0.2,-0.5,1e21]\n");
}

TEST(BoundaryValues, StringsKeepTheirExactCodePoints) {
  const std::vector<json::Value> strings = boundary_values_for_type(RustType::of(Kind::String));
  // The family emoji is joined by zero-width joiners; the byte-order mark leads "bom"; the
  // accent of the fifth is combining, not precomposed.
  EXPECT_EQ(strings[8].as_string(),
            "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7 family");
  // The literal is split because "b" is a hex digit and would otherwise be read as part of the
  // escape before it.
  EXPECT_EQ(strings[12].as_string(),
            "\xEF\xBB\xBF"
            "bom");
  EXPECT_EQ(strings[4].as_string(), "e\xCC\x81");
  EXPECT_EQ(strings[0].as_string(), "h\xC3\xA9llo w\xC3\xB6rld");
  EXPECT_EQ(strings[3].as_string(), "");
  EXPECT_EQ(strings[9].as_string(),
            "a\xC2\xA0"
            "b");
  EXPECT_EQ(strings[16].as_string(), "\xE0\xA4\x95\xE0\xA4\xBF \xD9\xA3\xD9\xA4");
  const std::vector<json::Value> array =
      boundary_values_for_type(RustType::vec(RustType::of(Kind::String)));
  // Index 0 is the empty array. The repeated "a" must survive and nothing may be sorted.
  EXPECT_EQ(json::to_string(array[1]), "[\"b\",\"a\",\"B\",\"\xC3\xA9\",\"10\",\"9\",\"a\"]");
}

TEST(BoundaryValues, PathsAndJson) {
  const std::vector<json::Value> paths = boundary_values_for_type(RustType::of(Kind::Path));
  EXPECT_EQ(json::to_string(paths.front()), R"({"$path":""})");
  EXPECT_EQ(json::to_string(paths[7]), R"({"$path":"a/../b/./c.txt"})");
  EXPECT_EQ(json::to_string(paths.back()), R"({"$path":"/"})");

  const std::vector<json::Value> values = boundary_values_for_type(RustType::of(Kind::Json));
  // The keys "10" and "2" must stay where they were written, neither moved to the front nor put in
  // numeric order.
  EXPECT_EQ(texts(values),
            "[3,1,2]\n{}\n"
            "{\"zebra\":1,\"apple\":2,\"10\":3,\"2\":4,\"\xC3\xA9\":5,\"Apple\":6}\n"
            "{\"n\":9007199254740993,\"f\":1e21,\"t\":0.1,\"neg\":-7}\n");
  // The integer beyond 2^53 stays exact.
  EXPECT_TRUE(values[3].find("n")->is_u64());
  // Read as a double, this number would round to 9007199254740992.
  EXPECT_EQ(values[3].find("n")->as_u64(), 9007199254740993U);
}

TEST(BoundaryValues, EveryCallGivesAFreshEqualList) {
  const RustType type = RustType::option(RustType::of(Kind::Json));
  std::vector<json::Value> first = boundary_values_for_type(type);
  const std::vector<json::Value> second = boundary_values_for_type(type);
  EXPECT_EQ(first, second);
  // Index 0 holds the absent marker, so this overwrites [3,1,2]. A later call must not see the
  // change.
  first[1] = "changed";
  EXPECT_EQ(texts(boundary_values_for_type(type)), texts(second));
}

}  // namespace
}  // namespace zelvane::harness
