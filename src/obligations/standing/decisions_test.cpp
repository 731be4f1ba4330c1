/*
 * Drives read_obligation_decisions and its text helpers against small repositories written to a
 * scratch directory. Sample texts for the decision records, a waiver and an attestation are joined
 * into files, read back, and compared either as parsed structs or as the whole error message. The
 * first two tests go through the file system, where a decisions file must be written before
 * DECISIONS.md matters. The last one calls the helpers directly on strings.
 */
#include "obligations/standing/decisions.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/error_text.h"
#include "support/file_tree.h"
#include "support/run_binary.h"

namespace zelvane::obligations::standing {
namespace {
namespace fs = std::filesystem;
using testing::error_of;

// The section bodies matter as much as the headings: ADR-001 names three flag ids, ADR-002 only
// the family `flag`. A waiver of `flag:a.py#x` under ADR-002 or an attestation of `env` under
// ADR-001 therefore fails the mention rule.
constexpr std::string_view kAdrs =
    "# Decisions\n\n## ADR-001: Waive\nContext: `flag:a.py#x`, `flag:a.py#x2`, `flag:a.py#y`\n\n"
    "## ADR-002: Attest\nContext: `flag`\n";

// A throwaway repository root. The files are written on demand, so a test can also observe what
// happens while one of them is absent.
struct Repo {
  testing::ScratchDir dir;
  fs::path root() const { return dir.path(); }
  void decisions(std::string_view text) const {
    testing::write_file(root() / "rust/obligations-decisions.toml", text);
  }
  void adrs(std::string_view text) const {
    testing::write_file(root() / "rust/DECISIONS.md", text);
  }
  // Reads the files afresh on each call, so a test can rewrite one of them and ask again. The
  // parsed result is dropped, since only the failure text is of interest.
  std::string error() const {
    return error_of([&] { read_obligation_decisions(root()); });
  }
};

// Valid on its own against kAdrs, but a second copy repeats both ids and so produces the
// waived-twice problems.
constexpr std::string_view kWaiver =
    "[[waive]]\nadr = \"ADR-001\"\ndate = \"2026-01-02\"\nreason = \"not worth it\"\n"
    "items = [\"flag:a.py#x\", \"flag:a.py#y\"]\n";
// Holds several accepted edge cases: `ADR-2` finds the heading ADR-002, 2024-02-29 is a real leap
// day, and the reason contains a raw tab character.
constexpr std::string_view kAttestation =
    "[[attest]]\nadr = \"ADR-2\"\ndate = \"2024-02-29\"\nreason = \"read\tby hand\"\n"
    "family = \"flag\"\nstate = \"partial\"\nobligations = 3\nunlisted = 0\n"
    "fingerprint = \"00112233445566ff\"\n";

TEST(ObligationDecisions, ReadsWaiversAndAttestations) {
  // A directory stands where the record file belongs, so any attempt to open it would fail and
  // reveal an unwanted read.
  Repo repo;
  // No decisions file: nothing, and DECISIONS.md is not read even when it cannot be.
  fs::create_directories(repo.root() / "rust/DECISIONS.md");
  EXPECT_TRUE(read_obligation_decisions(repo.root()).waivers.empty());
  // A file of comments only still needs a readable DECISIONS.md.
  repo.decisions("# nothing yet\n");
  EXPECT_EQ(repo.error(), "rust/DECISIONS.md is not opened: not a regular file");
  // Removing the empty directory leaves no DECISIONS.md at all. That is no error while the
  // decisions file holds no tables, unlike a path that exists but is not a regular file.
  fs::remove(repo.root() / "rust/DECISIONS.md");
  EXPECT_TRUE(read_obligation_decisions(repo.root()).attestations.empty());

  repo.adrs(kAdrs);
  // The attestation sits between the two waivers, so the checks below also show that each kind
  // keeps its own file order. The second waiver reuses ADR-001 with an id not yet waived, because
  // a repeated id would be refused.
  repo.decisions(std::string(kWaiver) + std::string(kAttestation) +
                 "\n[[waive]]\nadr = \"ADR-001\"\ndate = \"2026-01-03\"\nreason = \"r\"\n"
                 "pattern = \"flag:*\"\nitems = [\"flag:a.py#x2\"]\n");
  const ObligationDecisions decisions = read_obligation_decisions(repo.root());
  ASSERT_EQ(decisions.waivers.size(), 2U);
  EXPECT_EQ(decisions.waivers[0].items, (std::vector<std::string>{"flag:a.py#x", "flag:a.py#y"}));
  EXPECT_EQ(decisions.waivers[0].pattern, std::nullopt);
  EXPECT_EQ(decisions.waivers[1].pattern, "flag:*");
  ASSERT_EQ(decisions.attestations.size(), 1U);
  const Attestation& attestation = decisions.attestations[0];
  // The number is matched without regard to leading zeros, but the field keeps the spelling from
  // the file.
  EXPECT_EQ(attestation.adr, "ADR-2");
  EXPECT_EQ(attestation.family, Family::Flag);
  EXPECT_EQ(attestation.state, Completeness::Partial);
  EXPECT_EQ(attestation.obligations, 3U);
  EXPECT_EQ(attestation.fingerprint, "00112233445566ff");
}

TEST(ObligationDecisions, EveryProblemOfTheFileInOneError) {
  Repo repo;
  repo.adrs(std::string(kAdrs) + "\n## ADR-004: one\n`x`\n\n## ADR-4: two\n`x`\n");
  // `problems` is the part after the fixed "invalid ...:" prefix, with its entries in the order
  // they must be reported.
  struct Case {
    std::string text;
    std::string problems;
  };
  // Problems inside a table come in a fixed field order, and those between tables come last: the
  // mention problem of attestation #3 precedes the repeated `flag` fingerprint of #1 and #2. An
  // unquoted date is a TOML date, not a string, so it is reported as missing. Items are judged one
  // by one: "a", "", "a", 3 gives a bad item, a duplicate, then another bad item. An id waived
  // three times is reported twice, as `flag:a.py#y` shows.
  const Case cases[] = {
      {"waivers = 1\n[waive]\nadr = \"x\"\n",
       "\n  - unknown key `waivers` (the tables are `[[waive]]` and `[[attest]]`)"
       "\n  - `waive` must be written as `[[waive]]` tables"},
      {"[[waive]]\nextra = 1\ndate = 2026-01-02\nreason = \"a\\rb\"\nitems = []\n",
       "\n  - [[waive]] #1: `adr` is missing or empty: name the decision record"
       "\n  - [[waive]] #1: `date` is missing or empty"
       "\n  - [[waive]] #1: `reason`: the reason must be on one line"
       "\n  - [[waive]] #1: unknown key `extra`"
       "\n  - [[waive]] #1: `items` is empty"},
      {"[[waive]]\nadr = \"ADR-9\"\ndate = \"2026-02-29\"\nreason = \"\\u0007\"\n"
       "items = [\"a\", \"\", \"a\", 3]\npattern = \" \"\n",
       "\n  - [[waive]] #1: ADR-9 is not in rust/DECISIONS.md: a waiver only holds with its "
       "decision record"
       "\n  - [[waive]] #1: `date` `2026-02-29` is not a date written YYYY-MM-DD"
       "\n  - [[waive]] #1: `reason`: the reason must be printable text: it holds a control "
       "character"
       "\n  - [[waive]] #1: `items` holds something that is not a non-empty string"
       "\n  - [[waive]] #1: `a` is listed twice in `items`"
       "\n  - [[waive]] #1: `items` holds something that is not a non-empty string"
       "\n  - [[waive]] #1: `pattern` must be a non-empty string when it is there"},
      {"[[waive]]\nadr = \"ADR-004\"\ndate = \"2024-2-09\"\nreason = \"   \"\nitems = \"x\"\n",
       "\n  - [[waive]] #1: ADR-004 is titled 2 times in rust/DECISIONS.md (lines 9, 12): a "
       "waiver needs one record, not an ambiguous one"
       "\n  - [[waive]] #1: `date` `2024-2-09` is not a date written YYYY-MM-DD"
       "\n  - [[waive]] #1: `reason`: the reason is empty: say why"
       "\n  - [[waive]] #1: `items` must be a non-empty array of obligation ids"},
      // The mention rule reads the first item only.
      {"[[waive]]\nadr = \"ADR-002\"\ndate = \"2026-01-02\"\nreason = \"r\"\n"
       "items = [\"flag:a.py#x\", \"flag\"]\n",
       "\n  - [[waive]] #1: ADR-002 does not mention `flag:a.py#x`: the section must name what "
       "the decision decides"},
      {std::string(kWaiver) + std::string(kWaiver) +
           "[[waive]]\nadr = \"ADR-002\"\ndate = \"2026-01-02\"\nreason = \"r\"\n"
           "items = [\"flag\", \"flag:a.py#y\"]\n",
       "\n  - `flag:a.py#x` is waived twice (both under ADR-001)"
       "\n  - `flag:a.py#y` is waived twice (both under ADR-001)"
       "\n  - `flag:a.py#y` is waived twice (ADR-001 and ADR-002)"},
      {"[[attest]]\nadr = \"ADR-002\"\ndate = \"+024-01-01\"\nreason = \"r\"\nfamily = \"Export\"\n"
       "state = \"complete\"\nobligations = -1\nunlisted = 3.0\nfingerprint = "
       "\"00112233445566FF\"\n",
       "\n  - [[attest]] #1: `date` `+024-01-01` is not a date written YYYY-MM-DD"
       "\n  - [[attest]] #1: unknown family `Export` (one of export, command, flag, route, env, "
       "error-path)"
       "\n  - [[attest]] #1: `state` is `complete`: a complete family needs no attestation"
       "\n  - [[attest]] #1: `obligations` must be a whole number, zero or more"
       "\n  - [[attest]] #1: `unlisted` must be a whole number, zero or more"
       "\n  - [[attest]] #1: `fingerprint` `00112233445566FF` is not 16 lowercase hexadecimal "
       "digits"},
      {"[[attest]]\nadr = \"ADR-002\"\ndate = \"2026-01-01\"\nreason = \"r\"\nfamily = \"\"\n"
       "state = \"done\"\nfingerprint = \"1\"\n",
       "\n  - [[attest]] #1: `family` is missing or empty"
       "\n  - [[attest]] #1: unknown state `done` (one of complete, enumerated, partial, unknown, "
       "none-found)"
       "\n  - [[attest]] #1: `obligations` must be a whole number, zero or more"
       "\n  - [[attest]] #1: `unlisted` must be a whole number, zero or more"
       "\n  - [[attest]] #1: `fingerprint` `1` is not 16 lowercase hexadecimal digits"},
      {std::string(kAttestation) + std::string(kAttestation) +
           "[[attest]]\nadr = \"ADR-001\"\ndate = \"2026-01-01\"\nreason = \"r\"\n"
           "family = \"env\"\nstate = \"unknown\"\nobligations = 0\nunlisted = 0\n"
           "fingerprint = \"0000000000000000\"\n",
       "\n  - [[attest]] #3: ADR-001 does not mention `env`: the section must name what the "
       "decision decides"
       "\n  - family `flag` is attested twice with the same fingerprint"},
  };
  for (const Case& c : cases) {
    repo.decisions(c.text);
    // Comparing the full text means an extra, missing or reordered problem fails the case.
    // DECISIONS.md stays the same throughout; only the decisions file is replaced.
    EXPECT_EQ(repo.error(), "invalid rust/obligations-decisions.toml:" + c.problems) << c.text;
  }
  repo.decisions("[[waive]\n");
  // Searching with rfind from position 0 matches only at the start, so this is a prefix test. The
  // parser's own details after it are left open.
  EXPECT_EQ(repo.error().rfind("invalid rust/obligations-decisions.toml: TOML parse error", 0), 0U)
      << repo.error();
}

TEST(ObligationDecisions, ReasonsAndDates) {
  // Tab is the control character a reason may contain.
  EXPECT_EQ(check_reason("a\tb"), std::nullopt);
  // A no-break space followed by a plain space is still blank, so the test for emptiness must know
  // Unicode white space, not just ASCII.
  EXPECT_EQ(check_reason("\u00a0 "), "the reason is empty: say why");
  // U+0085 lies outside ASCII, so a check of the low control range alone would let it through.
  EXPECT_EQ(check_reason("a\u0085b"),
            "the reason must be printable text: it holds a control character");
  // Years divisible by 100 are leap years only when also divisible by 400: 0000 and 2000 pass,
  // while 1900 fails below.
  for (const std::string_view date : {"2024-02-29", "0000-02-29", "2000-02-29", "2026-12-31"})
    EXPECT_TRUE(is_calendar_date(date)) << date;
  // Besides impossible days and months, this covers shape: "20260-1-01" has ten characters but a
  // misplaced dash, "2026-01-01-" has one too many, and the full-width digits are not ASCII
  // digits.
  for (const std::string_view date : {"1900-02-29", "2026-04-31", "2026-13-01", "2026-00-10",
                                      "2026-01-00", "20260-1-01", "2026-01-01-", "２０２６-01-01"})
    EXPECT_FALSE(is_calendar_date(date)) << date;
  // The existing "x:" must survive, because the helper appends and does not clear.
  std::string out = "x:";
  push_display_items({"a", "b"}, out);
  EXPECT_EQ(out, "x:\n  - a\n  - b");
}

}  // namespace
}  // namespace zelvane::obligations::standing
