// Replaying a unit's recorded cases against the built port through its language driver, and the
// check that the built library is not older than the crate's sources.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "harness/common/protocol.h"
#include "model/diff_outcome.h"
#include "model/manifest.h"

namespace zelvane::harness {

/// The arguments of one diff.
struct DiffRequest {
  std::filesystem::path crate_dir;
  /// This run's `--float-tolerance`.
  std::optional<double> float_tolerance;
  /// Extra arguments for node, from repeated `--node-arg`.
  std::vector<std::string> node_args;
  /// `--module`: test this JS module instead of the crate's `index.cjs`.
  std::optional<std::filesystem::path> module;
  /// This run's `--ignore-key-order`.
  bool ignore_key_order = false;
  /// Loosen floats beyond the usual bound (`--allow-large-tolerance`).
  bool allow_large_tolerance = false;
};

/// The driver's summary of one replay of `<crate>/cases.jsonl`, checked against the recorded
/// cases. A case of a Python or TS/JS port that runs past the per-case time-out or ends the
/// driver fails alone, and the other cases are still compared.
model::DiffOutcome diff_command_driver(const DiffRequest& request);

/// Nothing when the library the node diff and bench load is built; else throws "no built library
/// in {folder} (run `zelvane build {crate}` first)". napi needs `<crate>/<stem>.node`, wasm a
/// `<crate>/pkg` holding `<stem>.js`, pyo3 the installed extension module, c-abi and Go ffi the
/// release library; the other ffi crates pass.
void check_built_library(const std::filesystem::path& crate_dir, const model::Manifest& manifest);

/// The built port library whose age the staleness check compares with the sources; none when
/// nothing is built or the lookup fails.
std::optional<std::filesystem::path> built_library_of(const std::filesystem::path& crate_dir,
                                                      const model::Manifest& manifest);

/// A driver summary as the first fields of a diff outcome.
model::DiffOutcome outcome_of_summary(DriverSummary summary);

/// Whether any file whose change makes a build stale is newer than `library`. An unreadable
/// library time counts as not stale.
bool built_library_is_stale(const std::filesystem::path& crate_dir,
                            const std::filesystem::path& library);

/// Appends to `files` the crate's Cargo.toml, Cargo.lock, build.rs, every `.rs` file below
/// `src`, and the same of each path dependency named in Cargo.toml, each folder walked once.
void crate_source_files(const std::filesystem::path& folder,
                        std::set<std::filesystem::path>& visited,
                        std::vector<std::filesystem::path>& files);

}  // namespace zelvane::harness
