/*
 * Takes a repository from its recorded cases to a printed summary. build_evidence gathers the
 * cases, collects their references and hands both to the bindings reader; evidence_from_sources
 * then asks the rule of each obligation's family, settles the entry's state and counts the states.
 * The order is fixed: bindings can be checked only against references already collected, and
 * totals need finished entries. A rule's match outranks a binding, so a binding decides the state
 * only where the rule found nothing.
 */
#include "obligations/evidence/build.h"

#include <fmt/format.h>

#include "base/error.h"
#include "obligations/evidence/cli.h"
#include "obligations/evidence/routes.h"
#include "obligations/evidence/unit.h"
#include "obligations/scan.h"
#include "paths/canonical.h"

namespace zelvane::obligations::evidence {
namespace {

// Caps the references an entry lists, not its count: seven cases give a case_count of 7 and five
// listed references.
constexpr std::size_t kListedCases = 5;

Entry make_entry(const Obligation& obligation, RuleOutcome outcome, const Bindings& bindings) {
  Entry entry;
  entry.id = obligation.id;
  entry.family = obligation.family;
  const auto bound = bindings.find(obligation.id);
  std::set<std::string> cases;
  if (outcome.matched()) {
    entry.state = EntryState::Matched;
    entry.rule = std::move(outcome.rule);
    cases = std::move(outcome.cases);
    // The binding's cases join the rule's in one set, so a case named by both counts once: a rule
    // match on `cli:serve` plus a binding of `http:users` and `cli:serve` makes 2.
    if (bound != bindings.end()) cases.insert(bound->second.begin(), bound->second.end());
  } else if (bound != bindings.end()) {
    // The rule's note and candidate are dropped here, since a declared entry no longer needs an
    // explanation of why nothing matched.
    entry.state = EntryState::Declared;
    entry.rule = "binding";
    cases = bound->second;
  } else {
    entry.state = EntryState::Uncovered;
    entry.note = std::move(outcome.note);
    entry.candidate = std::move(outcome.candidate);
  }
  // Taken before the list is cut. The set is sorted, so the references kept are the first in text
  // order, whatever order the cases were read in.
  entry.case_count = cases.size();
  for (const std::string& reference : cases) {
    if (entry.cases.size() == kListedCases) break;
    entry.cases.push_back(reference);
  }
  return entry;
}

}  // namespace

FamilyTotals family_totals(Family family, const std::vector<Entry>& entries) {
  FamilyTotals totals;
  totals.family = family;
  for (const Entry& entry : entries) {
    if (entry.family != family) continue;
    switch (entry.state) {
      case EntryState::Matched:
        ++totals.matched;
        break;
      case EntryState::Declared:
        ++totals.declared;
        break;
      case EntryState::Uncovered:
        ++totals.uncovered;
        break;
    }
  }
  // Summed from the three counters, so the total cannot drift from them. A family without entries
  // gives zeros.
  totals.total = totals.matched + totals.declared + totals.uncovered;
  return totals;
}

Evidence evidence_from_sources(const RecordedCaseSources& sources, const Bindings& bindings,
                               const Ledger& ledger) {
  // These contexts are built once and shared by the rules below. Entries keep the ledger's order,
  // one per obligation.
  const UnitEvidence units = unit_evidence(sources.units, ledger);
  const CliEvidence cli = recording_cli_evidence(ledger, sources);
  const HttpEvidence routes = http_route_evidence(ledger, sources.http_cases, sources.config);

  Evidence evidence;
  evidence.entries.reserve(ledger.obligations.size());
  for (const Obligation& obligation : ledger.obligations) {
    RuleOutcome outcome;
    switch (obligation.family) {
      case Family::Export:
        outcome = export_rule(units, obligation);
        break;
      case Family::Command:
        outcome = command_rule(cli, obligation);
        break;
      case Family::Flag:
        outcome = flag_rule(cli, obligation);
        break;
      case Family::Route:
        outcome = route_rule(routes, obligation);
        break;
      case Family::Env:
        // An environment variable needs both contexts because env_rule also consults the HTTP side
        // when the variable is `PORT`.
        outcome = env_rule(cli, routes, obligation);
        break;
      case Family::ErrorPath:
        outcome = error_path_rule(units, obligation);
        break;
    }
    evidence.entries.push_back(make_entry(obligation, std::move(outcome), bindings));
  }
  // Runs over the fixed family list rather than the entries, so a family with no obligation still
  // gets its row.
  for (Family family : kFamilies) {
    evidence.families.push_back(family_totals(family, evidence.entries));
  }
  evidence.sources.cli_cases = sources.cli_cases.size();
  evidence.sources.http_cases = sources.http_cases.size();
  for (const BridgeCrate& crate : sources.units) {
    evidence.sources.units.push_back({crate.folder, crate.manifest.unit, crate.cases.size()});
  }
  evidence.sources.refused = sources.refused;
  return evidence;
}

Evidence build_evidence(const std::filesystem::path& repo, const Ledger& ledger,
                        const std::map<std::string, std::string>& written) {
  const std::filesystem::path root =
      with_context([&] { return paths::canonical_path(repo); },
                   [&] { return fmt::format("finding the cases of {}", display_path(repo)); });
  const RecordedCaseSources sources = locate_recorded_cases(root, written);

  std::set<std::string> obligation_ids;
  for (const Obligation& obligation : ledger.obligations)
    obligation_ids.insert(obligation.id);
  std::set<std::string> existing;
  // A skipped case goes into both sets, which lets the bindings reader tell a case that is skipped
  // from one that does not exist.
  std::set<std::string> skipped;
  for (const CliCase& recorded : sources.cli_cases) {
    // The spelling must equal the ids the CLI rules give their cases, or a bound case and a
    // matched one would count twice.
    const std::string reference = fmt::format("cli:{}", recorded.name);
    existing.insert(reference);
    if (recorded.status.kind == app_record::CaseStatus::Kind::Skipped) skipped.insert(reference);
  }
  for (const HttpCase& recorded : sources.http_cases) {
    existing.insert(fmt::format("http:{}", recorded.name));
  }
  for (const BridgeCrate& crate : sources.units) {
    for (const NumberedCase& line : crate.cases) {
      // The number is the record's line in its file, not its position among the records, so blank
      // or unreadable lines before it count too.
      existing.insert(fmt::format("unit:{}:{}", crate.folder, line.line));
    }
  }
  const Bindings bindings = read_bindings_file(root, obligation_ids, existing, skipped);
  return evidence_from_sources(sources, bindings, ledger);
}

std::string uncovered_after_record_text(const Evidence& evidence) {
  constexpr std::size_t kListed = 10;
  // Holds pointers into `evidence`, which outlives them.
  std::vector<const Entry*> uncovered;
  for (const Entry& entry : evidence.entries) {
    if (entry.state == EntryState::Uncovered) uncovered.push_back(&entry);
  }
  std::string text = fmt::format("Obligations without a recorded case: {} of {}\n",
                                 uncovered.size(), evidence.entries.size());
  if (uncovered.empty()) return text;
  for (std::size_t i = 0; i < uncovered.size() && i < kListed; ++i) {
    text += fmt::format("  {}\n", uncovered[i]->id);
  }
  // With 12 uncovered obligations, ten ids are printed and then "... and 2 more".
  if (uncovered.size() > kListed) {
    text += fmt::format("  ... and {} more\n", uncovered.size() - kListed);
  }
  text += "run `zelvane obligations --evidence` for candidates\n";
  return text;
}

std::string print_uncovered_after_record(const std::filesystem::path& repo,
                                         const std::map<std::string, std::string>& written) {
  try {
    return uncovered_after_record_text(
        build_evidence(repo, scan_obligations_default(repo, std::nullopt), written));
  } catch (const std::exception& e) {
    const std::string message = e.what();
    // Keeps the first line of the message, as a bindings error lists its problems over several.
    // Without a newline, find gives npos and the whole message stays.
    return fmt::format("Obligations without a recorded case: not checked ({})\n",
                       message.substr(0, message.find('\n')));
  }
}

}  // namespace zelvane::obligations::evidence
