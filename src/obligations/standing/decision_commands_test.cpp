/*
 * Exercises waiving and attesting, first on inputs built in memory and then on scratch
 * repositories with real files, locks and links. The repository tests run a command, read back
 * both written files and load the standing again to see what stopped blocking. Many steps build on
 * the files the previous step left, so the order inside a test matters, above all for the expected
 * ADR numbers. Refusals are compared as complete messages in most places, which makes the wording
 * part of what is tested.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <thread>

#include "obligations/standing/adr.h"
#include "obligations/standing/attest_command.h"
#include "obligations/standing/decision_writes.h"
#include "obligations/standing/decisions.h"
#include "obligations/standing/standing_inputs.h"
#include "obligations/standing/waive_command.h"
#include "process/cancel.h"
#include "support/error_text.h"
#include "support/file_tree.h"
#include "support/run_binary.h"

namespace zelvane::obligations::standing {
namespace {
namespace fs = std::filesystem;
using testing::error_of;
using testing::read_file;
using testing::write_file;

// A Python tool with two flags, no recorded case.
struct ToolRepo {
  // The scratch folder starts without a `rust` folder, so tests can tell from its absence that a
  // command stopped before taking the lock.
  testing::ScratchDir dir;
  ToolRepo() {
    write_file(dir.path() / "tool.py",
               "import argparse\n\n"
               "def _main():\n"
               // Without argparse's own help option: two flags to waive and attest.
               "    parser = argparse.ArgumentParser(prog=\"tool\", add_help=False)\n"
               "    parser.add_argument(\"--out\", help=\"where\")\n"
               "    parser.add_argument(\"-v\", \"--verbose\", action=\"store_true\")\n"
               "    parser.parse_args()\n");
  }
  fs::path root() const { return dir.path(); }
  std::string decisions() const { return read_file(root() / "rust/obligations-decisions.toml"); }
  std::string adrs() const { return read_file(root() / "rust/DECISIONS.md"); }
};

// Expects a pattern's fixed pieces to be found in order, with a star standing for zero or more
// characters and the rest matched exactly, case included.
TEST(StarPatterns, MatchPiecesInOrderWithoutOverlap) {
  struct Case {
    std::string_view pattern;
    std::string_view id;
    bool matches;
  };
  // The `ab*ba` pair shows the overlap rule: `aba` would have to use its one `b` for both pieces
  // and fails, while `abba` has room for both with an empty star. `acb` fails for `a*b*c` because
  // nothing after the `b` can match the `c`.
  const Case cases[] = {
      {"flag:*", "flag:a.py#--x", true},
      {"flag:*", "flags:x", false},
      {"*", "", true},
      {"export:src/*", "export:src/a/b.py#f", true},
      {"a*b*c", "axxbyyc", true},
      {"a*b*c", "acb", false},
      {"ab*ba", "aba", false},
      {"ab*ba", "abba", true},
      {"*#--x", "flag:a.py#--x", true},
      {"Flag:*", "flag:a", false},
      {"exact", "exact", true},
      {"exact", "exactly", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(match_star_pattern(c.pattern, c.id), c.matches) << c.pattern << " " << c.id;
}

// Builds one item for each refusal, plus two that do block, so that refusing and accepting are
// checked on the same inputs.
TEST(WaiveDecisions, RefusalsNameWhyEachItemCannotBeWaived) {
  StandingInputs in;
  // The first id ends in a literal star. It is expected to be treated as that ledger id and not as
  // a pattern, as its refusal below speaks of a recorded case. It has no evidence entry, unlike
  // the flag, which is uncovered.
  in.ledger.obligations = {{"export:a.py#f*", Family::Export, "f*", "a.py:1", {}, {}},
                           {"flag:a.py#--x", Family::Flag, "--x", "a.py:2", {}, {}}};
  evidence::Entry open;
  open.id = "flag:a.py#--x";
  open.family = Family::Flag;
  open.state = evidence::EntryState::Uncovered;
  in.evidence.entries = {open};
  // The first item carries the reason why it could not be opened and cannot be waived; the second
  // has none and can.
  in.wildcard_items = {{"wildcard:unread:x", "x", "case", "a link to nothing"},
                       {"wildcard:cli:a#stdout@1", "cli:a", "stdout", {}}};
  in.stored_fallbacks = {
      {"fallback:cli#r", CliEntry{{"r"}, false, {}}, 0, FallbackRecorded{}},
      {"fallback:cli#e", CliEntry{{"e"}, false, {}}, 0, FallbackExplained{"route GET /", {}}},
      {"fallback:cli#o", CliEntry{{"o"}, false, {}}, 3, FallbackOutside{"no command"}}};
  // Waives the one fallback that would otherwise block, which leaves `fallback:*` with nothing to
  // match.
  in.decisions.waivers = {{"ADR-001", "2026-01-01", "r", {"fallback:cli#o"}, {}}};

  const WaiveDecision refused =
      decide_waiver(in, {"fallback:cli#o", "wildcard:unread:x", "fallback:cli#r", "fallback:cli#e",
                         "export:a.py#f*", "nope", "fallback:*"});
  // Seven arguments give seven refusals in the order of the arguments: one bad item does not hide
  // the next.
  EXPECT_EQ(refused.refusals,
            (std::vector<std::string>{
                "nothing to waive: `fallback:cli#o` is already waived",
                "nothing to waive: `wildcard:unread:x` could not be opened (a link to nothing); "
                "fix the file instead",
                "nothing to waive: `fallback:cli#r` has a recorded case, so it does not block",
                "nothing to waive: `fallback:cli#e` is explained by the registry (route GET /), "
                "so it does not block",
                "nothing to waive: `export:a.py#f*` has a recorded case",
                "nothing to waive: `nope` is not in the ledger",
                "nothing to waive: the pattern `fallback:*` matches no obligation that blocks",
            }));

  // `*:cli:*` picks up the wildcard item but not the fallbacks, whose ids have `cli#` and not
  // `cli:`. The flag is reached twice, by its id and by `flag:*`, and must come out once.
  const WaiveDecision waived = decide_waiver(in, {"*:cli:*", "flag:a.py#--x", "flag:*"});
  EXPECT_TRUE(waived.refusals.empty());
  // The flag stands first although the argument that matches the wildcard item came first: the
  // result does not follow the order of the arguments.
  EXPECT_EQ(waived.waived, (std::vector<std::string>{"flag:a.py#--x", "wildcard:cli:a#stdout@1"}));
  // Just the arguments that are patterns are kept here, joined in the order given; the plain flag
  // id is left out.
  EXPECT_EQ(waived.pattern, "*:cli:*, flag:*");
}

TEST(DecisionCommands, WaiveWritesTheRecordAndTheTableAndChangesTheStanding) {
  ToolRepo repo;
  // The baseline: `--out` and `--verbose` both block, the second listed once in spite of its short
  // form `-v`.
  Standing before = load_standing_for_command(repo.root());
  ASSERT_EQ(before.blocking.uncovered.size(), 2U);

  EXPECT_EQ(error_of([&] { obligations_waive(repo.root(), {"flag:*"}, "   "); }),
            "the reason is empty: say why");
  EXPECT_FALSE(fs::exists(repo.root() / "rust"));  // refused before the lock
  // One unknown id refuses the whole call, even though `--out` alone could be waived.
  EXPECT_EQ(error_of([&] {
              obligations_waive(repo.root(), {"flag:tool.py#--out", "flag:tool.py#--nope"}, "r");
            }),
            "nothing to waive: `flag:tool.py#--nope` is not in the ledger");
  // The lock has been taken by now and has created `rust`, so the test looks for the record file
  // and not for the folder.
  EXPECT_FALSE(fs::exists(repo.root() / "rust/DECISIONS.md"));

  // The id repeats what the pattern already covers and the reason has spaces around it; the checks
  // below expect two ids and a trimmed reason.
  const WaiveOutcome outcome =
      obligations_waive(repo.root(), {"flag:*", "flag:tool.py#--out"}, "  not worth a case  ");
  EXPECT_EQ(outcome.adr, "ADR-001");
  EXPECT_EQ(outcome.waived,
            (std::vector<std::string>{"flag:tool.py#--out", "flag:tool.py#--verbose"}));
  EXPECT_EQ(outcome.pattern, "flag:*");
  const std::string adrs = repo.adrs();
  EXPECT_TRUE(
      adrs.starts_with("# Decisions\n\n## ADR-001: Waive 2 obligations\nStatus: accepted ("))
      << adrs;
  EXPECT_NE(adrs.find("\nContext: no recorded case exercises 2 obligations: `flag:tool.py#--out`, "
                      "`flag:tool.py#--verbose`\nDecision: waived, because not worth a case\n"),
            std::string::npos)
      << adrs;
  const std::string decisions = repo.decisions();
  // The table must have a `date`, but neither search pins its value, so the test does not depend
  // on the day it runs.
  EXPECT_NE(decisions.find("[[waive]]\nadr = \"ADR-001\"\n"), std::string::npos) << decisions;
  EXPECT_NE(decisions.find("reason = \"not worth a case\"\npattern = \"flag:*\"\n"
                           "items = [\"flag:tool.py#--out\", \"flag:tool.py#--verbose\"]"),
            std::string::npos)
      << decisions;

  const Standing after = load_standing_for_command(repo.root());
  EXPECT_TRUE(after.blocking.uncovered.empty());
  EXPECT_EQ(after.waived.size(), 2U);
  // A repeated pattern and a repeated id get different answers: the pattern finds nothing that
  // blocks, while the id is known to be waived.
  EXPECT_EQ(error_of([&] { obligations_waive(repo.root(), {"flag:*"}, "again"); }),
            "nothing to waive: the pattern `flag:*` matches no obligation that blocks");
  EXPECT_EQ(error_of([&] { obligations_waive(repo.root(), {"flag:tool.py#--out"}, "again"); }),
            "nothing to waive: `flag:tool.py#--out` is already waived");
}

// Ten new flags and the two of the fixture make twelve, two more than the record spells out.
TEST(DecisionCommands, ALongWaiverListsTenIdsInItsRecordAndAllInItsTable) {
  ToolRepo repo;
  std::string flags;
  for (int i = 0; i < 10; ++i)
    flags += fmt::format("    parser.add_argument(\"--f{}\")\n", i);
  // The new calls stand after `parse_args()` and are still expected to count as flags of the tool.
  write_file(repo.root() / "tool.py", read_file(repo.root() / "tool.py") + flags);
  const WaiveOutcome outcome = obligations_waive(repo.root(), {"flag:*"}, "r");
  ASSERT_EQ(outcome.waived.size(), 12U);
  const std::string adrs = repo.adrs();
  EXPECT_NE(adrs.find("## ADR-001: Waive 12 obligations\n"), std::string::npos) << adrs;
  // `--f0` to `--f9` come before `--out` and `--verbose`, so the ten spelled out end with `--f9`
  // and the other two are only counted.
  EXPECT_NE(adrs.find("`flag:tool.py#--f8`, `flag:tool.py#--f9` and 2 more, "
                      "listed in rust/obligations-decisions.toml\n"),
            std::string::npos)
      << adrs;
  // Reading back also proves that the shortened record is accepted: check_mention looks for the
  // first item alone, and that one is among the ten.
  EXPECT_EQ(read_obligation_decisions(repo.root()).waivers[0].items.size(), 12U);
}

TEST(DecisionCommands, AttestBindsTheFamilyToItsFingerprint) {
  ToolRepo repo;
  EXPECT_EQ(error_of([&] { obligations_attest(repo.root(), {}, "r"); }),
            "nothing to attest: name at least one family");
  // The flag family could be attested, but the complete export family refuses the whole call and
  // nothing is written for either.
  EXPECT_EQ(error_of([&] {
              obligations_attest(repo.root(), {Family::Export, Family::Flag}, "r");
            }),
            "nothing to attest: export is complete");
  EXPECT_FALSE(fs::exists(repo.root() / "rust/DECISIONS.md"));

  // Flag is named twice and must yield one table, with the order of first mention kept.
  const AttestOutcome first =
      obligations_attest(repo.root(), {Family::Flag, Family::ErrorPath, Family::Flag}, "read");
  EXPECT_EQ(first.adr, "ADR-001");
  EXPECT_EQ(first.families, (std::vector<Family>{Family::Flag, Family::ErrorPath}));
  EXPECT_NE(repo.adrs().find("## ADR-001: Attest 2 families: flag, error-path\n"),
            std::string::npos)
      << repo.adrs();
  // Error-path lists nothing and is still attested: what counts is that its state is partial and
  // not complete, not how many obligations it has.
  EXPECT_NE(repo.adrs().find("Context: the ledger cannot prove these families complete (`flag`: "
                             "enumerated, 2 listed, 0 not listed; `error-path`: partial, 0 "
                             "listed, 0 not listed)\n"),
            std::string::npos)
      << repo.adrs();
  const ObligationDecisions decisions = read_obligation_decisions(repo.root());
  ASSERT_EQ(decisions.attestations.size(), 2U);
  EXPECT_EQ(decisions.attestations[0].obligations, 2U);
  const Standing attested = load_standing_for_command(repo.root());
  EXPECT_EQ(attested.attested.size(), 2U);

  // The ledger is the same as at the first attest, so the fingerprint is equal and the refusal
  // names the record that still holds.
  EXPECT_EQ(error_of([&] { obligations_attest(repo.root(), {Family::Flag}, "again"); }),
            "nothing to attest: flag is already attested (ADR-001) and the ledger has not "
            "changed since");
  // A new flag changes the fingerprint: the attestation goes stale and a new one is taken.
  write_file(repo.root() / "tool.py",
             read_file(repo.root() / "tool.py") + "    parser.add_argument(\"--more\")\n");
  const Standing stale = load_standing_for_command(repo.root());
  // command, route and env (none found) were never attested; flag is stale, error-path holds.
  std::vector<std::string> blocking;
  for (const UnattestedFamily& family : stale.blocking.families) {
    blocking.push_back(std::string(family_spelling(family.family)) +
                       (family.stale ? " stale under " + family.stale->adr : ""));
  }
  // Export is missing from this list because it is complete, and error-path because its
  // attestation still holds.
  EXPECT_EQ(blocking,
            (std::vector<std::string>{"command", "flag stale under ADR-001", "route", "env"}));
  EXPECT_EQ(stale.attested.size(), 1U);
  EXPECT_EQ(obligations_attest(repo.root(), {Family::Flag}, "again").adr, "ADR-002");
  // The stale flag table is kept: old flag, error-path and new flag make three. The reader accepts
  // both flag tables because their fingerprints differ.
  EXPECT_EQ(read_obligation_decisions(repo.root()).attestations.size(), 3U);
}

TEST(DecisionCommands, TheLockKeepsDecisionCommandsApart) {
  ToolRepo repo;
  // Wrapped in an optional so that the lock can be released in the middle of the test. A flock
  // belongs to the open file, so a second open in the same process has to wait just as another
  // process would.
  std::optional<ObligationsLock> held(obligations_lock(repo.root()));
  auto waiting = std::async(std::launch::async, [&] {
    return obligations_waive(repo.root(), {"flag:tool.py#--out"}, "r").adr;
  });
  // 300 ms spans about six polls of 50 ms; a timeout here means that the other call is still
  // waiting.
  EXPECT_EQ(waiting.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
  // Must come before `get()`, which would otherwise wait for a call that is itself waiting for
  // this lock.
  held.reset();
  EXPECT_EQ(waiting.get(), "ADR-001");
  // The lock file stays and blocks nobody.
  EXPECT_TRUE(fs::is_regular_file(repo.root() / "rust/.zelvane/obligations.lock"));
  // The file left by the earlier calls carries no lock once their handles are closed, so this call
  // gets through and takes the next number.
  EXPECT_EQ(obligations_waive(repo.root(), {"flag:tool.py#--verbose"}, "r").adr, "ADR-002");

  // A waiting tool call that is cancelled stops waiting and writes nothing.
  const ObligationsLock again = obligations_lock(repo.root());
  auto token = std::make_shared<process::CancelToken>();
  auto cancelled = std::async(std::launch::async, [&] {
    // The scope is opened inside the lambda so that the token applies to the task that waits, not
    // to the test's own thread.
    const process::CurrentTokenScope scope(token);
    return error_of([&] { obligations_waive(repo.root(), {"flag:tool.py#--out"}, "r"); });
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  token->cancel();
  // `--out` is waived already, yet the error is about the wait: the call ended before it came to
  // decide about its items.
  EXPECT_EQ(cancelled.get(),
            "the wait for rust/.zelvane/obligations.lock was stopped: the call was cancelled");
}

TEST(DecisionCommands, WritesKeepTheFilesWholeAndInOrder) {
  ToolRepo repo;
  // The existing record has number 4, so the next one must be 5 although numbers 1 to 3 are not
  // there.
  write_file(repo.root() / "rust/DECISIONS.md", "# Decisions\n\n## ADR-004: mine\n");
  write_file(repo.root() / "rust/obligations-decisions.toml", "# kept comment\n\nx = 1\n");
  EXPECT_EQ(error_of([&] { obligations_waive(repo.root(), {"flag:*"}, "r"); }),
            "invalid rust/obligations-decisions.toml:\n  - unknown key `x` (the tables are "
            "`[[waive]]` and `[[attest]]`)");
  write_file(repo.root() / "rust/obligations-decisions.toml", "# kept comment\n");

  // The decisions file cannot be replaced: the record stays, the error says so, and the next
  // run takes the following number.
  fs::remove(repo.root() / "rust/obligations-decisions.toml");
  // A directory in place of the file is refused when the decisions are read, which comes before
  // the writes. No record is added, and number 5 is still free for the run further down.
  fs::create_directories(repo.root() / "rust/obligations-decisions.toml");
  const std::string error =
      error_of([&] { obligations_waive(repo.root(), {"flag:tool.py#--out"}, "r"); });
  EXPECT_TRUE(error.starts_with("rust/obligations-decisions.toml is not opened: ")) << error;
  fs::remove(repo.root() / "rust/obligations-decisions.toml");

  write_file(repo.root() / "rust/obligations-decisions.toml", "# kept comment\n");
  EXPECT_EQ(obligations_waive(repo.root(), {"flag:tool.py#--out"}, "r").adr, "ADR-005");
  // The table is appended to the parsed document, which keeps the comment that was there.
  EXPECT_TRUE(repo.decisions().starts_with("# kept comment\n")) << repo.decisions();
  EXPECT_TRUE(repo.adrs().starts_with("# Decisions\n\n## ADR-004: mine\n\n## ADR-005: Waive"));

  // A rust folder that leaves the repository refuses the lock before anything is read.
  testing::ScratchDir outside;
  ToolRepo linked;
  // Here `rust` itself is the link, which the write target check refuses before the lock's folder
  // is created.
  fs::create_directory_symlink(outside.path(), linked.root() / "rust");
  EXPECT_EQ(error_of([&] { obligations_waive(linked.root(), {"flag:*"}, "r"); }),
            "rust is a link that leaves the repository or not a folder: nothing is written");
  // Nor is the lock file created outside through a linked rust/.zelvane.
  ToolRepo inner;
  fs::create_directories(inner.root() / "rust");
  fs::create_directory_symlink(outside.path(), inner.root() / "rust/.zelvane");
  EXPECT_EQ(error_of([&] { obligations_waive(inner.root(), {"flag:*"}, "r"); }),
            "rust/.zelvane is a link that leaves the repository or not a folder: nothing is "
            "written");
  // The error alone would not show whether the file had been created first, so the folder behind
  // the link is checked too.
  EXPECT_FALSE(fs::exists(outside.path() / "obligations.lock"));
}

}  // namespace
}  // namespace zelvane::obligations::standing
