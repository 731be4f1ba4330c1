/*
 * Checks how a standing is computed, how it reads as text and JSON, and how fallback entries are
 * shown and sorted. The small builders at the top fill in ledger reports, evidence, waivers and
 * fallbacks, and `inputs` joins some of them into a Python ledger that several tests copy and
 * alter. The tests of the computation work in memory and read no repository. The tests of the text
 * and JSON start from a hand-built `Standing`, so they can hold combinations and counts that no
 * ledger has to produce.
 */
#include "obligations/standing/standing.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "base/hash.h"
#include "json/write.h"
#include "obligations/standing/standing_text.h"

namespace zelvane::obligations::standing {
namespace {

using evidence::Entry;
using evidence::EntryState;

// Fills the record by position, so reordering the fields of `FamilyReport` changes what the tests
// build. The count given here stays 0, and the fingerprints take their counts from the obligations
// and unresolved places instead.
FamilyReport report(Family family, Completeness completeness,
                    std::optional<std::string> reason = std::nullopt) {
  return {family, completeness, 0, std::move(reason), {}};
}

// Leaves the note and the candidate unset; a test that needs them assigns them afterwards.
Entry entry(std::string id, Family family, EntryState state) {
  Entry e;
  e.id = std::move(id);
  e.family = family;
  e.state = state;
  return e;
}

// Every waiver made here shares one date and one reason, so the ADR is what tells in a result
// which waiver was applied.
Waiver waiver(std::string adr, std::vector<std::string> items) {
  return {std::move(adr), "2026-01-01", "not worth a case", std::move(items), std::nullopt};
}

ClassifiedFallback fallback(std::string id, FallbackEntry entry, FallbackVerdict verdict,
                            std::optional<std::uint16_t> status = std::nullopt) {
  return {std::move(id), std::move(entry), status, std::move(verdict)};
}

// A Python ledger with flags and commands, exports complete.
StandingInputs inputs() {
  // Each call builds a new value, so a test can change its copy without touching another.
  // Evidence, decisions and fallbacks start empty. The Command and Flag families are not complete,
  // so both block until a test adds attestations that match.
  StandingInputs in;
  in.ledger.language = Language::Python;
  in.ledger.families = {report(Family::Export, Completeness::Complete),
                        report(Family::Command, Completeness::Enumerated, "argparse"),
                        report(Family::Flag, Completeness::Partial, "one place not read")};
  in.ledger.obligations = {
      {"command:cli.py#run", Family::Command, "run", "cli.py:3", {}, {}},
      {"flag:cli.py#run/--out", Family::Flag, "--out", "cli.py:4", {}, "-o"},
      {"flag:cli.py#run/--dry", Family::Flag, "--dry", "cli.py:5", {}, {}},
  };
  in.ledger.unresolved = {{Family::Flag, "cli.py:9", "a dynamic add_argument"}};
  return in;
}

// Shows both ways for an obligation not to block: a recorded case matches it, or a person declared
// the binding. The one family is complete and therefore needs no attestation.
TEST(Standing, NothingBlocksWhenEverythingIsCoveredOrComplete) {
  StandingInputs in;
  in.ledger.language = Language::Python;
  in.ledger.families = {report(Family::Export, Completeness::Complete)};
  in.evidence.entries = {entry("export:a.py#f", Family::Export, EntryState::Matched),
                         entry("export:a.py#g", Family::Export, EntryState::Declared)};
  const Standing standing = compute_standing(in);
  EXPECT_TRUE(standing.blocking.empty());
  EXPECT_TRUE(standing.waived.empty() && standing.attested.empty() && standing.notes.empty());
  EXPECT_EQ(render_standing_text(standing),
            "Standing of the original's obligations (Python): nothing blocks `app lift`.\n\n");
  // With nothing blocking, the check returns no messages, while the full report still prints its
  // heading line.
  EXPECT_TRUE(obligations_check_text(standing, ".").empty());
  EXPECT_EQ(
      json::to_string(to_json(standing)),
      R"({"schema":"zelvane/standing@1","language":"python","blocking":{"uncovered":[],)"
      R"("families":[],"wildcards":[],"fallbacks":[]},"waived":[],"attested":[],"notes":[]})");
}

// Covers the waiver rules in one run: what a waiver takes off, what it cannot take off, and which
// note it earns once it holds nothing. Two families also block here for lack of attestations, but
// this test does not look at them.
TEST(Standing, WaiversTakeItemsOffAndNoteWhatTheyNoLongerHold) {
  StandingInputs in = inputs();
  Entry run = entry("command:cli.py#run", Family::Command, EntryState::Uncovered);
  run.note = "no recorded case runs it";
  run.candidate = "run --help";
  // `--out` is uncovered and waived, while `--dry` is matched, so a waiver on it is left with
  // nothing to hold.
  in.evidence.entries = {run, entry("flag:cli.py#run/--out", Family::Flag, EntryState::Uncovered),
                         entry("flag:cli.py#run/--dry", Family::Flag, EntryState::Matched)};
  // One readable file and one unread file, both listed by ADR-001, separate the waivable case from
  // the one that has to be repaired.
  in.wildcard_items = {{"wildcard:cli:a#stdout@0011223344556677", "cli:a", "stdout", {}},
                       {"wildcard:unread:rust/app-cases/b", "cli:b", "case", "a link to nothing"}};
  // The five entries go through all four verdicts: two outside the registry, and one each
  // recorded, explained and refused. Of the two outside, just `fallback:skipped#4` is waived, so
  // `fallback:cli#1` is the one left to block.
  in.stored_fallbacks = {
      fallback("fallback:cli#1", CliEntry{{"run", "a b"}, false, {}},
               FallbackOutside{"not a declared command"}, 2),
      fallback("fallback:http#2", HttpEntry{"GET", "/x", {}}, FallbackRecorded{}),
      fallback("fallback:cli#3", CliEntry{{"run"}, false, {}},
               FallbackExplained{"a command line the registry reads", {}}, 0),
      fallback("fallback:skipped#4", SkippedEntry{70000, "00000000000000aa"},
               FallbackOutside{"too long"}),
      fallback("fallback:cli#5", CliEntry{{"x"}, false, {}}, FallbackRefused{}, 1),
  };
  // `flag:cli.py#run/--out` is in both waivers to show which of them is applied. The other ids of
  // ADR-002 each lead to a note: one has a matched case, one is explained, and two are found
  // nowhere.
  in.decisions.waivers = {
      waiver("ADR-001", {"flag:cli.py#run/--out", "wildcard:cli:a#stdout@0011223344556677",
                         "wildcard:unread:rust/app-cases/b", "fallback:skipped#4"}),
      waiver("ADR-002", {"flag:cli.py#run/--dry", "fallback:http#2", "fallback:cli#9",
                         "export:gone.py#f", "flag:cli.py#run/--out"}),
  };
  const Standing standing = compute_standing(in);

  // The note and the candidate of the evidence entry must reach the blocking item unchanged, since
  // they tell the user how to record the case.
  ASSERT_EQ(standing.blocking.uncovered.size(), 1U);
  EXPECT_EQ(standing.blocking.uncovered[0], (Uncovered{"command:cli.py#run", Family::Command,
                                                       "no recorded case runs it", "run --help"}));
  // An unread file blocks even when a waiver names it.
  ASSERT_EQ(standing.blocking.wildcards.size(), 1U);
  EXPECT_EQ(standing.blocking.wildcards[0].id, "wildcard:unread:rust/app-cases/b");
  ASSERT_EQ(standing.blocking.fallbacks.size(), 1U);
  EXPECT_EQ(standing.blocking.fallbacks[0],
            (FallbackItem{"fallback:cli#1", "cli", "run \"a b\"", 2, "not a declared command"}));
  // The first waiver listing an id is the one that counts.
  EXPECT_EQ(standing.waived,
            (std::vector<WaivedItem>{
                {"flag:cli.py#run/--out", "ADR-001", "not worth a case"},
                {"wildcard:cli:a#stdout@0011223344556677", "ADR-001", "not worth a case"},
                {"fallback:skipped#4", "ADR-001", "not worth a case"}}));
  // The first five notes follow the byte order of the waived ids, which is why ADR-001 comes after
  // the ADR-002 ones. The last two follow the order of the stored fallbacks. `fallback:http#2`
  // appears twice, once for its useless waiver and once because it no longer blocks, while the
  // refused `fallback:cli#5` appears nowhere.
  EXPECT_EQ(standing.notes,
            (std::vector<std::string>{
                "`export:gone.py#f` is waived (ADR-002) but is no longer in the ledger or the "
                "recorded cases: the waiver holds nothing",
                "`fallback:cli#9` is waived (ADR-002) but is no longer in "
                "rust/obligations-fallbacks.jsonl: the waiver holds nothing",
                "`fallback:http#2` is waived (ADR-002) but a recorded case or the registry "
                "explains it now: the waiver holds nothing",
                "`flag:cli.py#run/--dry` is waived (ADR-002) but has a recorded case now: the "
                "waiver holds nothing",
                "`wildcard:unread:rust/app-cases/b` is waived (ADR-001) but is no longer in the "
                "ledger or the recorded cases: the waiver holds nothing",
                "`fallback:http#2` (GET /x) has a recorded case now: it no longer blocks",
                "`fallback:cli#3` (run) is explained by the registry now (a command line the "
                "registry reads): it no longer blocks",
            }));
  // Ids that are already waived stay in this set. The unread file, the matched flag and the
  // recorded, explained and refused fallbacks are missing from it.
  EXPECT_EQ(waivable_ids(in), (std::set<std::string>{"command:cli.py#run", "fallback:cli#1",
                                                     "fallback:skipped#4", "flag:cli.py#run/--out",
                                                     "wildcard:cli:a#stdout@0011223344556677"}));
}

// Separates what may change without voiding an attestation, such as list order, line numbers and
// the kind of white space, from what must void it.
TEST(Standing, FamilyFingerprintsIgnoreOrderAndLineNumbers) {
  StandingInputs in = inputs();
  const std::string flags = family_fingerprint(in, Family::Flag)->fingerprint;
  // Spells out the hashed text, so an accidental change of the layout fails here. `--dry` comes
  // first because the lines are sorted, a missing detail is written as empty, and "cli.py:9" has
  // lost its line number.
  EXPECT_EQ(flags, fnv1a64_hex("state=partial\n"
                               "id=flag:cli.py#run/--dry\tdetail=\n"
                               "id=flag:cli.py#run/--out\tdetail=-o\n"
                               "site=cli.py\ta dynamic add_argument\n"));
  EXPECT_EQ(family_fingerprint(in, Family::Command)->obligations, 1U);
  // The ledger has no report for routes, which gives no fingerprint at all, unlike a family that
  // is reported with nothing found.
  EXPECT_EQ(family_fingerprint(in, Family::Route), std::nullopt);

  StandingInputs moved = inputs();
  std::swap(moved.ledger.obligations[1], moved.ledger.obligations[2]);
  moved.ledger.unresolved[0].site = "cli.py:44";
  EXPECT_EQ(family_fingerprint(moved, Family::Flag)->fingerprint, flags);

  // A tab, a carriage return and a line feed each turn into one space, so the CR LF pair equals
  // the two spaces before "c" in the second text.
  StandingInputs tabbed = inputs();
  tabbed.ledger.obligations[1].detail = "a\tb\r\nc";
  StandingInputs spaced = inputs();
  spaced.ledger.obligations[1].detail = "a b  c";
  EXPECT_EQ(family_fingerprint(tabbed, Family::Flag)->fingerprint,
            family_fingerprint(spaced, Family::Flag)->fingerprint);

  // Each change touches one hashed part of the Flag family: a detail, the number of obligations,
  // the reason of an unresolved place, and the state, whose report is third in the list. All four
  // must give another digest.
  for (const auto& change : std::vector<std::function<void(StandingInputs&)>>{
           [](StandingInputs& i) { i.ledger.obligations[1].detail = "-x"; },
           [](StandingInputs& i) { i.ledger.obligations.pop_back(); },
           [](StandingInputs& i) { i.ledger.unresolved[0].reason = "other"; },
           [](StandingInputs& i) { i.ledger.families[2].completeness = Completeness::Unknown; },
       }) {
    StandingInputs changed = inputs();
    change(changed);
    EXPECT_NE(family_fingerprint(changed, Family::Flag)->fingerprint, flags);
  }
  // With no obligations and no unresolved places the text shrinks to its state line, so even an
  // empty family has a digest that can be attested.
  StandingInputs empty;
  empty.ledger.families = {report(Family::Env, Completeness::NoneFound)};
  const FamilyFingerprint env = *family_fingerprint(empty, Family::Env);
  EXPECT_EQ(env.fingerprint, fnv1a64_hex("state=none-found\n"));
  EXPECT_EQ(env.obligations + env.unlisted, 0U);
}

// Five attestations cover the possible outcomes: replaced by a later one, stale, matching, not
// needed, and meant for a family that the ledger does not report.
TEST(Standing, OnlyTheLastAttestationOfAFamilyCounts) {
  StandingInputs in = inputs();
  const std::string flags = family_fingerprint(in, Family::Flag)->fingerprint;
  const std::string commands = family_fingerprint(in, Family::Command)->fingerprint;
  // State and counts are deliberately fixed at partial, 7 and 1, which differ from the ledger's
  // own figures, so the results show where the numbers were taken from.
  const auto attest = [](std::string adr, Family family, std::string fingerprint) {
    return Attestation{
        std::move(adr),        "2026-01-01", "r", family, Completeness::Partial, 7, 1,
        std::move(fingerprint)};
  };
  // ADR-001 carries the right digest for the flags but ADR-002 follows it, so the flags still
  // block. ADR-005 names a family without a report and has no effect, not even a note.
  in.decisions.attestations = {attest("ADR-001", Family::Flag, flags),
                               attest("ADR-002", Family::Flag, "0000000000000000"),
                               attest("ADR-003", Family::Command, commands),
                               attest("ADR-004", Family::Export, "0000000000000000"),
                               attest("ADR-005", Family::Route, "0000000000000000")};
  const Standing standing = compute_standing(in);
  // The Command family matches by digest although the ledger has it as enumerated with 1
  // obligation. The figures reported are the signed ones, 7 and 1.
  EXPECT_EQ(
      standing.attested,
      (std::vector<AttestedFamily>{{Family::Command, "ADR-003", Completeness::Partial, 7, 1}}));
  ASSERT_EQ(standing.blocking.families.size(), 1U);
  // The outer 2 and 1 are today's counts from the ledger; the 7 and 1 inside belong to the stale
  // ADR-002.
  EXPECT_EQ(standing.blocking.families[0],
            (UnattestedFamily{Family::Flag, Completeness::Partial, 2, 1, "one place not read",
                              StaleAttestation{"ADR-002", Completeness::Partial, 7, 1}}));
  EXPECT_EQ(standing.notes, (std::vector<std::string>{
                                "export is complete now: its attestation (ADR-004) is no longer "
                                "needed"}));
}

// Builds one standing large enough to reach the limits of both texts, then compares the full
// report at its head and tail and the short check messages in full.
TEST(StandingText, ReportAndLiftBlockers) {
  Standing standing;
  standing.language = Language::Python;
  // Fifty-one flags and the environment variable added after the loop make 52 uncovered items,
  // more than the 50 that the report lists. The first one alone has a note and a candidate, so the
  // lines with and without them are both seen.
  for (int i = 0; i < 51; ++i) {
    standing.blocking.uncovered.push_back(
        {fmt::format("flag:a.py#--f{:02}", i), Family::Flag,
         i == 0 ? std::optional<std::string>("no case passes it") : std::nullopt,
         i == 0 ? std::optional<std::string>("a --f00") : std::nullopt});
  }
  standing.blocking.uncovered.push_back({"env:a.py#HOME", Family::Env, {}, {}});
  // One family was never attested and the other has a stale attestation, so the longer sentence
  // appears for the second alone. The names differ in length, which also shows the padding of the
  // columns.
  standing.blocking.families = {{Family::ErrorPath, Completeness::NoneFound, 0, 0, {}, {}},
                                {Family::Env, Completeness::Partial, 1, 2, "two reads not followed",
                                 StaleAttestation{"ADR-003", Completeness::Partial, 1, 1}}};
  standing.blocking.wildcards = {{"wildcard:cli:a#stdout@00", "cli:a", "stdout", {}},
                                 {"wildcard:unread:x", "x", "case", "a link to nothing"}};
  // The second entry is a `skipped` one, which brings in the extra paragraph on entries that
  // cannot be recorded.
  standing.blocking.fallbacks = {{"fallback:cli#1", "cli", "run", 502, "why"},
                                 {"fallback:skipped#2", "skipped", "<size>", {}, "only a size"}};
  standing.waived = {{"flag:a.py#--x", "ADR-001", "r"}};
  standing.attested = {{Family::Command, "ADR-002", Completeness::Enumerated, 3, 0}};
  standing.notes = {"a note"};

  const std::string text = render_standing_text(standing);
  // The total of 58 adds the four blocking lists: 52 uncovered, 2 families, 2 wildcards and 2
  // fallbacks. Waived and attested items are not part of it.
  const std::string expected_head =
      "Standing of the original's obligations (Python): 58 block `app lift`.\n\n"
      "Obligations with no recorded case: 52 (flag 51, env 1)\n"
      "  flag:a.py#--f00  no case passes it\n"
      "      to record it: a --f00\n"
      "  flag:a.py#--f01\n";
  EXPECT_EQ(text.substr(0, expected_head.size()), expected_head);
  // The list stops after `--f49`, so `--f50` and the environment variable are the `2 more`.
  // Comparing head and tail separately skips the long run of similar lines between them.
  const std::string expected_tail =
      "  flag:a.py#--f49\n"
      "  ... and 2 more (see --json)\n"
      "  Record a case for each, name the case that exercises it in "
      "rust/obligations-bindings.toml\n"
      "  (`[[bind]]` with `obligation`, `cases` and `reason`), or decide it is not worth one\n"
      "  (an id or a pattern such as 'flag:*'):\n"
      "    zelvane obligations waive <id>... --reason \"<why>\"\n\n"
      "Families nobody has attested: 2\n"
      "  error-path  none-found  0 listed, 0 not listed\n"
      "  env         partial     1 listed, 2 not listed; attested under ADR-003 when it had 1 "
      "listed and 1 not listed (partial), so the attestation no longer holds\n"
      "              two reads not followed\n"
      "  A person signs what the ledger cannot see:\n"
      "    zelvane obligations attest error-path env --reason \"<why>\"\n\n"
      "Expected files with a `...` line (any number of lines) or that could not be opened: 2\n"
      "  wildcard:cli:a#stdout@00  (cli:a, stdout)\n"
      "  wildcard:unread:x  not read: a link to nothing\n"
      "  A `...` line makes the file accept any output between its neighbours:\n"
      "    zelvane obligations waive <id>... --reason \"<why>\"\n"
      "  A file that could not be opened is fixed, not waived.\n\n"
      "Fallbacks to the original that nothing explains: 2\n"
      "  fallback:cli#1  run -> 502\n"
      "      why\n"
      "  fallback:skipped#2  <size>\n"
      "      only a size\n"
      "  Record each as a case, then record it:\n"
      "    zelvane obligations fallbacks <journal>... --inputs <file>\n"
      "    zelvane app record --inputs <file>\n"
      "  or decide it is not worth one:\n"
      "    zelvane obligations waive <id>... --reason \"<why>\"\n\n"
      "  A `skipped` or `truncated` one has only a size to go by, so it cannot be recorded:\n"
      "    run again with a fresh journal, or waive it\n\n"
      "Waived: 1\n"
      "  flag:a.py#--x  ADR-001  r\n"
      "Attested: 1\n"
      "  command     ADR-002  3 listed, 0 not listed (enumerated)\n"
      "\nNotes:\n"
      "  a note\n";
  // Checked first and fatally, because the subtraction in the next line would wrap around if the
  // text were shorter than the expected tail.
  ASSERT_GE(text.size(), expected_tail.size());
  EXPECT_EQ(text.substr(text.size() - expected_tail.size()), expected_tail);

  // The repository argument is passed with its shell quotes already on and appears unchanged
  // inside the suggested commands. There is one message for each of the four blocking lists, in a
  // fixed order.
  const std::vector<std::string> blockers = obligations_check_text(standing, "'my repo'");
  ASSERT_EQ(blockers.size(), 4U);
  // These messages name at most 10 ids here, fewer than the report does, and give the rest as a
  // number: 52 less 10 is 42.
  EXPECT_EQ(blockers[0],
            "52 obligations no recorded case exercises: flag 51, env 1 (flag:a.py#--f00, "
            "flag:a.py#--f01, flag:a.py#--f02, flag:a.py#--f03, flag:a.py#--f04, flag:a.py#--f05, "
            "flag:a.py#--f06, flag:a.py#--f07, flag:a.py#--f08, flag:a.py#--f09 and 42 more): "
            "record a case for each, name the case that does in rust/obligations-bindings.toml, "
            "or `zelvane obligations waive <id>... --reason \"<why>\" --repo 'my repo'` (an id or "
            "a pattern such as 'flag:*'); `zelvane obligations 'my repo' --check` lists them all");
  // The families are named inside the command itself, so it can be copied once a reason is filled
  // in. The count of 1 refers to the stale attestation of `env`.
  EXPECT_EQ(blockers[1],
            "2 families the ledger cannot prove complete and nobody attested, 1 with an "
            "attestation that no longer matches: `zelvane obligations attest error-path env "
            "--reason \"<why>\" --repo 'my repo'`; `zelvane obligations 'my repo' --check` lists "
            "them all");
  // The unread file counts among the 2, but the message says separately that 1 of them has to be
  // fixed and cannot be waived.
  EXPECT_EQ(blockers[2],
            "2 files in the recorded expected output hold a `...` line that matches any number of "
            "lines, or could not be read: wildcard:cli:a#stdout@00, wildcard:unread:x (1 of them "
            "could not be opened: fix the file, they cannot be waived); `zelvane obligations "
            "waive <id> --reason \"<why>\" --repo 'my repo'`; `zelvane obligations 'my repo' "
            "--check` lists them all");
  EXPECT_EQ(blockers[3],
            "2 fallbacks the front door handed back to the original that no recorded case or "
            "registry entry explains: fallback:cli#1, fallback:skipped#2; `zelvane obligations "
            "fallbacks <journal> --repo 'my repo' --inputs <file>` then `zelvane app record "
            "--inputs <file>`, or `zelvane obligations waive <id> --reason \"<why>\" --repo 'my "
            "repo'`; `zelvane obligations 'my repo' --check` lists them all; a `skipped` or "
            "`truncated` one cannot be recorded, only its size is known: run again with a fresh "
            "journal, or waive it");

  // A single item switches the message to the singular. The 66 characters compared are the length
  // of the expected text and end at the colon, ahead of the advice that follows.
  Standing one;
  one.blocking.uncovered = {{"export:a.py#f", Family::Export, {}, {}}};
  EXPECT_EQ(obligations_check_text(one, ".")[0].substr(0, 66),
            "1 obligation no recorded case exercises: export 1 (export:a.py#f):");
}

// Fills one item in each blocking list and leaves its optional fields unset, apart from `unread`,
// which the wildcard needs to show. A zero is not absent: `unlisted` is still written as 0, while
// `reason`, `stale` and `status` disappear.
TEST(StandingJson, OptionalKeysAreLeftOut) {
  Standing standing;
  standing.blocking.uncovered = {{"export:a.py#f", Family::Export, {}, {}}};
  standing.blocking.families = {{Family::Flag, Completeness::Partial, 1, 0, {}, {}}};
  standing.blocking.wildcards = {{"wildcard:unread:x", "x", "case", "gone"}};
  standing.blocking.fallbacks = {{"fallback:cli#1", "cli", "run", {}, "why"}};
  EXPECT_EQ(json::to_string(*to_json(standing).find("blocking")),
            R"({"uncovered":[{"id":"export:a.py#f","family":"export"}],)"
            R"("families":[{"family":"flag","state":"partial","obligations":1,"unlisted":0}],)"
            R"("wildcards":[{"id":"wildcard:unread:x","case":"x","field":"case","unread":"gone"}],)"
            R"("fallbacks":[{"id":"fallback:cli#1","kind":"cli","entry":"run","why":"why"}]})");
}

// Checks how arguments are quoted, how the kinds of entry are worded, and the order that sorting
// gives them.
TEST(FallbackEntries, DisplayFormsAndOrder) {
  struct Case {
    std::string_view argument;
    std::string_view shown;
  };
  // Plain path and option characters stay bare. An empty argument needs quotes to be visible at
  // all, and a space, an apostrophe or a non-ASCII letter brings them in too. Quotes, backslashes
  // and line feeds are escaped inside, and another control character is written as its code in
  // braces.
  const Case cases[] = {
      {"--out=a/b.txt", "--out=a/b.txt"},
      {"a+b,c%d", "a+b,c%d"},
      {"", "\"\""},
      {"a b", "\"a b\""},
      {"it's", "\"it's\""},
      {"é", "\"é\""},
      {"a\"b\\\n", "\"a\\\"b\\\\\\n\""},
      {"\x01", "\"\\u{1}\""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(quote_argument(c.argument), c.shown) << c.argument;
  EXPECT_EQ(describe_fallback_entry(SkippedEntry{9, "00000000000000ff"}),
            "<a fallback of 9 bytes (fnv 00000000000000ff), too long to be journaled>");
  EXPECT_EQ(describe_fallback_entry(TruncatedEntry{9, "00000000000000ff"}),
            "<the journal was cut after 9 bytes (fnv 00000000000000ff)>");
  // The digest of the request body is not shown, so two requests that differ in their body alone
  // read the same in this text.
  EXPECT_EQ(describe_fallback_entry(HttpEntry{"POST", "/a?b=1", Digest{3, "x"}}), "POST /a?b=1");

  // Kind first, then fields: a prefix before the longer list, an absent digest first.
  std::vector<FallbackEntry> entries = {TruncatedEntry{1, "a"},
                                        SkippedEntry{1, "a"},
                                        HttpEntry{"GET", "/", {}},
                                        CliEntry{{"a", "b"}, false, {}},
                                        CliEntry{{"a"}, false, Digest{0, "x"}},
                                        CliEntry{{"a"}, false, {}}};
  // The entries were listed exactly backwards, so each one must end up in the mirrored position.
  // The arguments are compared before the digest, which is why {"a"} with a digest still comes
  // before {"a", "b"}.
  std::ranges::sort(entries);
  EXPECT_EQ(entries[0], FallbackEntry(CliEntry{{"a"}, false, {}}));
  EXPECT_EQ(entries[1], FallbackEntry(CliEntry{{"a"}, false, Digest{0, "x"}}));
  EXPECT_EQ(entries[2], FallbackEntry(CliEntry{{"a", "b"}, false, {}}));
  // Positions 3 and 5 confirm that http entries follow the three cli ones and that truncated
  // entries come last, leaving position 4 to the skipped one.
  EXPECT_EQ(fallback_kind_name(entries[3]), "http");
  EXPECT_EQ(fallback_kind_name(entries[5]), "truncated");
}

}  // namespace
}  // namespace zelvane::obligations::standing
