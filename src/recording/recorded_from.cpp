/*
 * Turns a unit's sources into one digest, stores it in recorded-from.json with the comparison
 * settings and the case count and hash, and later compares the stored digest with a fresh one.
 * unit_fingerprint picks the files and fingerprint_files hashes them, after
 * strip_switched_on_blocks has taken out what `enable` inserted, so switching a port on does not
 * make its recording look stale. write_recorded_from builds the JSON and swaps it in with a
 * rename. check_recording_fingerprint reads it back and reports nothing when it cannot make the
 * comparison.
 */
#include "recording/recorded_from.h"

#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <limits>
#include <system_error>

#include "base/error.h"
#include "base/hash.h"
#include "base/utf8.h"
#include "harness/inputs/unit_sources.h"
#include "json/read.h"
#include "json/write.h"
#include "model/unit_block.h"
#include "paths/canonical.h"
#include "paths/file_io.h"
#include "paths/walk.h"
#include "paths/walk_sites.h"
#include "process/shell_words.h"
#include "recording/case_files.h"
#include "recording/case_scan.h"

namespace zelvane::recording {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kBlockOn = " is on.";

// One line of a text split at "\n": its offsets, the "\n" not included.
struct LineSpan {
  size_t start = 0;
  size_t end = 0;
};

// There is at least one span even for empty text, and text that ends in "\n" gets a last empty
// one: "a\n" gives 0..1 and 2..2.
std::vector<LineSpan> split_line_spans(std::string_view text) {
  std::vector<LineSpan> lines;
  size_t start = 0;
  for (;;) {
    const size_t newline = text.find('\n', start);
    if (newline == std::string_view::npos) {
      lines.push_back({start, text.size()});
      return lines;
    }
    lines.push_back({start, newline});
    start = newline + 1;
  }
}

// The unit named by the first begin line of a switched-on block, if any.
std::optional<std::string> first_block_unit(std::string_view text) {
  for (const LineSpan& span : split_line_spans(text)) {
    std::string_view line = text.substr(span.start, span.end - span.start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    // The marker may stand anywhere in the line, since a comment sign or a byte-order mark can
    // come before it.
    const size_t begin = line.find(model::kBeginMarker);
    if (begin == std::string_view::npos) continue;
    // The name starts one character past the marker and runs up to " is on.", so `# >>> zelvane:
    // lib-rs is on.` yields `lib-rs`. When the marker ends the line, the substr below starts
    // exactly at the line's end and gives an empty view instead of throwing, and the line is
    // skipped.
    const size_t name_start = begin + model::kBeginMarker.size() + 1;
    if (line.substr(name_start - 1, 1) != " ") continue;
    const size_t on = line.find(kBlockOn, name_start);
    if (on == std::string_view::npos) continue;
    return std::string(line.substr(name_start, on - name_start));
  }
  return std::nullopt;
}

std::string fingerprint_name(const fs::path& file, const fs::path& root) {
  // The test is on the path text alone. With the root /r, the file /r/lib/x.js is hashed as
  // lib/x.js, so moving the repository keeps the fingerprint; a file outside the root keeps the
  // path it was given.
  const fs::path shown =
      !root.empty() && paths::path_starts_with(file, root) ? file.lexically_relative(root) : file;
  std::string name = utf8_lossy(shown.string());
  std::replace(name.begin(), name.end(), '\\', '/');
  return name;
}

}  // namespace

std::string strip_switched_on_blocks(std::string text) {
  // The search starts again from the top after each removal, because the offsets found before no
  // longer fit the shortened text.
  while (const std::optional<std::string> unit = first_block_unit(text)) {
    std::optional<std::string> removed = model::remove_unit_block(text, *unit);
    // A begin line whose block cannot be removed would be found again on the next pass, so
    // stopping here is what ends the loop.
    if (!removed) break;
    text = std::move(*removed);
  }
  return text;
}

json::Value recorded_from_to_value(const RecordedFrom& recorded) {
  // An absent tolerance is written as null, whereas the absent optional members further down are
  // left out altogether.
  json::Object loosened{
      {"float_tolerance", recorded.loosened.float_tolerance
                              ? json::Value(*recorded.loosened.float_tolerance)
                              : json::Value()},
      {"ignore_key_order", recorded.loosened.ignore_key_order},
      {"messages", recorded.loosened.messages},
  };
  json::Object object{
      {"unit", recorded.unit},
      {"files", recorded.files},
      {"fingerprint", recorded.fingerprint},
      {"loosened", std::move(loosened)},
  };
  if (recorded.cases) object.insert_or_assign("cases", *recorded.cases);
  if (recorded.cases_hash) object.insert_or_assign("cases_hash", *recorded.cases_hash);
  if (recorded.coverage) object.insert_or_assign("coverage", *recorded.coverage);
  // Extras go in last, and one that bears the name of an earlier member replaces that member's
  // value.
  for (const json::Member& member : recorded.extra)
    object.insert_or_assign(member.first, member.second);
  return object;
}

std::optional<UnitFingerprint> unit_fingerprint(const model::Manifest& manifest) {
  const fs::path unit_path = model::unit_path(manifest);
  std::error_code code;
  std::vector<fs::path> files;
  // The overloads taking an error code do not throw, so a path that cannot be examined ends in the
  // last branch and gives no fingerprint.
  if (fs::is_regular_file(unit_path, code)) {
    files.push_back(unit_path);
  } else if (fs::is_directory(unit_path, code)) {
    files = paths::walk_files(paths::walk_repo_files_for_recording(unit_path));
  } else {
    return std::nullopt;
  }
  // A unit's helpers elsewhere in the repository change what it returns too.
  return fingerprint_files(manifest, harness::unit_source_files(manifest, files));
}

std::optional<UnitFingerprint> fingerprint_files(const model::Manifest& manifest,
                                                 std::vector<fs::path> files) {
  // The digest depends on the order of the files, so they are sorted first; the vector is a copy
  // and the caller's order stays as it was.
  std::stable_sort(files.begin(), files.end());
  Fnv1a64 hash;
  // The length is given because a view built from the literal alone would stop at the zero byte
  // and be empty. The zero ends each name and each content, so name "a" with content "bc" does not
  // hash like name "ab" with content "c".
  const std::string_view zero("\0", 1);
  for (const fs::path& file : files) {
    hash.update(fingerprint_name(file, manifest.root));
    hash.update(zero);
    std::optional<std::string> bytes = paths::try_read_file(file);
    // A digest over only some of the files would look like a changed unit, so one unreadable file
    // means no fingerprint.
    if (!bytes) return std::nullopt;
    // Blocks are searched for only in UTF-8 text; the bytes of other files are hashed as they are.
    if (is_valid_utf8(*bytes)) *bytes = strip_switched_on_blocks(std::move(*bytes));
    hash.update(*bytes);
    hash.update(zero);
  }
  return UnitFingerprint{hash.hex(), files.size()};
}

namespace {

// Calls `visit` with each line the case hash counts.
template <typename Visit>
void for_each_case_line(std::string_view text, Visit&& visit) {
  size_t start = 0;
  // Text that ends in "\n" leaves the loop here without a further empty line, while an empty line
  // in the middle is visited: "a\n\nb\n" gives "a", "" and "b".
  while (start < text.size()) {
    const size_t newline = text.find('\n', start);
    if (newline == std::string_view::npos) {
      visit(text.substr(start));
      return;
    }
    std::string_view line = text.substr(start, newline - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (!visit(line)) return;
    start = newline + 1;
  }
}

}  // namespace

std::uint64_t count_case_lines(std::string_view text) {
  std::uint64_t count = 0;
  for_each_case_line(text, [&](std::string_view) {
    ++count;
    return true;
  });
  return count;
}

std::string hash_case_lines(std::string_view text, std::uint64_t n) {
  Fnv1a64 hash;
  std::uint64_t taken = 0;
  for_each_case_line(text, [&](std::string_view line) {
    // Checked before hashing, so n = 0 hashes nothing; an n beyond the last line simply covers the
    // whole text.
    if (taken == n) return false;
    hash.update(line);
    hash.update("\n");
    ++taken;
    return true;
  });
  return hash.hex();
}

void write_recorded_from(const fs::path& crate_dir, const model::Manifest& manifest,
                         const UnitFingerprint& fingerprint,
                         const std::optional<json::Object>& coverage, const json::Object& extra,
                         std::optional<std::string_view> cases_text) {
  RecordedFrom recorded;
  recorded.unit = manifest.unit;
  recorded.files = fingerprint.files;
  recorded.fingerprint = fingerprint.fingerprint;
  recorded.loosened =
      Loosened{manifest.float_tolerance, manifest.ignore_key_order, manifest.messages};
  CaseScanOptions options;
  // No limit on the hashed lines, so that the stored hash covers as many lines as the stored
  // count.
  options.hash_lines = std::numeric_limits<std::uint64_t>::max();
  const std::optional<CaseScan> scan = cases_text
                                           ? std::optional(scan_case_text(*cases_text, options))
                                           : try_scan_cases(cases_path(crate_dir), options);
  // Count and hash are set together or not at all; a missing cases.jsonl leaves both out too.
  if (scan && scan->valid_utf8 && !scan->too_long_line) {
    recorded.cases = scan->case_lines;
    recorded.cases_hash = scan->hash;
  }
  recorded.coverage = coverage;
  recorded.extra = extra;
  const std::string bytes = json::to_pretty_string(recorded_from_to_value(recorded)) + "\n";

  const fs::path target = crate_dir / kRecordedFromFile;
  // The temporary file lies in the same folder as the target, so the rename stays within one file
  // system and readers see either the old file or the complete new one.
  const fs::path temporary =
      crate_dir / fmt::format(".{}.{}.tmp", kRecordedFromFile, static_cast<long>(::getpid()));
  // A leftover of an earlier run of this process id is replaced; a link planted under the
  // temporary name is removed rather than written through.
  with_file_context(FileAction::Writing, temporary, [&] {
    std::error_code ignored;
    fs::remove(temporary, ignored);
    paths::write_new_file_bytes(temporary, bytes);
  });
  with_file_context(FileAction::Writing, target, [&] {
    std::error_code code;
    fs::rename(temporary, target, code);
    if (code) {
      std::error_code ignored;
      fs::remove(temporary, ignored);
      throw Error::from_code(code);
    }
  });
}

std::string stale_recording_message(std::string_view unit, const fs::path& crate_dir) {
  return fmt::format(
      "{} changed since it was recorded: re-run `zelvane record {}` so the port is checked "
      "against what the original does now",
      unit, process::quote_path_for_shell(crate_dir));
}

std::optional<std::string> check_recording_fingerprint(const fs::path& crate_dir,
                                                       const model::Manifest& manifest) {
  const std::optional<std::string> text = paths::try_read_file(crate_dir / kRecordedFromFile);
  if (!text || !is_valid_utf8(*text)) return std::nullopt;
  json::Value stored;
  try {
    // A file that does not parse counts as not stale, like a missing one. Parsing comes before the
    // fingerprint, so a crate without a usable file costs no walk over the sources.
    stored = json::parse(*text);
  } catch (const Error&) {
    return std::nullopt;
  }
  const std::optional<UnitFingerprint> now = unit_fingerprint(manifest);
  if (!now) return std::nullopt;
  const json::Value* fingerprint = stored.find("fingerprint");
  if (fingerprint == nullptr || !fingerprint->is_string() ||
      fingerprint->as_string() == now->fingerprint)
    return std::nullopt;
  return stale_recording_message(manifest.unit, crate_dir);
}

}  // namespace zelvane::recording
