// How far each family's list of obligations can be trusted at the end of a scan: its count,
// its detectors, its completeness and the sentence that says why.
#pragma once

#include <optional>
#include <set>
#include <span>
#include <string>

#include "model/language.h"
#include "obligations/facts.h"
#include "obligations/ledger.h"

namespace zelvane::obligations {

/// What the scan knows of the application beside its findings.
struct LedgerContext {
  Language language = Language::Ts;
  std::string shape;
  std::optional<std::string> surface_detector;  // present when a facts reader ran
  bool is_cli = false;
  bool is_server = false;
};

/// The report of `family` over the final obligations and unresolved entries of a scan.
FamilyReport build_family_report(Family family, const LedgerContext& context,
                                 const std::set<DetectorUse>& detectors,
                                 std::span<const Obligation> obligations,
                                 std::span<const Unresolved> unresolved);

}  // namespace zelvane::obligations
