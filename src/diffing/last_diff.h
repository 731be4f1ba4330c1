// .zelvane/last-diff.json: the stamped report of the last full diff of a unit crate, which the
// port map and the self-test read back.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string_view>

#include "model/diff_outcome.h"

namespace zelvane::diffing {

/// The most mismatch examples a stored or printed report keeps, per list.
inline constexpr std::size_t kMismatchExamples = 20;

/// Stamps `outcome` with schema "zelvane/diff@1", the current UTC time and `port_fingerprint`,
/// and writes it to `<crate>/.zelvane/last-diff.json` (pretty JSON and a newline, atomically),
/// keeping the first 20 mismatches of the report and of each batch check. Never fails: a
/// failed write prints "warning: {path} was not written: {cause}" on standard error.
void write_last_diff(const std::filesystem::path& crate_dir, model::DiffOutcome& outcome,
                     std::string_view port_fingerprint);

}  // namespace zelvane::diffing
