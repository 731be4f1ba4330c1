// recorded-from.json: what a recording was made from (the unit's source fingerprint, the
// comparison settings, the case lines and their hash), its writer, and the stale check.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/value.h"
#include "model/manifest.h"
#include "paths/crate_layout.h"

namespace zelvane::recording {

inline constexpr std::string_view kRecordedFromFile = paths::CrateLayout::kRecordedFromFile;

/// The fingerprint of a unit's sources: 16 lower-case hexadecimal digits of FNV-1a over each
/// file's name and content, and the number of files hashed.
struct UnitFingerprint {
  std::string fingerprint;
  std::uint64_t files = 0;

  bool operator==(const UnitFingerprint&) const = default;
};

/// The comparison settings in force when a recording was written.
struct Loosened {
  std::optional<double> float_tolerance;
  bool ignore_key_order = false;
  bool messages = false;
};

/// The content of recorded-from.json, members in file order.
struct RecordedFrom {
  std::string unit;
  std::uint64_t files = 0;
  std::string fingerprint;
  Loosened loosened;
  /// The number of case lines and their hash; both absent when cases.jsonl was not UTF-8 text.
  std::optional<std::uint64_t> cases;
  std::optional<std::string> cases_hash;
  std::optional<json::Object> coverage;
  /// Further members, in the caller's order (`generated`, `dropped`, `inapplicable`).
  json::Object extra;
};

/// `recorded` as the JSON object of recorded-from.json, optional members left out when absent.
json::Value recorded_from_to_value(const RecordedFrom& recorded);

/// The fingerprint of the unit's sources now: the file `root`/`unit`, or the regular files the
/// recording walk finds under that folder, widened to the local files they import. Nothing when
/// the path is neither, or a file cannot be read.
std::optional<UnitFingerprint> unit_fingerprint(const model::Manifest& manifest);

/// `text` without the switched-on blocks `enable` wrote into it: the original's text, with its
/// own line numbers. Never fails.
std::string strip_switched_on_blocks(std::string text);

/// The fingerprint of the given source files (in any order; they are sorted by path). Names are
/// taken relative to the manifest's root, with "/" separators; a unit's own switched-on blocks
/// are removed from a UTF-8 file before hashing. Nothing when a file cannot be read.
std::optional<UnitFingerprint> fingerprint_files(const model::Manifest& manifest,
                                                 std::vector<std::filesystem::path> files);

/// The lines of `text` as the case hash counts them: split at "\n", a "\r" before it dropped, a
/// last line without "\n" counted when it is not empty.
std::uint64_t count_case_lines(std::string_view text);

/// FNV-1a over the first `n` lines of `text`, each followed by one "\n", as 16 hexadecimal digits.
std::string hash_case_lines(std::string_view text, std::uint64_t n);

/// Writes `<crate>/recorded-from.json` for the recording now in cases.jsonl, through a temporary
/// file and a rename. Throws "writing {}" with the temporary file's path or the target's path
/// over the cause; the previous file then stays as it was. `cases_text`, when given, is the text
/// of cases.jsonl read already.
void write_recorded_from(const std::filesystem::path& crate_dir, const model::Manifest& manifest,
                         const UnitFingerprint& fingerprint,
                         const std::optional<json::Object>& coverage, const json::Object& extra,
                         std::optional<std::string_view> cases_text = std::nullopt);

/// The stale message: "{unit} changed since it was recorded: re-run `zelvane record {crate}` so
/// the port is checked against what the original does now".
std::string stale_recording_message(std::string_view unit, const std::filesystem::path& crate_dir);

/// The stale message when recorded-from.json holds a fingerprint other than the unit's now;
/// nothing otherwise, and whenever either side cannot be read.
std::optional<std::string> check_recording_fingerprint(const std::filesystem::path& crate_dir,
                                                       const model::Manifest& manifest);

}  // namespace zelvane::recording
