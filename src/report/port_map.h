// The port map of a repository: every unit crate that ports a piece of the original, every unit
// the analysis finds that no crate ports yet, and the front door's glue files.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "gate/report.h"
#include "json/value.h"
#include "ledgers/audit_log.h"

namespace zelvane::report {

/// The stamp of a saved report: when, and for which port.
struct Saved {
  std::string at;
  std::string port;
};

/// The last gate's result as `.zelvane/last-gate.json` holds it.
struct LastGate {
  bool passed = false;
  std::vector<std::string> failed;
  /// The lines of the original the pass left unchecked, since no case ran them (0: none), and
  /// where they are ("{file}: {lines}").
  std::uint64_t unchecked = 0;
  std::vector<std::string> unchecked_files;
  std::optional<ledgers::Count> behavior;
  std::string at;
  std::string port;
};

/// The last gate's result read from `path`; none when the file is missing or not in that form.
std::optional<LastGate> read_last_gate(const std::filesystem::path& path);

/// One unit crate of the repository.
struct Port {
  std::string unit;
  std::string crate;
  Language language = Language::Ts;
  model::BindingKind kind = model::BindingKind::Napi;
  std::string port;
  bool enabled = false;
  std::vector<std::string> in_rust;
  std::vector<std::string> kept_in_original;
  std::uint64_t cases = 0;
  bool recorded = false;
  std::optional<std::pair<std::uint64_t, std::uint64_t>> last_diff;
  std::optional<Saved> last_diff_at;
  std::optional<LastGate> last_gate;
  std::optional<std::string> changed_upstream;
  std::vector<std::string> recording_problems;
  std::optional<ledgers::Entry> last_change;
};

/// One unit of the analysis that no crate ports.
struct Unported {
  std::string unit;
  std::uint64_t loc = 0;
  std::uint32_t readiness = 0;
  std::uint64_t exports = 0;
  std::string status;
  std::vector<std::string> reasons;
};

/// One unit glue file of the front door.
struct Glue {
  std::string file;
  bool falls_back = false;
};

struct PortMap {
  std::string schema = "zelvane/map@1";
  std::filesystem::path root;
  std::vector<Port> ports;
  std::vector<Unported> not_ported;
  std::vector<Glue> glue;
  std::vector<std::string> crate_errors;
  std::uint64_t covered_by_broken = 0;
  std::optional<std::string> analyze_error;
};

/// Collects the map of the repository at `repo`, looking for crates also in `crates`. Throws
/// "mapping {}" and "{} is a file; ..." for an unusable repository or crates folder; the state
/// of a single crate never fails it.
PortMap collect_port_map(const std::filesystem::path& repo,
                         const std::vector<std::filesystem::path>& crates);

/// The folders under `folder` that hold a `zelvane.json`, walked as the map walks (ignore files
/// honoured, hidden entries walked, build and dependency folders skipped).
std::vector<std::filesystem::path> list_unit_crates(const std::filesystem::path& folder);

/// The unit glue files of the front door under `<root>/rust/app/src/units`, sorted by file.
std::vector<Glue> collect_glue_files(const std::filesystem::path& root);

/// The map as JSON, keys in the records' order.
json::Value port_map_json(const PortMap& map);

}  // namespace zelvane::report
