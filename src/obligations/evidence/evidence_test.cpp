/*
 * Checks the text and JSON renderings of evidence against exact strings, with the evidence built
 * in memory. Entries pass through `with_entries`, which derives the family totals from those same
 * entries, so the summary rows and the final counts can be compared with the list. Layout is
 * pinned by whole-string comparison, and the places where a list is cut are tested on both sides
 * of the limit. Only the last check of the after-record test starts from a repository path.
 */
#include "obligations/evidence/evidence.h"

#include <gtest/gtest.h>

#include "json/write.h"
#include "obligations/evidence/build.h"

namespace zelvane::obligations::evidence {
namespace {

// Leaves the source lists empty apart from `units`, so a test that needs refused files or other
// sources sets them on the returned value.
Evidence with_entries(std::vector<Entry> entries, std::size_t units = 0) {
  Evidence evidence;
  for (std::size_t i = 0; i < units; ++i)
    evidence.sources.units.push_back({"rust/u", "u.py", 1});
  evidence.entries = std::move(entries);
  // Has to follow the move above, because the totals are counted from `evidence.entries`. A family
  // without entries still gets its totals, which the JSON test relies on.
  for (Family family : kFamilies)
    evidence.families.push_back(family_totals(family, evidence.entries));
  return evidence;
}

// The state is left at the default of `Entry`, which the expected JSON below spells "uncovered".
Entry uncovered(std::string id, Family family = Family::Env) {
  Entry entry;
  entry.id = std::move(id);
  entry.family = family;
  return entry;
}

TEST(EvidenceText, EmptyLedgerAndUnitCount) {
  // Families with a total of zero get no row, so the blank line after the heading and the one
  // after the empty table stand next to each other.
  EXPECT_EQ(render_evidence_text(with_entries({})),
            "Recorded cases for the obligations (0 CLI, 0 HTTP, 0 unit crates)\n"
            "\n"
            "\n"
            "0 of 0 obligations have no recorded case\n");
  EXPECT_TRUE(
      render_evidence_text(with_entries({}, 1))
          .starts_with("Recorded cases for the obligations (0 CLI, 0 HTTP, 1 unit crate)\n"));
  EXPECT_TRUE(render_evidence_text(with_entries({}, 3)).find("3 unit crates") != std::string::npos);
}

// The matched entry comes first in the input, yet the env row precedes error-path: rows follow
// family order, not entry order. The matched id must stay out of the list, and an entry with
// neither note nor candidate takes a single line.
TEST(EvidenceText, RowsRefusedAndUncoveredList) {
  Entry matched;
  matched.id = "error:a.py#f:raise E('x')";
  matched.family = Family::ErrorPath;
  matched.state = EntryState::Matched;
  matched.rule = "error-message";
  matched.cases = {"unit:rust/a:1"};
  matched.case_count = 1;
  Entry noted = uncovered("env:a.py#HOME");
  noted.note = "no recorded CLI case sets `HOME`";
  noted.candidate = R"({"args":[],"env":{"HOME":"<value>"}})";
  Evidence evidence = with_entries({matched, noted, uncovered("env:a.py#X")});
  evidence.sources.refused = {"rust/app-cases/x.toml: a link to nothing"};
  EXPECT_EQ(render_evidence_text(evidence),
            "Recorded cases for the obligations (0 CLI, 0 HTTP, 0 unit crates)\n"
            "\n"
            "env         0 matched / 0 declared / 2 uncovered of 2\n"
            "error-path  1 matched / 0 declared / 0 uncovered of 1\n"
            "\n"
            "Not read (left out of the cases above):\n"
            "  rust/app-cases/x.toml: a link to nothing\n"
            "\n"
            "Without a recorded case:\n"
            "  env:a.py#HOME\n"
            "    no recorded CLI case sets `HOME`\n"
            "    candidate: {\"args\":[],\"env\":{\"HOME\":\"<value>\"}}\n"
            "  env:a.py#X\n"
            "\n"
            "2 of 3 obligations have no recorded case\n");
}

// With 51 entries the ids run from V0 to V50, so V50 is the fifty-first and must give way to "1
// more". With 50 entries V50 does not exist, so the first check holds in both rounds and the
// second tells them apart.
TEST(EvidenceText, CutsTheListAtFifty) {
  for (std::size_t count : {50u, 51u}) {
    std::vector<Entry> entries;
    for (std::size_t i = 0; i < count; ++i)
      entries.push_back(uncovered(fmt::format("env:a#V{}", i)));
    const std::string text = render_evidence_text(with_entries(entries));
    EXPECT_EQ(text.find("env:a#V50\n"), std::string::npos);
    EXPECT_EQ(text.find("  ... and 1 more (see --json)\n") != std::string::npos, count == 51);
  }
}

// Unlike the text, the JSON keeps families whose counts are all zero. An absent rule, note or
// candidate drops its key, while `cases` and `case_count` stay as an empty array and 0.
TEST(EvidenceJson, KeysInOrderAndAbsentOnesLeftOut) {
  Entry declared;
  declared.id = "command:a.py#run";
  declared.family = Family::Command;
  declared.state = EntryState::Declared;
  declared.rule = "binding";
  declared.cases = {"cli:a"};
  declared.case_count = 1;
  const Evidence evidence = with_entries({declared, uncovered("env:a#V")});
  EXPECT_EQ(json::to_string(evidence_to_json(evidence)),
            R"({"schema":"zelvane/evidence@1","sources":{"cli_cases":0,"http_cases":0,"units":[]},)"
            R"("families":[{"family":"export","total":0,"matched":0,"declared":0,"uncovered":0},)"
            R"({"family":"command","total":1,"matched":0,"declared":1,"uncovered":0},)"
            R"({"family":"flag","total":0,"matched":0,"declared":0,"uncovered":0},)"
            R"({"family":"route","total":0,"matched":0,"declared":0,"uncovered":0},)"
            R"({"family":"env","total":1,"matched":0,"declared":0,"uncovered":1},)"
            R"({"family":"error-path","total":0,"matched":0,"declared":0,"uncovered":0}],)"
            R"("entries":[{"id":"command:a.py#run","family":"command","state":"declared",)"
            R"("rule":"binding","cases":["cli:a"],"case_count":1},)"
            R"({"id":"env:a#V","family":"env","state":"uncovered","cases":[],"case_count":0}]})");
}

TEST(UncoveredAfterRecord, ListsTenThenCounts) {
  const auto text = [](std::size_t uncovered_count) {
    std::vector<Entry> entries;
    for (std::size_t i = 0; i < uncovered_count; ++i)
      entries.push_back(uncovered(fmt::format("env:a#V{}", i)));
    // One matched entry is added to the uncovered ones, so the total is one higher: 10 uncovered
    // gives "10 of 11", and 0 gives "0 of 1".
    Entry matched = uncovered("env:a#M");
    matched.state = EntryState::Matched;
    entries.push_back(matched);
    return uncovered_after_record_text(with_entries(entries));
  };
  EXPECT_EQ(text(0), "Obligations without a recorded case: 0 of 1\n");
  const std::string ten = text(10);
  EXPECT_TRUE(ten.starts_with("Obligations without a recorded case: 10 of 11\n  env:a#V0\n"));
  EXPECT_TRUE(ten.ends_with("  env:a#V9\nrun `zelvane obligations --evidence` for candidates\n"));
  // The eleventh id, V10, is replaced by the count, so V9 is still the last id shown.
  EXPECT_TRUE(text(11).ends_with(
      "  env:a#V9\n  ... and 1 more\nrun `zelvane obligations --evidence` for candidates\n"));
  // `rfind` from position 0 can match only at the start, so a result of 0 means the text has this
  // prefix. A repository that cannot be checked is reported in the text instead of failing the
  // caller.
  EXPECT_EQ(print_uncovered_after_record("/nonexistent/repo")
                .rfind("Obligations without a recorded case: not checked (", 0),
            0u);
}

TEST(CaseListText, ShowsThreeThenACount) {
  EXPECT_EQ(case_list_text({}), "");
  EXPECT_EQ(case_list_text({"a", "b", "c"}), "a, b, c");
  EXPECT_EQ(case_list_text({"a", "b", "c", "d"}), "a, b, c (and 1 more)");
  EXPECT_EQ(case_list_text({"a", "b", "c", "d", "e"}), "a, b, c (and 2 more)");
}

}  // namespace
}  // namespace zelvane::obligations::evidence
