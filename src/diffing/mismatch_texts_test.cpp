/*
 * Compares the texts built from hand-made At and Group values with the exact wording expected. The
 * table runs each At through both format_position and format_at_location, which shows where the
 * two agree and where a context changes the second. The tests after it cover texts without a path
 * and groups.
 */
#include "diffing/mismatch_texts.h"

#include <gtest/gtest.h>

namespace zelvane::diffing {
namespace {

At text_at(std::uint64_t line, std::uint64_t column) {
  return At{.channel = "return",
            .path = "$.name",
            .kind = "value",
            .line = line,
            .column = column,
            .offset = Offset{2, 2},
            .expected_type = "string",
            .actual_type = "string",
            .expected_len = 5,
            .actual_len = 5,
            .context = Context{"ab⟨c⟩de", "ab⟨x⟩de"}};
}

TEST(MismatchTexts, PositionAndLocationOfEachKindOfDifference) {
  struct Case {
    At at;
    std::string_view position;
    std::string_view location;
  };
  const Case cases[] = {
      {At{.channel = "return", .path = "$.a", .kind = "missing key", .expected_type = "number"},
       "return $.a (missing key)", "at return $.a (missing key)"},
      {At{.channel = "return",
          .path = "$",
          .kind = "value",
          .expected_type = "number",
          .actual_type = "number",
          .context = Context{"1", "2"}},
       "return $ (value)", "at return $ (value): expected 1, got 2"},
      {text_at(1, 3), "return $.name (value), line 1, column 3, char 2, length 5 expected, 5 got",
       R"(at return $.name, char 2: expected "ab⟨c⟩de", got "ab⟨x⟩de")"},
      {text_at(2, 1), "return $.name (value), line 2, column 1, char 2, length 5 expected, 5 got",
       R"(at return $.name, line 2, column 1, char 2: expected "ab⟨c⟩de", got "ab⟨x⟩de")"},
      {At{.channel = "return vs throw",
          .kind = "type",
          .expected_type = "return",
          .actual_type = "throw"},
       "return vs throw (type), expected return, got throw",
       "at return vs throw (type), expected return, got throw"},
      {At{.channel = "return",
          .path = "$",
          .kind = "length",
          .expected_type = "array",
          .actual_type = "array",
          .expected_len = 2,
          .actual_len = 3},
       "return $ (length), length 2 expected, 3 got",
       "at return $ (length), length 2 expected, 3 got"},
      {At{.channel = "call 1", .kind = "length", .expected_len = 1, .actual_len = 2},
       "call 1 (length), length 1 expected, 2 got", "at call 1 (length), length 1 expected, 2 got"},
      {At{.channel = "", .path = "$.a", .kind = "value"}, " $.a (value)", "at  $.a (value)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(format_position(c.at), c.position);
    EXPECT_EQ(format_at_location(c.at), c.location);
  }
}

TEST(MismatchTexts, ATextWithoutPathAlwaysCarriesItsLineAndEscapesItsContext) {
  At at{.channel = "stdout",
        .kind = "text",
        .line = 1,
        .column = 4,
        .offset = Offset{3, 3},
        .context = Context{"a\"b⟨\n⟩", "a\"b⟨x⟩"}};
  // The quote and the line feed inside the window come out escaped, which keeps the sentence on
  // one line.
  EXPECT_EQ(format_at_location(at),
            R"(at stdout, line 1, column 4, char 3: expected "a\"b⟨\n⟩", got "a\"b⟨x⟩")");
  EXPECT_EQ(at_where_text(at), "stdout (text)");
}

TEST(MismatchTexts, GroupWhereShowsTheFunctionAndPathWhenKnown) {
  model::Group group{
      .id = "0badf00d", .fn = "add", .channel = "return", .path = "$[].x", .kind = "value"};
  EXPECT_EQ(format_group_where(group), "add: return $[].x (value)");
  // Clearing both optional fields must also remove their separators: the colon after the function
  // and the space before the path.
  group.fn.reset();
  group.path.reset();
  EXPECT_EQ(format_group_where(group), "return (value)");
}

}  // namespace
}  // namespace zelvane::diffing
