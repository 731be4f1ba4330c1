// The evidence builder: asks each obligation's family rule which recorded cases exercise it, lets
// the bindings file stand in where no rule finds any, and totals the result per family.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "obligations/evidence/bindings.h"
#include "obligations/evidence/evidence.h"
#include "obligations/evidence/sources.h"
#include "obligations/ledger.h"

namespace zelvane::obligations::evidence {

/// The evidence of `ledger` in the repository at `repo`. Throws "finding the cases of {}" when
/// the repository cannot be resolved, and the errors of `locate_recorded_cases` and
/// `read_bindings_file`. `written` as for `locate_recorded_cases`.
Evidence build_evidence(const std::filesystem::path& repo, const Ledger& ledger,
                        const std::map<std::string, std::string>& written = {});

/// The same over case sources and bindings read beforehand.
Evidence evidence_from_sources(const RecordedCaseSources& sources, const Bindings& bindings,
                               const Ledger& ledger);

/// The lines `app record` prints after its report: how many obligations of the repository at
/// `repo` have no recorded case, the first ten of them, and the hint to see why. Never fails: a
/// scan or build that fails gives one "not checked" line. `written` holds the texts of the case
/// files the recording just wrote, by case name, which are then not read again.
std::string print_uncovered_after_record(const std::filesystem::path& repo,
                                         const std::map<std::string, std::string>& written = {});

/// Those lines for evidence built beforehand.
std::string uncovered_after_record_text(const Evidence& evidence);

/// The counts of the entries of `family` per state.
FamilyTotals family_totals(Family family, const std::vector<Entry>& entries);

}  // namespace zelvane::obligations::evidence
