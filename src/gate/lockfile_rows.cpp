#include "gate/lockfile_rows.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

#include "base/error.h"
#include "base/text.h"
#include "base/utf8.h"
#include "process/probes.h"
#include "process/process.h"
#include "process/toolchain.h"

namespace zelvane::gate {
namespace {

Check info_row(std::string name, std::string detail) {
  return Check{.name = std::move(name), .passed = true, .detail = std::move(detail), .fix = {}};
}

// An informative row whose check did not get to run: it holds back nothing, and says why it was
// not checked.
Check skipped_row(std::string name, std::string detail) {
  Check row = info_row(std::move(name), fmt::format("skipped: {}", detail));
  row.skipped = true;
  return row;
}

// Whether a scanner's failing output says it never got to check: its advisory database could not
// be fetched or loaded, or the lock file could not be read. Any other failure is taken as a report
// of advisories.
bool scanner_could_not_check(std::string_view output) {
  // cargo found no such subcommand, or the scanner's own options were refused.
  constexpr std::array<std::string_view, 3> kNotRun = {"no such command", "no such subcommand",
                                                       "unrecognized subcommand"};
  constexpr std::array<std::string_view, 5> kDatabaseFailures = {"couldn't", "could not", "failed",
                                                                 "unable", "error loading"};
  constexpr std::array<std::string_view, 4> kLockFailures = {"couldn't load", "could not load",
                                                             "failed to load", "unable to load"};
  const auto any_in = [](const std::string& line, std::span<const std::string_view> words) {
    return std::any_of(words.begin(), words.end(),
                       [&](std::string_view word) { return line.find(word) != std::string::npos; });
  };
  for (const std::string_view line : split_on(output, '\n')) {
    const std::string lower = to_lower(line);
    if (any_in(lower, kNotRun)) return true;
    if (lower.find("advisory database") != std::string::npos && any_in(lower, kDatabaseFailures))
      return true;
    if (lower.find("cargo.lock") != std::string::npos && any_in(lower, kLockFailures)) return true;
  }
  return false;
}

// Why a scanner could not check, on one line: the line that says so and, where the output ends
// on another, its last line, the cause the scanner reached last ("failed to lookup address
// information: ..."), each without its "error: " or "-> ".
std::string could_not_check_reason(std::string_view output) {
  std::string said;
  std::string last;
  for (const std::string_view line : split_on(output, '\n')) {
    std::string_view text = trim(line);
    while (text.starts_with("->"))
      text = trim(text.substr(2));
    if (text.starts_with("error: ")) text.remove_prefix(7);
    if (text.empty()) continue;
    last = std::string(text);
    if (said.empty() && scanner_could_not_check(text)) said = last;
  }
  if (said.empty()) return last;
  if (last.empty() || said.find(last) != std::string::npos) return said;
  return fmt::format("{} ({})", said, last);
}

// The platform rustc builds for ("x86_64-unknown-linux-gnu"), or none when rustc cannot say.
std::optional<std::string> host_platform() {
  process::CapturedOutput output;
  try {
    output =
        process::run_with_capture(process::Command("rustc").arg("-vV"), process::kShortRunTimeout);
  } catch (const Error&) {
    return std::nullopt;
  }
  if (!output.status.success()) return std::nullopt;
  constexpr std::string_view kHost = "host: ";
  const std::string text = utf8_lossy(output.stdout);
  for (const std::string_view line : split_on(text, '\n')) {
    if (line.starts_with(kHost)) return std::string(trim(line.substr(kHost.size())));
  }
  return std::nullopt;
}

}  // namespace

std::optional<Check> check_cargo_lock(const std::filesystem::path& crate_dir) {
  std::error_code ec;
  if (!std::filesystem::exists(crate_dir / "Cargo.lock", ec)) {
    return info_row("lockfile",
                    "warning: no Cargo.lock yet; keep the one the build writes, so builds are "
                    "reproducible");
  }
  process::Command command("cargo");
  command.args_from({"metadata", "--locked", "--offline", "--format-version", "1"});
  command.arg("--manifest-path").arg(crate_dir / "Cargo.toml");
  // Without a platform cargo wants every dependency of every platform in its cache, and offline
  // it fails on the first one the builds here never fetched; the lock is checked all the same.
  if (const std::optional<std::string> host = host_platform())
    command.arg("--filter-platform").arg(*host);
  process::CapturedOutput output;
  try {
    output = process::run_with_capture(command, process::kLongRunTimeout);
  } catch (const Error&) {
    return std::nullopt;
  }
  if (output.status.success()) return info_row("lockfile", "Cargo.lock matches Cargo.toml");
  const std::string error = utf8_lossy(output.stderr);
  if (error.find("--locked") != std::string::npos) {
    return info_row("lockfile",
                    fmt::format("warning: Cargo.lock is out of date with Cargo.toml; keep the "
                                "refreshed one the build wrote\n{}",
                                process::last_lines(error)));
  }
  // Any other failure (an unreadable Cargo.lock or Cargo.toml, a dependency missing from the
  // local cache) leaves the question open; the row says so rather than claiming a match.
  return skipped_row("lockfile",
                     fmt::format("could not check Cargo.lock: cargo metadata failed\n{}",
                                 process::last_lines(error)));
}

std::optional<Check> check_advisories(const std::filesystem::path& crate_dir) {
  process::Command command("cargo");
  std::string program;
  if (process::find_executable_on_path("cargo-deny")) {
    program = "cargo-deny";
    command.arg("deny").arg("--manifest-path").arg(crate_dir / "Cargo.toml");
    command.args_from({"check", "advisories"});
  } else if (process::find_executable_on_path("cargo-audit")) {
    program = "cargo-audit";
    command.arg("audit").arg("--file").arg(crate_dir / "Cargo.lock");
  } else {
    return std::nullopt;
  }
  process::CapturedOutput output;
  try {
    output = process::run_with_capture(command, process::kLongRunTimeout);
  } catch (const Error&) {
    return std::nullopt;
  }
  if (!output.status.success()) {
    const std::string text = utf8_lossy(output.stdout) + utf8_lossy(output.stderr);
    if (scanner_could_not_check(text)) {
      return skipped_row("advisories", fmt::format("{} could not check for advisories: {}", program,
                                                   could_not_check_reason(text)));
    }
    return info_row("advisories", fmt::format("warning: {} reports advisories\n{}", program,
                                              process::last_lines(text)));
  }
  return info_row("advisories", fmt::format("no known advisories ({})", program));
}

}  // namespace zelvane::gate
