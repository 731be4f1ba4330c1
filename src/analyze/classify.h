// Rating one unit: its status, readiness, priority, density, bridge and notes; and the rows of
// the report's outside dependencies.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "base/waves.h"
#include "model/report.h"
#include "model/risk_kind.h"
#include "model/sources.h"

namespace zelvane::analyze {

struct RiskTally {
  std::uint64_t count = 0;
  std::vector<std::string> samples;  // at most 3
};

/// The totals the unit scan gathers for one unit.
struct UnitDraft {
  std::string id;
  std::vector<std::size_t> files;
  std::vector<std::string> notes;
  std::vector<std::size_t> parse_error_files;
  /// The file, 1-based line and column of the first syntax error in its files, in listing order.
  std::optional<std::tuple<std::size_t, std::uint32_t, std::uint32_t>> first_parse_error;
  std::size_t package = 0;
  std::uint64_t loc = 0;
  std::uint64_t loops = 0;
  std::map<model::RiskKind, RiskTally> risks;
  std::set<model::Runtime> platforms;
  std::set<std::size_t> internal_deps;
  std::set<std::string> workspace_deps;
  std::set<std::string> external_deps;
  std::uint64_t unresolved_imports = 0;
  std::uint64_t parse_errors = 0;
  std::uint64_t unreadable_files = 0;
  std::uint64_t direct_tests = 0;
  std::uint64_t fan_in = 0;
  bool has_ui = false;
};

/// What classification reads about the rest of the analysis.
struct ClassifyView {
  Language language = Language::Python;
  const model::ProjectSources* sources = nullptr;
  const std::vector<UnitDraft>* drafts = nullptr;
  const std::vector<std::uint64_t>* package_tests = nullptr;
  const std::vector<bool>* reaches_node = nullptr;
  const std::set<std::size_t>* node_bound_packages = nullptr;
  const Waves* waves = nullptr;
};

/// The report record of unit `index`.
model::UnitReport classify_unit(std::size_t index, const ClassifyView& view);

/// The dependency row of an outside name used by `used_by` units.
model::DependencyReport dependency_row(Language language, const std::string& name,
                                       std::uint64_t used_by);

/// The word for a language's package ecosystem ("PyPI", "npm", ...).
std::string_view ecosystem_word(Language language);

/// A number rounded half away from zero.
double round_half_away(double value);

}  // namespace zelvane::analyze
