/*
 * Turns a finished evidence report into its JSON tree, its human text and the file kept in the
 * repository. The JSON path runs from `write_evidence_json` through `evidence_json_text` to
 * `evidence_to_json`, which uses the two local helpers for entries and sources. The human text is
 * built separately from the same report and shortens its list of uncovered obligations, which the
 * JSON does not. Nothing here decides an entry's state or checks the family totals; both are
 * printed as received.
 */
#include "obligations/evidence/evidence.h"

#include <fmt/format.h>

#include "base/error.h"
#include "base/text.h"
#include "json/write.h"
#include "obligations/rust_files.h"
#include "paths/canonical.h"

namespace zelvane::obligations::evidence {
namespace {

// Limits the entries listed in the human text, not the count: with 53 uncovered obligations, 50
// are listed and the closing lines still report 3 more and 53 in total.
constexpr std::size_t kTextListLimit = 50;
constexpr std::string_view kEvidenceFile = "rust/OBLIGATIONS.evidence.json";

// Keys are inserted in the order they should appear in the report, so moving a line here moves a
// key in the output.
json::Value entry_to_json(const Entry& entry) {
  json::Object object;
  object.insert_or_assign("id", entry.id);
  object.insert_or_assign("family", family_spelling(entry.family));
  object.insert_or_assign("state", entry_state_word(entry.state));
  if (entry.rule) object.insert_or_assign("rule", *entry.rule);
  json::Array cases;
  for (const std::string& reference : entry.cases)
    cases.emplace_back(reference);
  object.insert_or_assign("cases", std::move(cases));
  // Written separately because `cases` holds a shortened list; its length cannot stand in for the
  // full number of references.
  object.insert_or_assign("case_count", static_cast<std::uint64_t>(entry.case_count));
  if (entry.note) object.insert_or_assign("note", *entry.note);
  if (entry.candidate) object.insert_or_assign("candidate", *entry.candidate);
  return object;
}

// `units` is written even when it is an empty array, whereas a reader must take a missing
// `refused` to mean that nothing was refused.
json::Value sources_to_json(const EvidenceSources& sources) {
  json::Array units;
  for (const UnitSource& unit : sources.units) {
    units.emplace_back(json::Object{{"folder", unit.folder},
                                    {"unit", unit.unit},
                                    {"cases", static_cast<std::uint64_t>(unit.cases)}});
  }
  json::Object object{{"cli_cases", static_cast<std::uint64_t>(sources.cli_cases)},
                      {"http_cases", static_cast<std::uint64_t>(sources.http_cases)},
                      {"units", std::move(units)}};
  if (!sources.refused.empty()) {
    json::Array refused;
    for (const std::string& text : sources.refused)
      refused.emplace_back(text);
    object.insert_or_assign("refused", std::move(refused));
  }
  return object;
}

}  // namespace

std::string_view entry_state_word(EntryState state) {
  switch (state) {
    case EntryState::Matched:
      return "matched";
    case EntryState::Declared:
      return "declared";
    case EntryState::Uncovered:
      return "uncovered";
  }
  // Reached when the value matches none of the enumerators, for instance after a cast from an
  // integer. Leaving out a `default` lets compilers warn when a new state is not handled above.
  return "uncovered";
}

// The set is already sorted, so the same cases give the same text whatever order they were
// recorded in. Five references a to e become `a, b, c (and 2 more)`.
std::string case_list_text(const std::set<std::string>& cases) {
  std::string text;
  std::size_t shown = 0;
  for (const std::string& reference : cases) {
    if (shown == 3) break;
    if (shown > 0) text += ", ";
    text += reference;
    ++shown;
  }
  if (cases.size() > 3) text += fmt::format(" (and {} more)", cases.size() - 3);
  return text;
}

json::Value evidence_to_json(const Evidence& evidence) {
  json::Array families;
  for (const FamilyTotals& row : evidence.families) {
    families.emplace_back(json::Object{{"family", family_spelling(row.family)},
                                       {"total", static_cast<std::uint64_t>(row.total)},
                                       {"matched", static_cast<std::uint64_t>(row.matched)},
                                       {"declared", static_cast<std::uint64_t>(row.declared)},
                                       {"uncovered", static_cast<std::uint64_t>(row.uncovered)}});
  }
  json::Array entries;
  entries.reserve(evidence.entries.size());
  for (const Entry& entry : evidence.entries)
    entries.push_back(entry_to_json(entry));
  return json::Object{{"schema", evidence.schema},
                      {"sources", sources_to_json(evidence.sources)},
                      {"families", std::move(families)},
                      {"entries", std::move(entries)}};
}

std::string evidence_json_text(const Evidence& evidence) {
  return json::to_pretty_string(evidence_to_json(evidence));
}

std::string render_evidence_text(const Evidence& evidence) {
  const EvidenceSources& sources = evidence.sources;
  std::string out =
      fmt::format("Recorded cases for the obligations ({} CLI, {} HTTP, {} unit crate{})\n\n",
                  sources.cli_cases, sources.http_cases, sources.units.size(),
                  sources.units.size() == 1 ? "" : "s");
  for (const FamilyTotals& row : evidence.families) {
    // Families without obligations are left out of the text, though their rows remain in the JSON.
    if (row.total == 0) continue;
    out += fmt::format("{}  {} matched / {} declared / {} uncovered of {}\n",
                       pad_right(family_spelling(row.family), 10), row.matched, row.declared,
                       row.uncovered, row.total);
  }
  if (!sources.refused.empty()) {
    out += "\nNot read (left out of the cases above):\n";
    for (const std::string& text : sources.refused)
      out += fmt::format("  {}\n", text);
  }
  // Counted from the entries themselves and not taken from the family rows.
  std::size_t uncovered = 0;
  for (const Entry& entry : evidence.entries) {
    if (entry.state != EntryState::Uncovered) continue;
    // The heading is printed with the first uncovered entry, so a report without any has no empty
    // section.
    if (uncovered == 0) out += "\nWithout a recorded case:\n";
    ++uncovered;
    // Goes on counting after the limit instead of leaving the loop, because the lines below need
    // the full number.
    if (uncovered > kTextListLimit) continue;
    out += fmt::format("  {}\n", entry.id);
    if (entry.note) out += fmt::format("    {}\n", *entry.note);
    if (entry.candidate) out += fmt::format("    candidate: {}\n", *entry.candidate);
  }
  if (uncovered > kTextListLimit) {
    out += fmt::format("  ... and {} more (see --json)\n", uncovered - kTextListLimit);
  }
  out += fmt::format("\n{} of {} obligations have no recorded case\n", uncovered,
                     evidence.entries.size());
  return out;
}

std::filesystem::path write_evidence_json(const std::filesystem::path& repo,
                                          const Evidence& evidence) {
  // Resolving the root first means the write and the returned path share one canonical base. The
  // error text names `repo` as the caller gave it.
  const std::filesystem::path root =
      with_context([&] { return paths::canonical_path(repo); },
                   [&] { return fmt::format("finding {}", display_path(repo)); });
  // The added line feed ends the file properly, since the JSON text comes without one. If the
  // write throws, no path is returned.
  write_rust_file_checked(root, kEvidenceFile, evidence_json_text(evidence) + "\n");
  return root / kEvidenceFile;
}

}  // namespace zelvane::obligations::evidence
