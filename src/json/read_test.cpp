/*
 * Exercises the JSON reader from both sides: texts it must refuse, compared by exact message and
 * position, and texts it must accept, compared by kind, value and key order. Refusals go through
 * parse_error, which turns a thrown Error into a string so that tables of cases can compare it.
 * Accepted texts are often written back with to_string, so those checks rely on the writer as
 * well. The last test runs a folder of sample files and takes the expected outcome from the first
 * letter of each file name.
 */
#include "json/read.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>

#include "base/error.h"
#include "json/write.h"

namespace zelvane::json {
namespace {

// The message of the Error that parsing `text` throws, or "(accepted)".
std::string parse_error(std::string_view text, const ParseOptions& options = {}) {
  try {
    parse(text, options);
  } catch (const Error& e) {
    // Rendered text includes any outer context. An exception of another type is not caught here
    // and fails the calling test.
    return e.render();
  }
  return "(accepted)";
}

std::string repeat(std::string_view part, int count) {
  std::string out;
  for (int i = 0; i < count; ++i)
    out += part;
  return out;
}

// Columns depend on which byte the parser had reached. After a peek it counts one past that byte,
// capped at the end of the text, so "[1,2" gives column 4 and "" gives column 0. After consuming a
// byte it counts the bytes consumed, so "nulx" gives 4. A consumed line break moves the position
// to column 0 of the next line, as in the string broken between a and b.
TEST(JsonRead, ErrorsWordedAndPlacedAsTheRustJsonLibrary) {
  struct Case {
    std::string_view text;
    const char* want;
  };
  using namespace std::string_view_literals;
  const Case cases[] = {
      // Values and what follows them.
      {"", "EOF while parsing a value at line 1 column 0"},
      {"   ", "EOF while parsing a value at line 1 column 3"},
      {"x", "expected value at line 1 column 1"},
      {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
      {"true!", "trailing characters at line 1 column 5"},
      {"null x", "trailing characters at line 1 column 6"},
      {"1 2", "trailing characters at line 1 column 3"},
      {"[1,2]]", "trailing characters at line 1 column 6"},
      {"nul", "EOF while parsing a value at line 1 column 3"},
      {"nulx", "expected ident at line 1 column 4"},
      {"nope", "expected ident at line 1 column 2"},
      {"fals", "EOF while parsing a value at line 1 column 4"},
      // Arrays.
      {"[1,2", "EOF while parsing a list at line 1 column 4"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"[1x]", "expected `,` or `]` at line 1 column 3"},
      {"[1,", "EOF while parsing a value at line 1 column 3"},
      {"[,1]", "expected value at line 1 column 2"},
      {"[\n", "EOF while parsing a list at line 2 column 0"},
      // Objects.
      {"{", "EOF while parsing an object at line 1 column 1"},
      {R"({"a")", "EOF while parsing an object at line 1 column 4"},
      {R"({"a" 1})", "expected `:` at line 1 column 6"},
      {R"({"a":1,})", "trailing comma at line 1 column 8"},
      {R"({"a":1 "b":2})", "expected `,` or `}` at line 1 column 8"},
      {R"({"a":1,)", "EOF while parsing a value at line 1 column 7"},
      {R"({"a":})", "expected value at line 1 column 6"},
      {"{1:2}", "key must be a string at line 1 column 2"},
      {"{,}", "key must be a string at line 1 column 2"},
      {"{\"a\":1}\n}", "trailing characters at line 2 column 1"},
      {"{\n  \"a\": 1,\n  \"b\": }", "expected value at line 3 column 8"},
      // Strings.
      {R"("abc)", "EOF while parsing a string at line 1 column 4"},
      {R"(")"
       "\\",
       "EOF while parsing a string at line 1 column 2"},
      {R"("a\x")", "invalid escape at line 1 column 4"},
      {R"("\u12G4")", "invalid escape at line 1 column 7"},
      {R"("\u12")", "EOF while parsing a string at line 1 column 6"},
      {R"("\uDC00")", "lone leading surrogate in hex escape at line 1 column 7"},
      {R"("\uD800")", "unexpected end of hex escape at line 1 column 8"},
      {R"("\uD800\n")", "unexpected end of hex escape at line 1 column 9"},
      {R"("\uD800\u0041")", "lone leading surrogate in hex escape at line 1 column 13"},
      {R"("\uD800)", "EOF while parsing a string at line 1 column 7"},
      {"\"a\x01\"",
       "control character (\\u0000-\\u001F) found while parsing a string at line 1 "
       "column 3"},
      {"\"a\nb\"",
       "control character (\\u0000-\\u001F) found while parsing a string at line 2 "
       "column 0"},
      {"\"\xFF\"", "invalid unicode code point at line 1 column 3"},
      {"[\"\xC3\", 1]", "invalid unicode code point at line 1 column 4"},
      {"\"\xED\xA0\x80\"", "invalid unicode code point at line 1 column 5"},
      // A control character is found before the string's bytes are checked as UTF-8.
      {"\"\xFF\x01\"",
       "control character (\\u0000-\\u001F) found while parsing a string at "
       "line 1 column 3"},
      // Numbers.
      {"01", "invalid number at line 1 column 2"},
      {"-01", "invalid number at line 1 column 3"},
      {"-", "EOF while parsing a value at line 1 column 1"},
      {"-a", "invalid number at line 1 column 2"},
      {"1.", "EOF while parsing a value at line 1 column 2"},
      {"1.x", "invalid number at line 1 column 3"},
      {"1.e5", "invalid number at line 1 column 3"},
      {".5", "expected value at line 1 column 1"},
      {"+1", "expected value at line 1 column 1"},
      {"1e", "EOF while parsing a value at line 1 column 2"},
      {"1e+", "EOF while parsing a value at line 1 column 3"},
      {"1ex", "invalid number at line 1 column 3"},
      {"1e309", "number out of range at line 1 column 5"},
      {"-1e309", "number out of range at line 1 column 6"},
      {"[1.7976931348623159e308]", "number out of range at line 1 column 23"},
      {"1e2147483648", "number out of range at line 1 column 12"},
      {"123456789012345678901234567890e2147483648", "number out of range at line 1 column 41"},
      {"NaN", "expected value at line 1 column 1"},
      {"Infinity", "expected value at line 1 column 1"},
  };
  // The input is streamed into the failure message because the loop would otherwise not show which
  // row failed.
  for (const Case& c : cases)
    EXPECT_EQ(parse_error(c.text), c.want) << c.text;
}

TEST(JsonRead, Scalars) {
  EXPECT_EQ(parse(" null "), Value());
  EXPECT_EQ(parse("true"), Value(true));
  EXPECT_EQ(parse("\t\r\nfalse\n"), Value(false));
  EXPECT_EQ(parse(R"("a\"\\\/\b\f\n\r\t")").as_string(), "a\"\\/\b\f\n\r\t");
  // The last two escapes form one surrogate pair: 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
  // Decoded separately they would be refused as lone surrogates.
  EXPECT_EQ(parse(R"("\u00e9\u20AC\ud83d\ude00")").as_string(), "é€😀");
  // The expected string is built by length, since a plain "\0" literal would convert to an empty
  // string.
  EXPECT_EQ(parse(R"("\u0000")").as_string(), std::string(1, '\0'));
  EXPECT_EQ(parse("\"raw é\u2028\"").as_string(), "raw é\u2028");
}

// The rows sit on both sides of each change of kind. 18446744073709551615 is the largest
// std::uint64_t and stays UInt, and one more overflows the significand and is read as a Float. For
// negative integers the last Int is -9223372036854775808. Exponents past 32 bits take a separate
// path, which gives zero when the digits are all zero or the exponent is negative.
TEST(JsonRead, Numbers) {
  struct Case {
    const char* text;
    Kind kind;
    double value;
  };
  const Case cases[] = {
      {"0", Kind::UInt, 0},
      {"7", Kind::UInt, 7},
      {"-7", Kind::Int, -7},
      {"18446744073709551615", Kind::UInt, 18446744073709551615.0},
      {"18446744073709551616", Kind::Float, 18446744073709551616.0},
      {"-9223372036854775808", Kind::Int, -9223372036854775808.0},
      {"-9223372036854775809", Kind::Float, -9223372036854775809.0},
      {"1.0", Kind::Float, 1.0},
      {"1e2", Kind::Float, 100},
      {"1E+2", Kind::Float, 100},
      {"25e-1", Kind::Float, 2.5},
      {"0.1", Kind::Float, 0.1},
      {"0.1000000000000000055511151231257827021181583404541015625", Kind::Float, 0.1},
      {"123456789012345678901234567890", Kind::Float, 1.2345678901234568e29},
      {"2.2250738585072011e-308", Kind::Float, 2.2250738585072011e-308},
      {"1.7976931348623157e308", Kind::Float, 1.7976931348623157e308},
      {"4.9e-324", Kind::Float, 4.9e-324},
      {"1e-400", Kind::Float, 0.0},
      {"0e99999999999", Kind::Float, 0.0},
      {"1e-99999999999", Kind::Float, 0.0},
  };
  for (const Case& c : cases) {
    const Value value = parse(c.text);
    // Kind has to be checked beside the value: as doubles, 18446744073709551615 and
    // 18446744073709551616 are the same number.
    EXPECT_EQ(value.kind(), c.kind) << c.text;
    EXPECT_EQ(value.as_f64(), c.value) << c.text;
  }
  // Compared as integers, because the double comparison in the loop would not notice a limit that
  // is off by one.
  EXPECT_EQ(parse("-9223372036854775808").as_i64(), std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(parse("18446744073709551615").as_u64(), std::numeric_limits<std::uint64_t>::max());
  // A negative zero is a float, whether written as an integer or not.
  for (const char* text : {"-0", "-0.0", "-1e-400", "-0e5"}) {
    const Value value = parse(text);
    EXPECT_TRUE(value.is_float()) << text;
    // The sign bit is tested directly, as -0.0 == 0.0 holds and an equality check would accept a
    // lost sign.
    EXPECT_TRUE(std::signbit(value.as_f64())) << text;
    EXPECT_EQ(to_string(value), "-0.0") << text;
  }
}

TEST(JsonRead, ContainersKeepOrder) {
  // Key z comes before a, so a reader or writer that sorted keys would fail here.
  const Value value = parse(R"( { "z" : [ 1 , { } , [ ] ] , "a" : { "b" : null } } )");
  EXPECT_EQ(to_string(value), R"({"z":[1,{},[]],"a":{"b":null}})");
}

TEST(JsonRead, RepeatedKeysLastValueFirstPlace) {
  EXPECT_EQ(to_string(parse(R"({"a":1,"b":2,"a":3})")), R"({"a":3,"b":2})");
  // Past the size where keys are found through a table.
  std::string text = "{";
  // Up to 16 members are searched linearly. Adding the 17th builds the table from all members so
  // far, and later ones are placed singly. The repeats cover both: k5 enters with the first 17,
  // k39 on its own.
  for (int i = 0; i < 40; ++i)
    text += fmt::format(R"("k{}":{},)", i, i);
  text += R"("k5":"again","k39":"last"})";
  // Held by value, because the Value returned by parse is destroyed at the end of this statement.
  const Object object = parse(text).as_object();
  EXPECT_EQ(object.size(), 40u);
  EXPECT_EQ(object.at("k5"), Value("again"));
  // The replaced value must stay at the offset of the first k5, not move to the end.
  EXPECT_EQ(object.begin()[5].first, "k5");
  EXPECT_EQ(object.begin()[39].second, Value("last"));
}

TEST(JsonRead, RepeatedKeysRefusedOnRequest) {
  const ParseOptions refuse{.duplicate_keys = DuplicateKeys::Refuse};
  // The position follows the white space after the repeated key: the key ends at byte 10 and the
  // space is byte 11, hence column 11.
  EXPECT_EQ(parse_error(R"({"a":1,"a" :2})", refuse), "duplicate field `a` at line 1 column 11");
  EXPECT_EQ(parse_error(R"({"x":{"k":1,"k":2}})", refuse),
            "duplicate field `k` at line 1 column 15");
  // A key counts as repeated only within one object, so siblings may share k.
  EXPECT_EQ(parse_error(R"([{"k":1},{"k":2}])", refuse), "(accepted)");
  std::string text = "{";
  for (int i = 0; i < 30; ++i)
    text += fmt::format(R"("k{}":{},)", i, i);
  text += R"("k3":0})";
  EXPECT_EQ(parse_error(text, refuse),
            fmt::format("duplicate field `k3` at line 1 column {}", text.size() - 3));
}

TEST(JsonRead, NestingIsBounded) {
  // One level below the limit is the deepest nesting accepted, as the depth counter starts at
  // kMaxDepth and fails on reaching zero.
  const std::string deepest = repeat("[", kMaxDepth - 1) + repeat("]", kMaxDepth - 1);
  EXPECT_EQ(parse(deepest), parse(to_string(parse(deepest))));
  EXPECT_EQ(parse_error(repeat("[", kMaxDepth) + repeat("]", kMaxDepth)),
            "recursion limit exceeded at line 1 column 128");
  // Each level takes 5 bytes, so the 128th brace is at 127 * 5 + 1 = 636.
  EXPECT_EQ(parse_error(repeat(R"({"a":)", kMaxDepth)),
            "recursion limit exceeded at line 1 column 636");
  // Far more brackets than the limit must give the same error at the same place, which shows that
  // recursion stops at the limit and does not grow with the input.
  EXPECT_EQ(parse_error(repeat("[", 100000)), "recursion limit exceeded at line 1 column 128");
  // Arrays and objects share one depth count. Each 6-byte part opens two levels, so the 128th
  // opening is the brace of the 64th part: 63 * 6 + 2 = 380.
  EXPECT_EQ(parse_error(repeat("[{\"a\":", 100000)),
            "recursion limit exceeded at line 1 column 380");
}

TEST(JsonRead, JsonLines) {
  const std::vector<Line> lines = parse_lines("{\"a\":1}\n\n  \n[2]\r\n\"x\"");
  // Asserted, not just expected, because the lines below index into the vector.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].number, 1u);
  EXPECT_EQ(lines[1].number, 4u);
  EXPECT_EQ(lines[1].value, Value(Array{2}));
  EXPECT_EQ(lines[2].number, 5u);
  EXPECT_TRUE(parse_lines("").empty());
  try {
    parse_lines("{}\n[]\nnope\n");
    FAIL() << "accepted";
  } catch (const Error& e) {
    EXPECT_EQ(e.render(), "line 3: expected ident at line 1 column 2");
  }
}

// Reads a file of the JSON test suite as bytes.
std::string read_bytes(const std::filesystem::path& path) {
  // Binary mode keeps line endings untranslated, so the parser gets the file's exact bytes.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// Every file the suite says must be accepted is, and reads back the same after writing; every
// file it says must be refused is, with a placed message; the rest goes either way.
TEST(JsonRead, JsonTestSuite) {
  const std::filesystem::path folder =
      std::filesystem::path(ZELVANE_TESTDATA_DIR) / "json-test-suite" / "test_parsing";
  // Stops here when the folder is absent, since the iterator below would throw.
  ASSERT_TRUE(std::filesystem::is_directory(folder)) << folder;
  int accepted = 0;
  int refused = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    const std::string text = read_bytes(entry.path());
    switch (name[0]) {
      case 'y': {
        Value value;
        // If parse throws, value stays a default Value and the loop goes on to the next checks and
        // files.
        EXPECT_NO_THROW(value = parse(text)) << name;
        EXPECT_EQ(parse(to_string(value)), value) << name;
        EXPECT_EQ(parse(to_pretty_string(value)), value) << name;
        ++accepted;
        break;
      }
      case 'n': {
        const std::string error = parse_error(text);
        // The "(accepted)" result has no " at line ", so this one search catches both a wrongly
        // accepted file and a message without a position.
        EXPECT_NE(error.find(" at line "), std::string::npos) << name << ": " << error;
        ++refused;
        break;
      }
      default:
        // The outcome is ignored, but an exception other than Error would still fail the test.
        parse_error(text);
    }
  }
  // These count files visited by prefix, not successful checks. They keep an empty or partial
  // folder from passing unnoticed, and must change when sample files are added or removed.
  EXPECT_EQ(accepted, 95);
  EXPECT_EQ(refused, 188);
}

}  // namespace
}  // namespace zelvane::json
