// The analysis report `zelvane/analyze@1`: a repository's packages, its units with readiness,
// risks and dependencies, the outside dependencies with their Rust crates, and warnings.
// Every repository path it names (unit ids, files, samples) is written by escape_path_text, so
// the bytes of a file name never merge two paths or break a line; unescape_path_text reads it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/bridge_kind.h"
#include "model/language.h"
#include "model/risk_kind.h"

namespace zelvane::model {

inline constexpr std::string_view kAnalyzeSchema = "zelvane/analyze@1";

enum class UnitStatus : std::uint8_t { Ready = 0, Caution = 1, Blocked = 2, Keep = 3 };

/// "ready", "caution", "blocked" or "keep".
std::string_view unit_status_name(UnitStatus status);
/// The JSON name of a bridge ("napi-rs", "pyo3", ...).
std::string_view bridge_kind_name(BridgeKind bridge);
/// The plan's display of a bridge ("napi-rs", "PyO3", "magnus", ...).
std::string_view bridge_kind_display(BridgeKind bridge);

struct Summary {
  std::uint64_t packages = 0;
  std::uint64_t source_files = 0;
  std::uint64_t test_files = 0;
  std::uint64_t ui_files = 0;
  std::uint64_t loc = 0;
  std::uint64_t units = 0;
  std::uint64_t ready = 0;
  std::uint64_t caution = 0;
  std::uint64_t blocked = 0;
  std::uint64_t keep = 0;
  std::uint64_t parse_errors = 0;
};

struct PackageReport {
  std::string name;
  std::string dir;
  std::uint64_t order = 0;
  std::string runtime;  // "node" or "portable"
  std::vector<std::string> workspace_deps;
  std::uint64_t test_files = 0;
  std::vector<std::string> units;
};

struct RiskReport {
  model::RiskKind risk = model::RiskKind::StringOffsets;
  model::RiskSeverity severity = model::RiskSeverity::Low;
  std::uint64_t count = 0;
  std::vector<std::string> samples;
};

struct UnitReport {
  std::string id;
  std::string package;
  std::vector<std::string> files;
  std::uint64_t loc = 0;
  std::uint64_t wave = 0;
  std::uint32_t readiness = 0;
  UnitStatus status = UnitStatus::Ready;
  BridgeKind bridge = BridgeKind::NapiRs;
  std::vector<model::Runtime> platforms;
  std::vector<RiskReport> risks;
  std::vector<std::string> internal_deps;
  std::vector<std::string> workspace_deps;
  std::vector<std::string> external_deps;
  std::uint64_t direct_tests = 0;
  std::uint64_t fan_in = 0;
  double density = 0;
  std::uint32_t priority = 0;
  std::uint64_t exports = 0;
  std::uint64_t bridgeable = 0;
  std::uint64_t parse_errors = 0;
  std::vector<std::string> parse_error_files;
  /// "path:line:column" of its first syntax error ("" when none has a place); kept in memory,
  /// never written (the notes say it).
  std::string first_parse_error;
  std::vector<std::string> notes;
  /// The notes of the status decision alone; kept in memory, never written.
  std::vector<std::string> reasons;
  /// It exports something, in a form `bridge` cannot offer (its first note says why); kept in
  /// memory, never written.
  bool nothing_to_bridge = false;
};

struct DependencyReport {
  std::string name;
  std::uint64_t used_by = 0;
  std::optional<std::string> crates;
  std::string fit;
  std::string note;
};

struct EntryPoint {
  std::string kind;
  std::string path;
  std::optional<std::string> name;
  std::string evidence;
};

struct Dependency {
  std::string name;
  std::vector<std::string> names;
  bool declared = false;
  std::uint64_t used_by = 0;
  std::optional<std::string> crates;
  std::string fit;
  std::string note;
  bool tooling = false;  // never written
};

struct Piece {
  std::uint64_t wave = 0;
  std::vector<std::string> units;
  std::uint64_t loc = 0;
  bool tangled = false;
};

struct Decision {
  std::string id;
  std::string topic;
  std::string question;
  std::string recommendation;
};

struct WholeApp {
  std::string shape;
  std::vector<EntryPoint> entry_points;
  std::vector<Dependency> dependencies;
  std::vector<Piece> pieces;
  std::vector<Decision> decisions;
};

struct Report {
  std::string schema = std::string(kAnalyzeSchema);
  Language language = Language::Ts;
  Summary summary;
  std::vector<PackageReport> packages;
  std::vector<UnitReport> units;
  std::vector<std::string> start_here;
  std::vector<DependencyReport> dependencies;
  std::optional<WholeApp> whole_app;
  std::vector<std::string> warnings;
};

/// The rank of a fit text in dependency lists: "none" 0, "unknown" 1, "partial" 2, any other 3.
int fit_rank(std::string_view fit);

}  // namespace zelvane::model
