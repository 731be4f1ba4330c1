// `zelvane obligations attest`: a person vouches for families the ledger cannot prove complete,
// bound to each family's fingerprint, with an ADR record and one `[[attest]]` table per family.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "cli/commands.h"
#include "obligations/standing/standing.h"

namespace zelvane::obligations::standing {

/// What an attest wrote.
struct AttestOutcome {
  std::string adr;
  std::vector<Family> families;  // in the order given, each once
};

/// The families to attest with their records today, or the refusals (in family order).
struct AttestDecision {
  std::vector<FamilyFingerprint> attested;
  std::vector<std::string> refusals;
};

/// Decides each family against today's standing inputs; writes nothing. A family named again is
/// skipped.
AttestDecision decide_attestation(const StandingInputs& inputs,
                                  const std::vector<Family>& families);

/// "`{family}`: {state}, {n} listed, {m} not listed" per family.
std::vector<std::string> describe_attested_families(const std::vector<FamilyFingerprint>& records);

/// Attests `families` in the repository at `root` under the obligations lock. Throws the reason's
/// refusal, "nothing to attest: name at least one family", the refusals joined by line feeds,
/// and the errors of reading the inputs, checking the ADR and writing the two files.
AttestOutcome obligations_attest(const std::filesystem::path& root,
                                 const std::vector<Family>& families, std::string_view reason);

/// Runs `zelvane obligations attest` and prints its summary; returns 0.
int attest_command(const cli::obligations::Attest& command);

}  // namespace zelvane::obligations::standing
