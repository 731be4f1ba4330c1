/*
 * Builds the gate rows that come from reading sources, and the notes that go with them.
 * `check_size_and_tests` drives it: it counts code lines on both sides for `size_row`, then calls
 * the other source checks and appends their rows in a fixed order. Some rows can be missing, so a
 * reader of `rows` has to find them by name and not by position. Notes inform without changing a
 * row's verdict.
 */
#include "gate/source_group.h"

#include <fmt/format.h>

#include "base/text.h"
#include "gate/gate_audit.h"
#include "gate/literals_check.h"
#include "gate/runtime_check.h"
#include "gate/source_sets.h"
#include "gate/spawns_check.h"
#include "gate/tests_baseline.h"
#include "paths/file_io.h"
#include "recording/crate_files.h"
#include "recording/error_paths.h"
#include "syntax/syntax.h"

namespace zelvane::gate {
namespace fs = std::filesystem;
namespace {

// The port may have 3 times the original's code lines plus 50. An original of 100 lines allows
// 350, and one of a single line allows 53, so the slack matters most for short units.
constexpr double kSizeFactor = 3;
constexpr double kSizeSlack = 50;

// A file that cannot be read adds nothing to the sum, so an original with no readable file counts
// as 0 lines and gets no size row.
std::uint64_t code_lines_of(const std::vector<fs::path>& files,
                            const std::vector<std::string_view>& starts) {
  std::uint64_t lines = 0;
  for (const fs::path& file : files) {
    if (std::optional<std::string> text = paths::try_read_file(file)) {
      lines += syntax::count_code_lines(*text, starts);
    }
  }
  return lines;
}

}  // namespace

// Copies the views, not the characters, so the result relies on the language facts staying alive.
std::vector<std::string_view> original_comment_starts(Language language) {
  const std::span<const std::string_view> starts = facts_of(language).comment_starts;
  return {starts.begin(), starts.end()};
}

std::optional<Check> size_row(Language language, std::uint64_t original_lines,
                              std::uint64_t port_lines) {
  // Also keeps the ratio below from dividing by zero.
  if (original_lines == 0) return std::nullopt;
  const bool passed = static_cast<double>(port_lines) <=
                      kSizeFactor * static_cast<double>(original_lines) + kSizeSlack;
  // Shown for information and computed without the slack, so a row can pass with a high ratio: 53
  // lines for 1 line reads 53.0x and still passes.
  const double ratio = static_cast<double>(port_lines) / static_cast<double>(original_lines);
  return Check{
      .name = "size",
      .passed = passed,
      .detail = fmt::format(
          "{} of Rust for {} of {} ({:.1f}x){}", plural(port_lines, "line"),
          plural(original_lines, "line"), display_name(language), ratio,
          passed ? std::string()
                 : fmt::format("; over {}x usually means code a crate already provides, or a "
                               "case handled one by one",
                               kSizeFactor))};
}

std::optional<std::string> escape_hatch_note(const fs::path& crate_dir) {
  // Binds by position to the fields of `MarkerTotals`. Both have the same type, so swapping the
  // fields there would swap the two numbers in the note without a compile error.
  const auto [literals, infallible] = count_marker_comments(crate_dir);
  if (literals + infallible == 0) return std::nullopt;
  return fmt::format(
      "escape hatches in the code: {} of `// recorded-literal:`, {} of "
      "`// INFALLIBLE:`",
      literals, infallible);
}

void check_size_and_tests(const fs::path& crate_dir, const model::Manifest& manifest,
                          std::vector<Check>& rows, std::vector<std::string>& notes) {
  const std::uint64_t original =
      code_lines_of(original_unit_files(manifest), original_comment_starts(manifest.language));
  // `size_row` returns nothing just for an original of 0 lines, so this condition is what makes
  // the dereference below valid.
  if (original > 0) {
    const std::uint64_t port = code_lines_of(recording::port_source_files(crate_dir), {"//"});
    rows.push_back(*size_row(manifest.language, original, port));
  }
  if (std::optional<Check> literals = check_literals(crate_dir, manifest)) {
    rows.push_back(std::move(*literals));
  }
  rows.push_back(check_runtime(crate_dir, manifest));
  rows.push_back(check_spawns(crate_dir, manifest));
  rows.push_back(compare_tests_baseline(crate_dir));
  // A result that carries the name "panics" is dropped here; the row for that place in the order
  // is the one appended next.
  if (Check error_cases = recording::check_error_cases(crate_dir, manifest);
      error_cases.name != "panics") {
    rows.push_back(std::move(error_cases));
  }
  rows.push_back(recording::check_error_paths_in_port(crate_dir, manifest));
  // A crate without a baseline that has not passed before gets no note, since a missing baseline
  // is normal at that point.
  if (!read_tests_baseline(crate_dir)) {
    if (passed_gate_before(crate_dir, manifest.crate_name)) {
      notes.emplace_back(
          "the tests baseline is missing although this crate passed gate before: tests or "
          "assertions removed since then are not noticed");
    }
  }
  if (std::optional<std::string> note = escape_hatch_note(crate_dir)) {
    notes.push_back(std::move(*note));
  }
}

}  // namespace zelvane::gate
