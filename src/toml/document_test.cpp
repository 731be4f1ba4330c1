/*
 * Parses TOML texts and checks what can be read from them: values found by path, tables and arrays
 * walked in order, and the text written back byte for byte. Two sample manifests are shared as
 * constants, but each test parses its own documents, so tests do not depend on one another.
 * Rejected texts go through a helper that turns the thrown error into a string, which lets whole
 * messages, with line and column, be compared in a table. The last test checks that nesting stops
 * at a fixed depth.
 */
#include "toml/document.h"

#include <gtest/gtest.h>

#include "base/error.h"

namespace zelvane::toml {
namespace {

// Returns the rendered error, or `accepted` when nothing was thrown, so a text that parses by
// mistake shows up as a plain mismatch. Exceptions other than Error pass through and fail the
// test.
std::string parse_error(std::string_view text) {
  try {
    Document::parse(text);
  } catch (const Error& e) {
    return e.render();
  }
  return "accepted";
}

// Mixes the forms a manifest uses: a multi-line array with a comment and a trailing comma, an
// inline table, a quoted key in a header and an array of tables. Several tests rely on its exact
// content, such as two `[[bin]]` tables and four top-level keys in this order.
constexpr std::string_view kCargo = R"(# A crate.
[package]
name = "demo"   # the crate name
version = "0.1.0"
authors = [
  "A. Person",  # first
  'B. Person',
]

[dependencies]
serde = { version = "1", features = ["derive"] }
rand = "0.8"

[target.'cfg(unix)'.dependencies]
libc = "0.2"

[[bin]]
name = "first"

[[bin]]
name = "second"
path = "src/second.rs"
)";

TEST(Document, ReadsKeysByPath) {
  const Document doc = Document::parse(kCargo);
  EXPECT_EQ(*doc.value({"package", "name"})->as_string(), "demo");
  // The path runs through an inline table just as it would through one with a header; the caller
  // need not know which was written.
  EXPECT_EQ(*doc.value({"dependencies", "serde", "version"})->as_string(), "1");
  EXPECT_EQ(*doc.value({"dependencies", "serde", "features", 0})->as_string(), "derive");
  // A path part is the key itself, without the quotes it has in the header. Its parentheses need
  // no escaping here.
  EXPECT_EQ(*doc.value({"target", "cfg(unix)", "dependencies", "libc"})->as_string(), "0.2");
  EXPECT_EQ(*doc.value({"bin", 0, "name"})->as_string(), "first");
  // Negative indexes count from the end, so -1 is the second of the two tables.
  EXPECT_EQ(*doc.value({"bin", -1, "name"})->as_string(), "second");
  EXPECT_EQ(*doc.value({"package", "authors", 1})->as_string(), "B. Person");
  // A null result has two causes, a missing key here and a table in the next check. Only `get`
  // tells them apart.
  EXPECT_EQ(doc.value({"package", "license"}), nullptr);
  EXPECT_EQ(doc.value({"package"}), nullptr) << "a table has no value";
  EXPECT_FALSE(doc.get({"bin", "name"})) << "an array of tables needs an index";
  EXPECT_FALSE(doc.get({"bin", 2}));
  // Going below a string finds nothing; it does not throw.
  EXPECT_FALSE(doc.get({"package", "name", "x"}));
}

TEST(Document, ListsEntriesInDocumentOrderWithTheirKinds) {
  const Document doc = Document::parse(kCargo);
  std::vector<std::string> keys;
  for (const auto& [key, item] : doc.root().entries())
    keys.emplace_back(key);
  // `target` is listed although only a deeper header mentions it, and `bin` once although two
  // headers define it.
  EXPECT_EQ(keys, (std::vector<std::string>{"package", "dependencies", "target", "bin"}));

  EXPECT_EQ(doc.get({"package"})->style(), TableStyle::Header);
  EXPECT_EQ(doc.get({"target"})->style(), TableStyle::Implicit);
  EXPECT_EQ(doc.get({"bin"})->kind(), ItemKind::ArrayOfTables);
  EXPECT_EQ(doc.get({"bin"})->elements().size(), 2u);
  EXPECT_EQ(doc.get({"bin", 1})->style(), TableStyle::ArrayElement);

  // An inline table is a value by kind and still answers `entries` and `get` like a table. Code
  // that looks for tables by kind alone would miss it.
  const Item serde = *doc.get({"dependencies", "serde"});
  EXPECT_EQ(serde.kind(), ItemKind::Value);
  EXPECT_TRUE(serde.is_table_like());
  // Must be an ASSERT: the next check indexes entry 1, which would be out of range in a shorter
  // list.
  ASSERT_EQ(serde.entries().size(), 2u);
  EXPECT_EQ(serde.entries()[1].first, "features");
  EXPECT_EQ(serde.get("features")->elements().size(), 1u);
}

TEST(Document, ResolvesDottedKeysAndImplicitTables) {
  // A header may add a new sub-table, `texture`, below tables made by dotted keys, and `[x]` may
  // follow `[x.y.z]`, since until then `x` was only implied.
  const Document doc = Document::parse(R"(
fruit.apple.color = "red"
fruit.apple.taste.sweet = true
[fruit.apple.texture]
smooth = true
[x.y.z]
[x]
w = 1
)");
  EXPECT_EQ(doc.get({"fruit"})->style(), TableStyle::Dotted);
  EXPECT_EQ(doc.get({"fruit", "apple", "taste"})->style(), TableStyle::Dotted);
  EXPECT_EQ(*doc.value({"fruit", "apple", "taste", "sweet"})->as_bool(), true);
  EXPECT_EQ(*doc.value({"fruit", "apple", "texture", "smooth"})->as_bool(), true);
  // `x` starts out implicit and becomes a header table once its own header is read; `y` never gets
  // one and stays implicit.
  EXPECT_EQ(doc.get({"x"})->style(), TableStyle::Header);
  EXPECT_EQ(doc.get({"x", "y"})->style(), TableStyle::Implicit);
  // The two entries are `y`, from the earlier header, and `w`.
  EXPECT_EQ(doc.get({"x"})->entries().size(), 2u);

  // Two dotted keys with the same first part share one table `a` inside the inline table, instead
  // of counting as a duplicate key.
  const Document inline_dotted = Document::parse("t = { a.b = 1, a.c = 2 }\n");
  EXPECT_EQ(*inline_dotted.value({"t", "a", "c"})->as_integer(), 2);
}

TEST(Document, TypesScalars) {
  const Document doc = Document::parse(R"(
hex = 0xDEAD_beef
oct = 0o755
bin = 0b1101
neg = -9_223_372_036_854_775_808
pi = 3.141_5e0
inf = -inf
nan = +nan
odt = 1979-05-27 07:32:00.999999999-07:00
ldt = 1979-05-27T07:32:00
ld = 1979-05-27
lt = 00:32:00.5
ml = """
a \
   b"""
lit = '''C:\path'''
)");
  EXPECT_EQ(*doc.value({"hex"})->as_integer(), 0xDEADBEEF);
  EXPECT_EQ(*doc.value({"oct"})->as_integer(), 0755);
  EXPECT_EQ(*doc.value({"bin"})->as_integer(), 13);
  // The digits alone, 9223372036854775808, are one more than the largest signed 64-bit value, so
  // the sign has to be taken into account before the range is checked. Without the minus the same
  // number is refused, as the error cases show.
  EXPECT_EQ(*doc.value({"neg"})->as_integer(), INT64_MIN);
  EXPECT_DOUBLE_EQ(*doc.value({"pi"})->as_float(), 3.1415);
  EXPECT_TRUE(std::isinf(*doc.value({"inf"})->as_float()));
  EXPECT_TRUE(std::isnan(*doc.value({"nan"})->as_float()));
  // The break right after the opening quotes is dropped. The backslash then swallows its line
  // break and the spaces that follow, leaving `a`, the space before the backslash and `b`.
  EXPECT_EQ(*doc.value({"ml"})->as_string(), "a b");
  EXPECT_EQ(*doc.value({"lit"})->as_string(), "C:\\path");

  const Value& odt = *doc.value({"odt"});
  EXPECT_EQ(odt.kind(), ValueKind::OffsetDateTime);
  EXPECT_EQ(odt.to_toml(), "1979-05-27 07:32:00.999999999-07:00") << "the text as written";
  EXPECT_EQ(odt.as_date_time()->date->day, 27);
  EXPECT_EQ(odt.as_date_time()->time->nanosecond, 999999999);
  // The offset is kept in minutes with its sign: -07:00 gives -420.
  EXPECT_EQ(*odt.as_date_time()->offset_minutes, -7 * 60);
  EXPECT_EQ(doc.value({"ldt"})->kind(), ValueKind::LocalDateTime);
  EXPECT_EQ(doc.value({"ld"})->kind(), ValueKind::LocalDate);
  // The fraction is scaled to nine digits, so `.5` is 500000000 nanoseconds and not 5.
  EXPECT_EQ(doc.value({"lt"})->as_date_time()->time->nanosecond, 500000000);
  EXPECT_FALSE(doc.value({"lt"})->as_date_time()->date);
}

// The uneven spacing, the tab and the commented-out array element are the test data. Tidying this
// text would weaken the write-back test, its only user.
constexpr std::string_view kWorkspace = R"(# Workspace of the port.
[workspace]
members = [
    "crates/*",   # every crate
    # "tools/gen",
]
resolver="2"

[workspace.package]
edition   = "2021"
	rust-version = '1.70'

[workspace.dependencies]
serde        = { version = "1.0.190", features = [ "derive" ] , default-features=false }
"quoted-key" = "0.1"

[profile.release]
lto = "fat"         # slower builds, faster code
codegen-units = 1

[target.'cfg(target_os = "linux")'.dependencies]
libc = { version = "0.2" }
)";

TEST(Document, WritesBackTheTextItRead) {
  // Each text has something the parsed values alone would not show: a byte order mark, `\r\n`
  // breaks, spaces within a header, comments inside an array, a missing last line break or blank
  // lines before the end.
  const std::string_view texts[] = {
      kCargo,
      kWorkspace,
      "",
      "\xEF\xBB\xBF# with a byte order mark\r\na = 1\r\n",
      "  [ a . \"b c\" ]   # odd spacing\n\tkey\t=\t'v'\t\n[[ x ]]\n",
      "arr = [ 1 ,2,\n  # comment\n  3 , ]\ninl = {a=1,  b = { c = [ ] } }\n",
      "no_final_newline = true",
      "s = \"\"\"\r\nline\r\n\"\"\"\r\n\r\n\r\n# the end",
  };
  for (const std::string_view text : texts) {
    EXPECT_EQ(Document::parse(text).to_string(), text);
  }
}

TEST(Document, CopiesAreIndependent) {
  Document original = Document::parse("a = 1\n");
  Document copy = original;
  // Edits the copy and then looks at the source, so nodes shared between the two would show up in
  // the first check.
  copy.set({"b"}, Value::integer(2));
  EXPECT_EQ(original.to_string(), "a = 1\n");
  EXPECT_EQ(*copy.value({"b"})->as_integer(), 2);
  // Assignment is tested apart from construction, since here the target already holds a document
  // that must be replaced in full.
  original = copy;
  EXPECT_EQ(original.to_string(), "a = 1\nb = 2\n");
}

TEST(Document, ParseErrorsNameLineColumnAndCause) {
  struct Case {
    std::string_view text;
    std::string_view message;
  };
  // Columns count characters, not bytes: in `k = "é" x` the `x` is at column 9, though `é` takes
  // two bytes. For a malformed number or date the position is the start of the value, column 5 in
  // these texts, not the offending digit.
  const Case cases[] = {
      {"a = 1\nb 2\n", "line 2, column 3: expected `=` after the key"},
      {"a = 1\na = 2\n", "line 2, column 1: duplicate key `a`"},
      {"[t]\nx.y = 1\n[t]\n", "line 3, column 2: table `t` is already defined"},
      {"a.b = 1\n[a]\n", "line 2, column 2: table `a` is already defined"},
      {"[a.b]\n[a]\nb.c = 1\n", "line 3, column 1: table `a.b` is already defined"},
      {"a = []\n[[a]]\n", "line 2, column 3: cannot append to the static array `a`"},
      {"a = {}\n[a.b]\n", "line 2, column 2: `a` is an inline table, which cannot be extended"},
      {"a = 1\n[a.b]\n", "line 2, column 2: `a` is a value, not a table"},
      {"[[a]]\n[a]\n", "line 2, column 2: `a` is already defined as an array of tables"},
      {"t = {x = 1, x = 2}", "line 1, column 13: duplicate key `x` in an inline table"},
      {"s = \"\\x41\"", "line 1, column 6: invalid escape sequence `\\x`"},
      {"s = \"\\uD800\"", "line 1, column 6: `\\uD800` is not a Unicode scalar value"},
      {"s = \"a\x01\"", "line 1, column 7: control character U+0001 is not allowed in a string"},
      {"# a\x7F\n", "line 1, column 4: control character U+007F is not allowed in a comment"},
      {"a = 1\r", "line 1, column 6: a carriage return must be followed by a line feed"},
      {"d = 2023-02-30", "line 1, column 5: invalid date `2023-02-30`: the day must be 01 to 28"},
      {"d = 2024-02-29T24:00:00",
       "line 1, column 5: invalid date-time `2024-02-29T24:00:00`: the "
       "hour must be 00 to 23"},
      {"t = 07:32", "line 1, column 5: invalid time `07:32`: expected `:`"},
      {"n = 012", "line 1, column 5: invalid number `012`: leading zeros are not allowed"},
      {"n = 1__0",
       "line 1, column 5: invalid number `1__0`: expected digits, with single "
       "underscores only between digits"},
      {"n = 9223372036854775808",
       "line 1, column 5: invalid number `9223372036854775808`: it "
       "does not fit in 64 bits"},
      {"f = 1.", "line 1, column 5: invalid float `1.`: expected digits after `.`"},
      {"v = truthy",
       "line 1, column 5: invalid value `truthy`: expected a string, number, "
       "boolean, date-time, array or inline table"},
      {"t = {a = 1,}", "line 1, column 12: a trailing comma is not allowed in an inline table"},
      {"t = {a = 1\n}", "line 1, column 11: an inline table must be written on one line"},
      {"a = [1 2]", "line 1, column 8: expected `,` or `]` after an array element"},
      {"[a]b = 1", "line 1, column 4: expected a line break after the table header"},
      {"a = 1 b = 2", "line 1, column 7: expected a line break after the value"},
      {"é = 1", "line 1, column 1: expected a key"},
      {"k = \"é\" x", "line 1, column 9: expected a line break after the value"},
      {"a = \"x", "line 1, column 7: expected `\"` to close the string, found the end of the text"},
      {"a = \xFF", "line 1, column 5: the text is not valid UTF-8"},
  };
  for (const Case& c : cases) {
    // The shared prefix is added here so the table lists only what differs. The failing text is
    // printed because the cases have no names.
    EXPECT_EQ(parse_error(c.text), "TOML parse error at " + std::string(c.message)) << c.text;
  }
}

TEST(Document, BoundsNesting) {
  // Opens and closes `depth` levels in one line, so the text is valid apart from its depth.
  const auto nested = [](int depth, char open, char close) {
    return "a = " + std::string(depth, open) + std::string(depth, close) + "\n";
  };
  EXPECT_NO_THROW(Document::parse(nested(kMaxDepth, '[', ']')));
  // The brackets start at column 5, so the 128 allowed ones end at column 132 and the first one
  // too many is at 133.
  EXPECT_EQ(parse_error(nested(kMaxDepth + 1, '[', ']')),
            "TOML parse error at line 1, column 133: arrays and inline tables nest deeper than "
            "128 levels");
  // These tables are never closed, so the error must come from the depth check and not from a
  // missing brace at the end. With 100000 levels, a parser that went one call deeper for each
  // would risk running out of stack.
  std::string tables = "a = ";
  for (int i = 0; i < 100000; ++i)
    tables += "{b = ";
  EXPECT_NE(parse_error(tables).find("nest deeper than 128 levels"), std::string::npos);
  // Each round opens an array and an inline table, 400 levels in all, so alternating between the
  // two must not get around the limit.
  std::string mixed = "a = ";
  for (int i = 0; i < 200; ++i)
    mixed += "[{b = ";
  EXPECT_NE(parse_error(mixed).find("nest deeper than 128 levels"), std::string::npos);
}

}  // namespace
}  // namespace zelvane::toml
