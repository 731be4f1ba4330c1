/*
 * Judges fallback records in two passes. The first asks the registry for a verdict on each record
 * and gathers the explained command lines and requests under names made from their fingerprints.
 * The second matches those lines in one batch against the open obligations and writes the ids
 * found back into the verdicts through the same names.
 */
#include "obligations/standing/fallbacks/classify.h"

#include <algorithm>
#include <map>

#include "obligations/evidence/fallback_lines.h"
#include "obligations/ledger.h"

namespace zelvane::obligations::standing {

std::vector<ClassifiedFallback> classify_fallbacks(const evidence::FallbackRegistry& registry,
                                                   const evidence::RecordedCaseSources& sources,
                                                   const Ledger& ledger,
                                                   const std::set<std::string>& open_ids,
                                                   const std::vector<FallbackRecord>& records,
                                                   bool count_refusals) {
  std::vector<ClassifiedFallback> classified;
  classified.reserve(records.size());
  std::vector<evidence::CommandLine> command_lines;
  std::vector<evidence::RequestLine> request_lines;
  for (const FallbackRecord& record : records) {
    std::optional<FallbackVerdict> verdict =
        evidence::explain_fallback_line(registry, record, count_refusals);
    // An absent verdict is how a refusal arrives here, so it becomes FallbackRefused. The verdict
    // is moved from, which is why the next check reads the stored copy.
    classified.push_back({evidence::fallback_entry_id(record.entry), record.entry, record.status,
                          verdict ? std::move(*verdict) : FallbackVerdict(FallbackRefused{})});
    if (!std::holds_alternative<FallbackExplained>(classified.back().verdict)) continue;
    // This name is the key for the lookup in the second pass; both places must build it alike or
    // the covers are lost.
    const std::string name = "fallback-" + evidence::fallback_entry_fingerprint(record.entry);
    // Other kinds of entry have no line to match and keep the covers they came with.
    if (const auto* cli = std::get_if<CliEntry>(&record.entry)) {
      command_lines.emplace_back(name, cli->args);
    } else if (const auto* http = std::get_if<HttpEntry>(&record.entry)) {
      request_lines.emplace_back(name, http->method, http->path);
    }
  }
  // Without open ids or lines there is nothing to match, so the verdicts are returned as they
  // stand.
  if (open_ids.empty() || (command_lines.empty() && request_lines.empty())) return classified;

  const std::map<std::string, std::vector<std::string>> covered =
      evidence::match_fallback_lines(&sources, ledger, open_ids, command_lines, request_lines);
  for (ClassifiedFallback& fallback : classified) {
    auto* explained = std::get_if<FallbackExplained>(&fallback.verdict);
    if (explained == nullptr) continue;
    const auto found =
        covered.find("fallback-" + evidence::fallback_entry_fingerprint(fallback.entry));
    if (found == covered.end()) continue;
    // Copied because `covered` is const and stays intact for later lookups.
    std::vector<std::string> covers = found->second;
    // Sorting must come first, since std::unique removes only adjacent repeats: b, a, b becomes a,
    // b, b and then a, b.
    std::ranges::sort(covers);
    covers.erase(std::unique(covers.begin(), covers.end()), covers.end());
    explained->covers = std::move(covers);
  }
  return classified;
}

}  // namespace zelvane::obligations::standing
