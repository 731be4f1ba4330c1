#include "obligations/standing/standing_inputs.h"

#include "base/error.h"
#include "obligations/evidence/build.h"
#include "obligations/scan.h"
#include "obligations/standing/decisions.h"
#include "paths/canonical.h"

namespace zelvane::obligations::standing {
namespace fs = std::filesystem;

StandingInputs gather_standing_inputs(const fs::path& root) {
  const fs::path canonical =
      with_file_context(FileAction::NoFolder, root, [&] { return paths::canonical_path(root); });
  StandingInputs inputs;
  inputs.root = canonical.string();
  inputs.decisions = read_obligation_decisions(canonical);
  inputs.ledger = scan_obligations_default(canonical, std::nullopt);
  inputs.evidence = evidence::build_evidence(canonical, inputs.ledger);
  return inputs;
}

std::vector<std::string> closed_by_binding(const evidence::Evidence& evidence) {
  std::vector<std::string> ids;
  for (const evidence::Entry& entry : evidence.entries)
    if (entry.state == evidence::EntryState::Declared) ids.push_back(entry.id);
  return ids;
}

std::pair<Standing, std::vector<std::string>> load_standing(const fs::path& root) {
  const StandingInputs inputs = gather_standing_inputs(root);
  std::vector<std::string> closed = closed_by_binding(inputs.evidence);
  return {compute_standing(inputs), std::move(closed)};
}

Standing load_standing_for_command(const fs::path& root) {
  return compute_standing(gather_standing_inputs(root));
}

}  // namespace zelvane::obligations::standing
