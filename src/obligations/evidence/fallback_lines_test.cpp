/*
 * Pins the ids of fallback entries, the verdict on each kind of journal line, and the obligations
 * that lines would cover. Small ledgers are built by hand from a few shared obligations and turned
 * into registries, and verdicts are flattened to text so that one comparison checks both the kind
 * and its message. The only file system state is an empty scratch directory that serves as a root.
 */
#include "obligations/evidence/fallback_lines.h"

#include <gtest/gtest.h>

#include "base/hash.h"
#include "support/file_tree.h"
#include "support/run_binary.h"

namespace zelvane::obligations::evidence {
namespace {

namespace fs = std::filesystem;
using standing::CliEntry;
using standing::FallbackExplained;
using standing::FallbackOutside;
using standing::FallbackRecord;
using standing::FallbackRecorded;
using standing::FallbackVerdict;
using standing::HttpEntry;

// Every family is reported as enumerated. Without a route report, `http_route_evidence` sets a
// caveat and every request line would end up outside.
Ledger ledger_of(std::vector<Obligation> obligations) {
  Ledger ledger;
  ledger.language = Language::Python;
  for (Family family : kFamilies) {
    ledger.families.push_back({family, Completeness::Enumerated, 0, std::nullopt, {}});
  }
  ledger.obligations = std::move(obligations);
  return ledger;
}

const Obligation kServe{"command:cli.py#serve", Family::Command, "serve", "cli.py:1", {}, {}};
const Obligation kVerbose{"flag:cli.py#--verbose", Family::Flag, "--verbose", "cli.py:2", {},
                          "takes no value"};
const Obligation kUsers{"route:app.py#GET /users", Family::Route, "GET /users", "app.py:1", {}, {}};
const Obligation kUser{
    "route:app.py#GET /users/{id}", Family::Route, "GET /users/{id}", "app.py:2", {}, {}};

// The prefix keeps the kinds apart even where their messages might be alike. `covers` is not part
// of the text, so these tests do not check it.
std::string describe(const std::optional<FallbackVerdict>& verdict) {
  if (!verdict) return "nothing";
  if (std::holds_alternative<FallbackRecorded>(*verdict)) return "recorded";
  if (const auto* reads = std::get_if<FallbackExplained>(&*verdict)) return "reads: " + reads->why;
  return "outside: " + std::get<FallbackOutside>(*verdict).note;
}

// The literal digest fixes the order of the values, their JSON spelling and the hash all at once;
// a change to any of them would give lines already journaled new ids.
TEST(FallbackEntryId, HashesTheEntrysValues) {
  const CliEntry abc{{"abc"}, false, std::nullopt};
  EXPECT_EQ(fallback_entry_id(abc), "fallback:cli#e8cca5083f3a8f64");
  EXPECT_EQ(fallback_entry_fingerprint(abc), "e8cca5083f3a8f64");
  EXPECT_NE(fallback_entry_id(CliEntry{{"abc"}, true, std::nullopt}), fallback_entry_id(abc));
  // Empty input is not the same as no input: a digest of zero bytes must give another id than no
  // digest.
  EXPECT_NE(fallback_entry_id(CliEntry{{"abc"}, false, standing::Digest{0, fnv1a64_hex("")}}),
            fallback_entry_id(abc));
  EXPECT_TRUE(fallback_entry_id(standing::SkippedEntry{3, "x"}).starts_with("fallback:skipped#"));
}

TEST(FallbackLines, ExplainsEachKindOfLine) {
  const testing::ScratchDir scratch;
  // The registry expects a canonical root, and a temporary directory may be reached through a
  // link.
  const fs::path root = fs::canonical(scratch.path());
  RecordedCaseSources sources;
  // The input file named here is never created, which the three-byte check below depends on.
  sources.cli_cases.push_back(
      {"s", {"serve"}, app_record::CaseStatus::exit_code(0), {}, fs::path("s.stdin")});
  // The path has no query while the target keeps it: routes are matched on the first, recorded
  // lines on the second.
  sources.http_cases.push_back({"u", "GET", "/users", "/users?page=1", {}, 200});
  const FallbackRegistry commands =
      fallback_registry(root, ledger_of({kServe, kVerbose, kUsers, kUser}), sources);
  // This ledger declares a flag but no command, the one setting in which a line must name a
  // declared option to be readable.
  const FallbackRegistry plain = fallback_registry(root, ledger_of({kVerbose}), {});
  const auto explain = [](const FallbackRegistry& registry, standing::FallbackEntry entry,
                          std::optional<std::uint16_t> status, bool skip_refused = false) {
    return describe(explain_fallback_line(registry, {std::move(entry), status}, skip_refused));
  };
  const std::optional<standing::Digest> three{standing::Digest{3, fnv1a64_hex("abc")}};

  // The line has no digest of its input, so the recorded case matches without its input file being
  // compared.
  EXPECT_EQ(explain(commands, CliEntry{{"serve"}, false, {}}, 0), "recorded");
  // The case's standard input file is missing, so it holds nothing, not three bytes.
  EXPECT_EQ(explain(commands, CliEntry{{"serve"}, false, three}, 0),
            "reads: a command line the registry reads");
  // The same line that was recorded above yields nothing, because the failed status is checked
  // before the lookup.
  EXPECT_EQ(explain(commands, CliEntry{{"serve"}, false, {}}, 1, true), "nothing");
  EXPECT_EQ(explain(commands, CliEntry{{"serve", "--help"}, false, {}}, 0),
            "outside: `--help` is a help or version spelling");
  EXPECT_EQ(explain(commands, CliEntry{{"x"}, true, {}}, 0),
            "outside: an argument is not UTF-8: the line shown is not the line that ran, so no "
            "case can be matched to it or recorded from it");
  EXPECT_EQ(explain(plain, CliEntry{{"--verbose"}, false, {}}, 0),
            "reads: a command line the registry reads");
  EXPECT_EQ(explain(plain, CliEntry{{"file"}, false, {}}, 0),
            "outside: the registry lists no command and the line names no declared option");
  // Has no status at all and still gets a note, since a skipped entry is answered first.
  EXPECT_EQ(explain(commands, standing::SkippedEntry{70000, "f"}, {}),
            "outside: a fallback of 70000 bytes was too long to be journaled: nothing is known "
            "of it but its size; run again with a fresh journal, or waive it");

  EXPECT_EQ(explain(commands, HttpEntry{"GET", "/users?page=1", {}}, 200), "recorded");
  // The query is cut and "/users/7" has two segments, so the one-segment `/users` does not fit and
  // a single route remains.
  EXPECT_EQ(explain(commands, HttpEntry{"GET", "/users/7?x=1", {}}, 200),
            "reads: route route:app.py#GET /users/{id}");
  EXPECT_EQ(explain(commands, HttpEntry{"GET", "/users", {}}, 404, true), "nothing");
  // An unknown outcome is treated like a failed one.
  EXPECT_EQ(explain(commands, HttpEntry{"GET", "/users", {}}, std::nullopt, true), "nothing");
  // "*" does not start with a slash, so it is never compared with the routes.
  EXPECT_EQ(explain(commands, HttpEntry{"GET", "*", {}}, 200),
            "outside: the path is not one the rule can read");
  // Two files declare the same method and path. Both fit cleanly, so neither can be named as the
  // one that answers.
  const FallbackRegistry twice = fallback_registry(
      root,
      ledger_of({kUsers, {"route:b.py#GET /users", Family::Route, "GET /users", "b.py:1", {}, {}}}),
      {});
  EXPECT_EQ(explain(twice, HttpEntry{"GET", "/users?id=3", {}}, 200),
            "outside: no single route answers it (or one the rule cannot evaluate may)");
}

TEST(FallbackLines, MatchesLinesToTheObligationsTheyWouldCover) {
  const Ledger ledger = ledger_of({kServe, kVerbose, kUsers});
  const std::set<std::string> all = {kServe.id, kVerbose.id, kUsers.id};
  // The first line names the flag before the command, yet its ids come back in ledger order. The
  // second asks for help and covers nothing, so it has no key in the result.
  const auto covers = match_fallback_lines(
      nullptr, ledger, all,
      {{"fallback-1", {"--verbose", "serve"}}, {"fallback-2", {"serve", "--help"}}},
      {{"fallback-3", "GET", "/users?x=1"}});
  EXPECT_EQ(covers, (std::map<std::string, std::vector<std::string>>{
                        {"fallback-1", {kServe.id, kVerbose.id}}, {"fallback-3", {kUsers.id}}}));
  // The line would cover `kServe`, but only `kUsers` is examined, so nothing is reported.
  EXPECT_TRUE(match_fallback_lines(nullptr, ledger, {kUsers.id}, {{"f", {"serve"}}}, {}).empty());

  // Over a registry, recorded cases count too: a route already answered by one stays covered by
  // it, and the line adds itself.
  RecordedCaseSources sources;
  sources.http_cases.push_back({"u", "GET", "/users", "/users", {}, 200});
  const FallbackRegistry registry = fallback_registry("/", ledger, sources);
  // Both the recorded case `u` and the line answer the route; only the line appears in the result.
  EXPECT_EQ(fallback_cli_match(registry, ledger, all, {}, {{"fallback-3", "GET", "/users"}}),
            (std::map<std::string, std::vector<std::string>>{{"fallback-3", {kUsers.id}}}));
}

}  // namespace
}  // namespace zelvane::obligations::evidence
