// How a unit's comparison is loosened, as the verdicts of diff, gate, enable and report show it
// in one line.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "recording/verification.h"

namespace zelvane::recording {

/// The loosening of the unit's recording: the settings `record` saved in zelvane.json, the
/// recorded errors compared by class only, the entries of known-diffs.jsonl and the inputs left
/// out of the recording. Never fails: an unreadable file loosens nothing.
/// `known` is a pass over cases.jsonl that counted its errors, taken instead of reading the file.
Loosening recording_summary(const std::filesystem::path& crate_dir,
                            const CaseScan* known = nullptr);

/// "comparison: exact", or "comparison loosened: " and what is loosened.
std::string comparison_summary(const Loosening& loosening);

/// The note about recorded errors whose messages are not compared, when there are any.
std::optional<std::string> messages_note(const Loosening& loosening);

}  // namespace zelvane::recording
