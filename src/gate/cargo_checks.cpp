/*
 * Turns three cargo runs and a text scan into gate rows, so that a tool that fails or cannot start
 * becomes a failed row. The rows gather in one vector, which the caller's callback sees after each
 * addition. The scan works on two copies of a source: the scanned code shows where `unsafe` stands
 * as a word, and the raw text shows which comment stands above it, so both must keep the same line
 * numbers. The locked entry point wraps the same run in the crate's batch lock.
 */
#include "gate/cargo_checks.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "base/error.h"
#include "base/text.h"
#include "base/utf8.h"
#include "diffing/batch/batch_lock.h"
#include "paths/crate_folder.h"
#include "paths/file_io.h"
#include "process/live_progress.h"
#include "process/probes.h"
#include "process/process.h"
#include "recording/crate_files.h"
#include "recording/source_scan.h"

namespace zelvane::gate {
namespace fs = std::filesystem;
namespace {

// Bounds the excerpt that starts at an error or warning; the fallback takes its length from
// `process::last_lines`.
constexpr std::size_t kExcerptLines = 15;

// The views point into `text`, which must outlive them. Inner blank lines are kept so that an
// index stays a line number, while the empty piece after a final newline is dropped: "a\r\n\nb\n"
// gives "a", "" and "b".
std::vector<std::string_view> text_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  if (text.empty()) return lines;
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t end = text.find('\n', start);
    std::string_view line =
        text.substr(start, end == std::string_view::npos ? text.size() - start : end - start);
    if (end != std::string_view::npos && !line.empty() && line.back() == '\r') {
      line.remove_suffix(1);
    }
    if (end == std::string_view::npos) {
      if (!line.empty()) lines.push_back(line);
      break;
    }
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

Check fmt_row(const fs::path& crate_dir, const fs::path& target_dir) {
  const process::CargoCheck run = process::cargo_in_crate(crate_dir, target_dir, "fmt", "--check");
  Check row{.name = "fmt", .passed = run.passed, .detail = {}, .fix = run.hint};
  if (run.passed) {
    row.detail = "formatted";
  } else if (!trim(run.detail).empty()) {
    // Cargo's own output is the reason when there is any; a failed run with blank output still
    // gets a sentence below.
    row.detail = run.detail;
  } else {
    row.detail = "not formatted";
  }
  return row;
}

Check clippy_row(const fs::path& crate_dir, const fs::path& target_dir) {
  process::Command command("cargo");
  command.args_from({"clippy", "--all-targets", "--manifest-path"});
  // `manual_range_contains` asks to write `x < a || x > b` as `!(a..=b).contains(&x)`, which
  // for a float turns NaN from inside into outside: a port that does as the original did would
  // be told to change what it gives.
  command.arg(crate_dir / "Cargo.toml")
      .args_from({"--", "-D", "warnings", "-A", "clippy::manual_range_contains"});
  command.set_env("CARGO_TARGET_DIR", target_dir);
  try {
    const process::CapturedOutput output =
        process::run_with_live_stderr(command, process::kLongRunTimeout);
    if (output.status.success())
      return Check{.name = "clippy", .passed = true, .detail = "no warnings"};
    // Cargo ran and ended with a failure status, so its standard error holds the reason and no fix
    // is offered. An `Error` thrown by the run is handled below, where a missing tool can add a
    // hint.
    return Check{.name = "clippy",
                 .passed = false,
                 .detail = clippy_excerpt(utf8_lossy(output.stderr)),
                 .fix = {}};
  } catch (const Error& e) {
    return Check{.name = "clippy",
                 .passed = false,
                 .detail = e.render(),
                 .fix = process::missing_tool_hint(e)};
  }
}

Check test_row(const fs::path& crate_dir, const fs::path& target_dir) {
  const process::CargoCheck run = process::cargo_in_crate(crate_dir, target_dir, "test", "--quiet");
  return Check{.name = "cargo test",
               .passed = run.passed,
               .detail = run.passed ? "passed" : run.detail,
               .fix = run.passed ? std::nullopt : run.hint};
}

// Counting `_` as part of a word keeps `unsafe_helper` one word, so it does not match `unsafe`.
bool is_word_char(char32_t c) {
  return c == U'_' || is_alphanumeric(c);
}

// Whether the line holds the word `unsafe`, words cut at every character that is neither
// alphanumeric nor `_`.
bool has_unsafe_word(std::string_view line) {
  std::size_t word_start = 0;
  std::size_t offset = 0;
  while (offset <= line.size()) {
    // The end of the line closes the last word, so an `unsafe` whose brace stands on the next line
    // is found too.
    if (offset == line.size()) return line.substr(word_start) == "unsafe";
    const DecodedChar c = decode_utf8(line, offset);
    if (!is_word_char(c.code_point)) {
      // In "pub unsafe fn" the space at offset 3 moves the word start to 4, and the space at
      // offset 10 closes "unsafe".
      if (line.substr(word_start, offset - word_start) == "unsafe") return true;
      word_start = offset + c.length;
    }
    offset += c.length;
  }
  return false;
}

// Whether the unbroken run of `//` lines directly above line `index` names "SAFETY:".
bool explained(const std::vector<std::string_view>& lines, std::size_t index) {
  for (std::size_t i = index; i-- > 0;) {
    const std::string_view line = trim_start(lines[i]);
    if (line.size() < 2 || !line.starts_with("//")) return false;
    if (line.find("SAFETY:") != std::string_view::npos) return true;
  }
  return false;
}

}  // namespace

std::string clippy_excerpt(std::string_view stderr_text) {
  const std::vector<std::string_view> lines = text_lines(stderr_text);
  // The whole text is searched for an error before any warning is considered, so an error wins
  // even when warnings precede it.
  for (std::string_view lead : {"error", "warning"}) {
    const auto first = std::find_if(lines.begin(), lines.end(),
                                    [&](std::string_view line) { return line.starts_with(lead); });
    if (first == lines.end()) continue;
    // Adding 15 is done just when more than 15 lines remain, since an iterator moved past the end
    // is undefined.
    const auto last = lines.end() - first > static_cast<std::ptrdiff_t>(kExcerptLines)
                          ? first + kExcerptLines
                          : lines.end();
    std::string out;
    for (auto it = first; it != last; ++it) {
      if (it != first) out += '\n';
      out += *it;
    }
    return out;
  }
  return process::last_lines(stderr_text);
}

Check check_unsafe(const fs::path& crate_dir) {
  std::uint64_t explained_uses = 0;
  std::vector<std::string> unexplained;
  for (const fs::path& file : recording::list_crate_rust_files(crate_dir)) {
    const std::string text = paths::try_read_file(file).value_or(std::string());
    const recording::ScannedSource scan = recording::scan_port_markers(text, false);
    const std::vector<std::string_view> lines = text_lines(text);
    const std::vector<std::string_view> code = text_lines(scan.code);
    for (std::size_t i = 0; i < code.size(); ++i) {
      // Counts lines, not occurrences: two `unsafe` blocks on one line add one use.
      if (!has_unsafe_word(code[i])) continue;
      // The index comes from the scanned code but is used on the raw lines; the cap keeps it in
      // range if the code has more lines.
      if (explained(lines, std::min(i, lines.size()))) {
        ++explained_uses;
      } else {
        unexplained.push_back(fmt::format("{}:{}", file.string(), i + 1));
      }
    }
  }
  if (!unexplained.empty()) {
    // One unexplained use fails the row, and the detail then names just the unexplained places,
    // not the explained count.
    return Check{.name = "unsafe",
                 .passed = false,
                 .detail = fmt::format("unsafe without a `// SAFETY:` comment: {}",
                                       fmt::join(unexplained, ", "))};
  }
  std::string detail =
      explained_uses == 0 ? "no unsafe code"
      : explained_uses == 1
          ? "1 unsafe use, with a `// SAFETY:` comment"
          : fmt::format("{} unsafe uses, each with a `// SAFETY:` comment", explained_uses);
  return Check{.name = "unsafe", .passed = true, .detail = std::move(detail)};
}

std::vector<Check> run_cargo_checks(const fs::path& crate_dir, const fs::path& target_dir,
                                    const RowsDone& on_row) {
  std::vector<Check> rows;
  const auto add = [&](Check row) {
    rows.push_back(std::move(row));
    // The callback gets a view of `rows` that the next `push_back` may invalidate, so it must copy
    // what it wants to keep.
    if (on_row) on_row(rows);
  };
  add(fmt_row(crate_dir, target_dir));
  add(clippy_row(crate_dir, target_dir));
  add(test_row(crate_dir, target_dir));
  // Needs no cargo, so this row still gives a real answer when the three before it failed for want
  // of a toolchain.
  add(check_unsafe(crate_dir));
  return rows;
}

// `on_row` is called from inside the locked work, so a slow callback lengthens the time the lock
// is held.
std::vector<Check> run_batch_check_locked(const fs::path& crate_dir, const fs::path& target_dir,
                                          const RowsDone& on_row) {
  // A generated batch test left by an interrupted check is removed first, so cargo never sees it.
  return diffing::with_batch_lock_or_unlocked(
      crate_dir, [&] { return run_cargo_checks(crate_dir, target_dir, on_row); });
}

}  // namespace zelvane::gate
