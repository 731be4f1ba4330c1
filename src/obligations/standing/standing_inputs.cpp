/*
 * Reads a repository's decisions, ledger, evidence, recorded cases and stored fallbacks in one
 * pass, then hands them to `compute_standing`. The order matters: the evidence and the registry
 * need the ledger, and the fallbacks are classified last because they need the registry, the
 * recorded cases and the ledger. Both loaders go through the same gathering step, so they judge a
 * repository alike.
 */
#include "obligations/standing/standing_inputs.h"

#include "base/error.h"
#include "obligations/evidence/build.h"
#include "obligations/evidence/wildcards.h"
#include "obligations/scan.h"
#include "obligations/standing/decisions.h"
#include "obligations/standing/fallbacks/classify.h"
#include "obligations/standing/fallbacks/journal.h"
#include "paths/canonical.h"

namespace zelvane::obligations::standing {
namespace fs = std::filesystem;

StandingInputs gather_standing_inputs(const fs::path& root) {
  // Resolved first so that the readers below all get the same canonical path; a failure here stops
  // the work before anything is read.
  const fs::path canonical =
      with_file_context(FileAction::NoFolder, root, [&] { return paths::canonical_path(root); });
  StandingInputs inputs;
  inputs.root = canonical.string();
  inputs.decisions = read_obligation_decisions(canonical);
  inputs.ledger = scan_obligations_default(canonical, std::nullopt);
  inputs.evidence = evidence::build_evidence(canonical, inputs.ledger);
  inputs.recorded_cases = evidence::locate_recorded_cases(canonical);
  inputs.wildcard_items = evidence::read_app_cases_evidence(canonical, inputs.recorded_cases);
  const std::vector<FallbackRecord> stored = read_stored_fallbacks(canonical);
  inputs.registry = evidence::fallback_registry(canonical, inputs.ledger, inputs.recorded_cases);
  inputs.stored_fallbacks =
      classify_fallbacks(inputs.registry, inputs.recorded_cases, inputs.ledger, {}, stored, false);
  return inputs;
}

// Declared entries do not block, so they would otherwise leave no trace in the standing;
// `load_standing` returns their ids beside it.
std::vector<std::string> closed_by_binding(const evidence::Evidence& evidence) {
  std::vector<std::string> ids;
  for (const evidence::Entry& entry : evidence.entries)
    if (entry.state == evidence::EntryState::Declared) ids.push_back(entry.id);
  return ids;
}

std::pair<Standing, std::vector<std::string>> load_standing(const fs::path& root) {
  const StandingInputs inputs = gather_standing_inputs(root);
  // The ids are copied out of the evidence, so they remain valid after `inputs` is destroyed.
  std::vector<std::string> closed = closed_by_binding(inputs.evidence);
  return {compute_standing(inputs), std::move(closed)};
}

Standing load_standing_for_command(const fs::path& root) {
  return compute_standing(gather_standing_inputs(root));
}

}  // namespace zelvane::obligations::standing
