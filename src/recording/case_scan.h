// One pass over cases.jsonl that gives what the verdicts need of it: the counts of its lines,
// the case hash, the recorded errors and the functions and classes it holds. The file is read a
// block at a time, so a pass costs no more memory than its longest line.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace zelvane::recording {

/// What a pass takes beyond the counts.
struct CaseScanOptions {
  /// Hash the first this many case lines, as recorded-from.json's `cases_hash` does.
  std::optional<std::uint64_t> hash_lines;
  /// Count the lines that record an error.
  bool errors = false;
  /// Collect the `fn` and `class` names of the lines that parse.
  bool names = false;
  /// Take the SHA-256 digest of the whole file.
  bool digest = false;
  /// Also called with each case line (the text between newlines, a trailing `\r` kept).
  std::function<void(std::string_view)> visit;
};

/// What one pass found.
struct CaseScan {
  /// The lines that hold more than white space.
  std::uint64_t nonblank = 0;
  /// The lines the case hash counts: every line ended by a newline, and a last one that is not.
  std::uint64_t case_lines = 0;
  /// The number of lines asked to be hashed, and the hash of the first that many (or of all the
  /// lines when there are fewer).
  std::optional<std::uint64_t> hashed_lines;
  std::string hash;
  /// The lines that record an error: an `error` member, or a `results` element holding one.
  std::uint64_t error_cases = 0;
  /// The whole file is valid UTF-8.
  bool valid_utf8 = true;
  /// The number of the first line longer than `kMaxCaseLineBytes`; the pass stopped there.
  std::optional<std::uint64_t> too_long_line;
  std::set<std::string> fns;
  std::set<std::string> classes;
  /// The SHA-256 digest of the whole file, to tell whether it changed since.
  std::string digest;
};

/// Reads `cases_file` once. Nothing when it is missing, is not a regular file or cannot be read.
std::optional<CaseScan> try_scan_cases(const std::filesystem::path& cases_file,
                                       const CaseScanOptions& options);

/// The pass of `try_scan_cases` over the bytes of a file read already.
CaseScan scan_case_text(std::string_view text, const CaseScanOptions& options);

/// Reads `cases_file` once, refusing what `check_recording_file` refuses, with its errors.
/// Nothing when the file is missing.
std::optional<CaseScan> scan_recording_file(const std::filesystem::path& cases_file,
                                            const CaseScanOptions& options);

/// The message for a line longer than `kMaxCaseLineBytes`.
std::string too_long_line_message(const std::filesystem::path& cases_file, std::uint64_t line);

/// Whether a line (already trimmed of white space) records an error: an `error` member, or a
/// `results` element holding one.
bool records_error(std::string_view trimmed_line);

}  // namespace zelvane::recording
