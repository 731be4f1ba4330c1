// The decisions people took about obligations that recorded cases cannot prove:
// rust/obligations-decisions.toml, its waivers and attestations, each held by its ADR record
// in rust/DECISIONS.md.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "obligations/ledger.h"

namespace zelvane::obligations::standing {

inline constexpr std::string_view kDecisionsFile = "rust/obligations-decisions.toml";

/// One `[[waive]]` table: these obligation ids need no recorded case.
struct Waiver {
  std::string adr;   // as written, e.g. "ADR-004"
  std::string date;  // YYYY-MM-DD
  std::string reason;
  std::vector<std::string> items;      // at least one, no id twice, in file order
  std::optional<std::string> pattern;  // the `*` patterns that produced the items
};

/// One `[[attest]]` table: a person vouches the family is listed in full as the ledger lists it
/// while its fingerprint stays the same.
struct Attestation {
  std::string adr;
  std::string date;
  std::string reason;
  Family family = Family::Export;
  Completeness state = Completeness::Unknown;  // never complete
  std::uint64_t obligations = 0;
  std::uint64_t unlisted = 0;
  std::string fingerprint;  // 16 lowercase hexadecimal digits
};

/// Every decision of the file, in file order; a missing file gives none.
struct ObligationDecisions {
  std::vector<Waiver> waivers;
  std::vector<Attestation> attestations;
};

}  // namespace zelvane::obligations::standing
