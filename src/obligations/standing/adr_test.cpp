/*
 * Pins down how decision records are split, numbered, composed and checked, using texts in memory
 * only. The parser tests come first, as the later ones build on its rules: the next id depends on
 * the numbers it reads, and the append check on the records it finds before and after. The refusal
 * cases compare whole messages, so a change of wording in the checks has to be made here as well.
 */
#include "obligations/standing/adr.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/error_text.h"

namespace zelvane::obligations::standing {
namespace {
using testing::error_of;

// Reduces each record to its number and heading line, so one comparison shows both which headings
// were found and where.
std::vector<std::pair<std::uint64_t, std::size_t>> headings(std::string_view text) {
  std::vector<std::pair<std::uint64_t, std::size_t>> out;
  for (const AdrRecord& record : parse_adr_records(text).records)
    out.emplace_back(record.number, record.line);
  return out;
}

TEST(AdrRecords, HeadingsStartAndCloseRecords) {
  struct Case {
    std::string_view line;
    bool starts;
  };
  const Case cases[] = {
      {"## ADR-12: title", true}, {"## ADR-12 title", true}, {"## ADR-12", true},
      {"## ADR-12x", false},      {"##  ADR-12", false},     {"## adr-12", false},
      {"### ADR-12", false},
  };
  for (const Case& c : cases) {
    // The tested line sits between a record's body and one more line, which shows whether it
    // starts a record, ends one or is plain text.
    const std::string text = "## ADR-1\nbody\n" + std::string(c.line) + "\nafter\n";
    const AdrRecords parsed = parse_adr_records(text);
    if (c.starts) {
      ASSERT_EQ(parsed.records.size(), 2U) << c.line;
      EXPECT_EQ(parsed.records[1].number, 12U);
      EXPECT_EQ(parsed.records[0].text, "## ADR-1\nbody\n");
    } else if (c.line.starts_with("###")) {
      // A deeper heading belongs to the open record.
      ASSERT_EQ(parsed.records.size(), 1U);
      EXPECT_EQ(parsed.records[0].text, text);
    } else {
      ASSERT_EQ(parsed.records.size(), 1U) << c.line;
      // The near misses at level two still close the first record, so "after" is missing from its
      // text although no second record starts.
      EXPECT_EQ(parsed.records[0].text, "## ADR-1\nbody\n") << c.line;
    }
  }
  // A level-one heading closes the record; lines after it belong to none.
  const AdrRecords closed = parse_adr_records("## ADR-1\na\n# Other\nloose\n## ADR-2\nb\n");
  ASSERT_EQ(closed.records.size(), 2U);
  EXPECT_EQ(closed.records[0].text, "## ADR-1\na\n");
  EXPECT_EQ(closed.records[1].text, "## ADR-2\nb\n");
  EXPECT_EQ(closed.records[1].line, 5U);
}

TEST(AdrRecords, CodeBlocksHideHeadings) {
  EXPECT_EQ(headings("## ADR-1\n```\n## ADR-99\n```\n## ADR-2\n"),
            (std::vector<std::pair<std::uint64_t, std::size_t>>{{1, 1}, {2, 5}}));
  // Four backticks are not closed by three; a tilde does not close backticks; a closing fence
  // with text after it closes nothing.
  EXPECT_TRUE(parse_adr_records("## ADR-1\n````\n```\n## ADR-2\n").open_block);
  EXPECT_TRUE(parse_adr_records("## ADR-1\n```\n~~~\n").open_block);
  EXPECT_TRUE(parse_adr_records("## ADR-1\n```\n``` x\n").open_block);
  // A closing fence may be longer than the opening one: five backticks close four.
  EXPECT_FALSE(parse_adr_records("## ADR-1\n````\n`````\n").open_block);
  // A block that is left open swallows the rest of the text, so ADR-2 is not seen.
  EXPECT_EQ(parse_adr_records("## ADR-1\n```\n## ADR-2\n").records.size(), 1U);
}

TEST(AdrRecords, NumbersAndNextId) {
  EXPECT_EQ(parse_adr_number("ADR-7"), 7U);
  EXPECT_EQ(parse_adr_number("ADR-007"), 7U);
  // These 23 digits exceed the 20 of the largest 64-bit value, so the number saturates.
  EXPECT_EQ(parse_adr_number("ADR-99999999999999999999999"), UINT64_MAX);
  EXPECT_EQ(parse_adr_number("ADR-"), std::nullopt);
  EXPECT_EQ(parse_adr_number("ADR-7a"), std::nullopt);
  EXPECT_EQ(parse_adr_number("adr-7"), std::nullopt);

  EXPECT_EQ(next_adr_id(std::nullopt), "ADR-001");
  // The highest number counts, not the number of records: 1, 2 and 7 lead to 8, and the gap is not
  // filled.
  EXPECT_EQ(next_adr_id("## ADR-1\n## ADR-2\n## ADR-7: hand written\n"), "ADR-008");
  // Three digits are the least width, not a limit, so larger numbers are printed in full.
  EXPECT_EQ(next_adr_id("## ADR-1234\n"), "ADR-1235");
  // A heading with non-ASCII digits counts as the largest number, which stays the largest.
  EXPECT_EQ(next_adr_id("## ADR-\u0663\n"), "ADR-18446744073709551615");
  // The date changes from day to day, so only the length of YYYY-MM-DD is checked.
  EXPECT_EQ(today_utc_date().size(), 10U);
}

TEST(AdrRecords, ComposedRecordReadsBack) {
  EXPECT_EQ(compose_decisions_text(std::nullopt, "ADR-001", "T", "2026-01-02", "c `x`", "d", "q"),
            "# Decisions\n\n## ADR-001: T\nStatus: accepted (2026-01-02)\nContext: c `x`\n"
            "Decision: d\nConsequences: q\n");
  // CRLF lines keep their carriage returns; trailing line feeds are dropped first.
  const std::string crlf = "# D\r\n\r\n## ADR-1: a\r\nx\r\n\n\n";
  const std::string next = compose_decisions_text(crlf, "ADR-002", "T", "d", "`n`", "d", "q");
  // The first 22 bytes end with "x" and its carriage return: 5 for the title line, 2 for the blank
  // one, 13 for the heading and 2 for these. The new record follows straight after.
  EXPECT_EQ(next.substr(0, 22), "# D\r\n\r\n## ADR-1: a\r\nx\r");
  EXPECT_EQ(next.substr(22, 15), "\n\n## ADR-002: T");
  EXPECT_NO_THROW(check_adr_append(crlf, next, "ADR-002", std::vector<std::string>{"n"}));
  // An empty file is not a missing one: no title is added, and the text opens with the two line
  // feeds.
  EXPECT_EQ(compose_decisions_text(std::string(), "ADR-001", "T", "d", "c", "d", "q").substr(0, 16),
            "\n\n## ADR-001: T\n");
}

TEST(AdrRecords, AppendChecksRefuseWhatWouldNotReadBack) {
  const std::vector<std::string> cited = {"flag:a#x"};
  // Composes and checks with the fixed id ADR-002, so each case varies only the file, the title or
  // the context.
  const auto check = [&](const std::optional<std::string>& current, std::string_view title,
                         std::string_view context) {
    const std::string next =
        compose_decisions_text(current, "ADR-002", title, "2026-01-01", context, "d", "q");
    return error_of([&] { check_adr_append(current, next, "ADR-002", cited); });
  };
  EXPECT_EQ(check("## ADR-1\n", "Waive 1 obligation", "x: `flag:a#x`"), "no error");
  EXPECT_EQ(check("## ADR-1\n```\n", "t", "`flag:a#x`"),
            "rust/DECISIONS.md ends inside a code block that is not closed: close the block (a "
            "line with ``` or ~~~), then run the command again; nothing was written");
  // The line break in the title makes a heading of its own, giving three records where two are
  // expected.
  EXPECT_EQ(check("## ADR-1\n", "t\n## ADR-3: x", "`flag:a#x`"),
            "ADR-002 would change more of rust/DECISIONS.md than its own section once written (a "
            "name it cites holds a line break, a title or a code fence), so it would not be read "
            "back as written: nothing was written");
  // One record is added as it should be, so the first comparison passes; the clash shows only when
  // the titles with number 2 are counted.
  EXPECT_EQ(check("## ADR-2\n", "t", "`flag:a#x`"),
            "ADR-002 would be titled 2 times in rust/DECISIONS.md once written, so it would not "
            "be read back: fix the journal, then run the command again; nothing was written");
  // The name is there but without backticks, which does not count as citing it.
  EXPECT_EQ(check("## ADR-1\n", "t", "flag:a#x"),
            "ADR-002 would not name `flag:a#x` in rust/DECISIONS.md once written, so the decision "
            "would not hold: fix the journal, then run the command again; nothing was written");
}

}  // namespace
}  // namespace zelvane::obligations::standing
