/*
 * Gathers counts, names, hashes and a UTF-8 check from a recording in a single pass. A file is
 * checked, opened and read in blocks, while a text already in memory goes in as one block; both
 * run through the same Scanner. Its feed cuts blocks into lines, joining those that span blocks,
 * and finish, called once after the last feed, takes an unterminated last line and yields the
 * result. A line over the limit stops the pass early.
 */
#include "recording/case_scan.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "base/error.h"
#include "base/hash.h"
#include "base/text.h"
#include "base/unique_fd.h"
#include "base/utf8.h"
#include "json/read.h"
#include "recording/case_files.h"

namespace zelvane::recording {
namespace {

namespace fs = std::filesystem;

// How scan reports a file it cannot read: by an exception, or by an empty result. A missing file
// gives an empty result under both.
enum class Failure { Throw, Nothing };

// Presence is what counts: an `error` member holding null is still an error.
bool has_error_member(const json::Value& value) {
  return value.is_object() && value.find("error") != nullptr;
}

// Whether a line may name an `error` member: it spells the name out or escapes a character.
bool may_name_error(std::string_view line) {
  return line.find("error") != std::string_view::npos || line.find("\\u") != std::string_view::npos;
}

// Holds the state of one pass. It keeps a reference to the options, so they must outlive it.
class Scanner {
 public:
  explicit Scanner(const CaseScanOptions& options) : options_(options) {
    if (options.hash_lines) scan_.hashed_lines = options.hash_lines;
    if (options.digest) digest_.emplace();
  }

  // Takes the next block of the file; false once a line is too long to take.
  bool feed(std::string_view block) {
    // The digest covers the raw bytes, line ends included, so it is updated before the block is
    // cut up.
    if (digest_) digest_->update(block);
    while (!block.empty()) {
      const void* found = std::memchr(block.data(), '\n', block.size());
      const std::size_t length =
          found != nullptr
              ? static_cast<std::size_t>(static_cast<const char*>(found) - block.data())
              : block.size();
      // Tested before anything is appended, so carry_ never grows past the limit. The newline is
      // not counted: a line of exactly kMaxCaseLineBytes passes, one byte more is refused.
      if (carry_.size() + length > kMaxCaseLineBytes) {
        scan_.too_long_line = line_number_;
        return false;
      }
      if (found == nullptr) {
        carry_.append(block);
        return true;
      }
      // A line lying wholly within the block is viewed in place, without a copy. Either way the
      // view handed on is valid only during the call.
      if (carry_.empty()) {
        take_line(block.substr(0, length), true);
      } else {
        carry_.append(block.substr(0, length));
        take_line(carry_, true);
        carry_.clear();
      }
      block.remove_prefix(length + 1);
      ++line_number_;
    }
    return true;
  }

  CaseScan finish() {
    // "a\nb" and "a\nb\n" both give two lines: a closing newline leaves carry_ empty. After a
    // refused line, the part already carried is not taken as a case.
    if (!scan_.too_long_line && !carry_.empty()) take_line(carry_, false);
    if (scan_.hashed_lines) scan_.hash = hash_.hex();
    if (digest_) scan_.digest = digest_->finish_hex();
    return std::move(scan_);
  }

 private:
  // `ended` tells whether a newline followed the line. Blank lines reach this too and count in
  // case_lines and towards the hashed lines, but not in nonblank.
  void take_line(std::string_view line, bool ended) {
    if (scan_.valid_utf8 && !is_valid_utf8(line)) scan_.valid_utf8 = false;
    ++scan_.case_lines;
    if (scan_.hashed_lines && hashed_ < *scan_.hashed_lines) {
      std::string_view hashed = line;
      // Lines ending in "\r\n" and "\n" hash alike. The newline added below keeps "ab", "c" apart
      // from "a", "bc", and makes an unterminated last line hash like a terminated one.
      if (ended && hashed.ends_with('\r')) hashed.remove_suffix(1);
      hash_.update(hashed);
      hash_.update("\n");
      ++hashed_;
    }
    const std::string_view trimmed = trim(line);
    if (!trimmed.empty()) {
      ++scan_.nonblank;
      if (options_.errors && may_name_error(trimmed) && records_error(trimmed)) ++scan_.error_cases;
      if (options_.names) take_names(line);
    }
    if (options_.visit) options_.visit(line);
  }

  // A line that does not parse adds no names, though it has already been counted.
  void take_names(std::string_view line) {
    json::Value value;
    try {
      value = json::parse(line);
    } catch (const Error&) {
      return;
    }
    if (const json::Value* fn = value.find("fn"); fn != nullptr && fn->is_string()) {
      scan_.fns.insert(fn->as_string());
    }
    if (const json::Value* cls = value.find("class"); cls != nullptr && cls->is_string()) {
      scan_.classes.insert(cls->as_string());
    }
  }

  const CaseScanOptions& options_;
  CaseScan scan_;
  std::string carry_;
  std::uint64_t line_number_ = 1;
  Fnv1a64 hash_;
  std::uint64_t hashed_ = 0;
  std::optional<Sha256> digest_;
};

std::optional<CaseScan> scan(const fs::path& cases_file, const CaseScanOptions& options,
                             Failure failure) {
  // Reads errno through last_os_error, so it must be called before another system call can
  // overwrite it.
  const auto fail = [&]() -> std::optional<CaseScan> {
    if (failure == Failure::Nothing) return std::nullopt;
    throw Error::last_os_error().add_context(fmt::format("reading {}", cases_file.string()));
  };
  const auto refuse_irregular = [&]() -> std::optional<CaseScan> {
    if (failure == Failure::Nothing) return std::nullopt;
    bail(
        "{} is not a regular file, so it is not read as a recording; replace it with the file "
        "`zelvane record` writes",
        cases_file.string());
  };
  struct stat info {};
  if (::stat(cases_file.c_str(), &info) != 0) {
    // Only absence at this point is an empty result in Throw mode; a file that vanishes before the
    // open is reported as a failure.
    if (errno == ENOENT) return std::nullopt;
    return fail();
  }
  if (!S_ISREG(info.st_mode)) return refuse_irregular();
  // Opened without blocking, so that a file swapped for a FIFO since the check cannot hang here.
  int raw;
  do {
    raw = ::open(cases_file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  } while (raw < 0 && errno == EINTR);
  if (raw < 0) return fail();
  const UniqueFd fd(raw);
  // The opened file itself is checked again, since the path may have come to name another one
  // after the stat.
  if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return refuse_irregular();
  Scanner scanner(options);
  std::vector<char> block(std::size_t{1} << 20);
  for (;;) {
    const ssize_t got = ::read(fd.get(), block.data(), block.size());
    if (got < 0) {
      if (errno == EINTR) continue;
      return fail();
    }
    if (got == 0) break;
    // The rest of the file is left unread, so the counts and digest then cover only what was fed.
    if (!scanner.feed(std::string_view(block.data(), static_cast<std::size_t>(got)))) break;
  }
  CaseScan found = scanner.finish();
  // With Failure::Nothing the partial scan is returned, and too_long_line tells the caller that it
  // is incomplete.
  if (found.too_long_line && failure == Failure::Throw)
    throw Error(too_long_line_message(cases_file, *found.too_long_line));
  return found;
}

}  // namespace

CaseScan scan_case_text(std::string_view text, const CaseScanOptions& options) {
  Scanner scanner(options);
  // The returned flag can be dropped because too_long_line in the result carries the same answer.
  scanner.feed(text);
  return scanner.finish();
}

std::optional<CaseScan> try_scan_cases(const fs::path& cases_file, const CaseScanOptions& options) {
  return scan(cases_file, options, Failure::Nothing);
}

std::optional<CaseScan> scan_recording_file(const fs::path& cases_file,
                                            const CaseScanOptions& options) {
  return scan(cases_file, options, Failure::Throw);
}

std::string too_long_line_message(const fs::path& cases_file, std::uint64_t line) {
  // The shift turns bytes into MiB: 64 << 20 is printed as 64.
  return fmt::format(
      "line {} of {} is longer than {} MiB, the most one recorded case may take; record the unit "
      "again, or remove that case",
      line, cases_file.string(), kMaxCaseLineBytes >> 20);
}

// True for an `error` member on the case itself or on an element of its `results`:
// {"results":[{"ok":1},{"error":"E"}]} qualifies through its second element. A line that does not
// parse or is not an object gives false.
bool records_error(std::string_view trimmed_line) {
  std::optional<json::Value> value;
  try {
    value = json::parse(trimmed_line);
  } catch (const Error&) {
    return false;
  }
  if (!value->is_object()) return false;
  if (has_error_member(*value)) return true;
  const json::Value* results = value->find("results");
  if (results != nullptr && results->is_array()) {
    for (const json::Value& result : results->as_array()) {
      if (has_error_member(result)) return true;
    }
  }
  return false;
}

}  // namespace zelvane::recording
