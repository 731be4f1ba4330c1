/*
 * Makes checklist rows for the target triples named in the decisions file. The triples are picked
 * out by pattern, then sorted into three outcomes: the host passes without another build, a target
 * that is not installed is skipped, and an installed one goes through `cargo check`. Failures to
 * start or finish a tool become rows or empty answers, so the caller gets a list either way.
 */
#include "lift/lift_targets.h"

#include <algorithm>
#include <set>

#include "base/error.h"
#include "base/regex.h"
#include "base/utf8.h"
#include "paths/file_io.h"
#include "process/process.h"

namespace zelvane::front_door {

namespace fs = std::filesystem;

namespace {

// Splits at line feeds and drops a carriage return before one: `a\r\nb\n` gives `a` and `b`, with
// no empty line at the end. A last line without a line feed is kept as it is.
std::vector<std::string> text_lines(std::string_view text) {
  std::vector<std::string> lines;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    lines.emplace_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

Item check_target(const std::string& triple, const fs::path& app_dir, const fs::path& target_dir) {
  const std::string name = "target " + triple;
  process::Command command("cargo");
  command.args_from({"check", "--quiet", "--target"})
      .arg(triple)
      .arg("--manifest-path")
      .arg(app_dir / "Cargo.toml")
      .set_env("CARGO_TARGET_DIR", target_dir);
  process::CapturedOutput output;
  try {
    output = process::run_with_capture(command, process::kNoTimeout);
  } catch (const Error& e) {
    return {name, Mark::Fail, e.render()};
  }
  if (!output.status.success()) {
    const std::vector<std::string> lines = text_lines(utf8_lossy(output.stderr));
    std::string detail;
    // Keeps the last ten lines of the error output: with 14 lines the loop starts at index 4. The
    // size is compared first because the unsigned subtraction would wrap for shorter output.
    for (size_t i = lines.size() > 10 ? lines.size() - 10 : 0; i < lines.size(); ++i)
      detail += (detail.empty() ? "" : "\n") + lines[i];
    return {name, Mark::Fail, detail};
  }
  return {name, Mark::Pass, "`cargo check` passes (not linked)"};
}

}  // namespace

std::optional<std::string> command_stdout(const std::string& program,
                                          const std::vector<std::string>& args) {
  process::Command command(program);
  command.args_from(args);
  try {
    process::CapturedOutput output = process::run_with_capture(command, process::kNoTimeout);
    if (!output.status.success()) return std::nullopt;
    return utf8_lossy(output.stdout);
  } catch (const Error&) {
    return std::nullopt;
  }
}

std::vector<Item> target_checklist(const fs::path& repo_root, const fs::path& app_dir,
                                   const fs::path& target_dir) {
  const std::optional<std::string> decisions =
      paths::try_read_file(repo_root / "rust/DECISIONS.md");
  if (!decisions)
    return {{"targets", Mark::Skip, "no rust/DECISIONS.md: only the host target was built"}};
  // A known architecture must be followed by two or three more parts, so
  // `x86_64-unknown-linux-gnu` matches and a bare `x86_64` in prose does not.
  static const Regex pattern(
      R"(\b(?:x86_64|aarch64|i686|i586|armv7|arm|thumbv7em|wasm32|wasm64|riscv64gc|powerpc64le|s390x|loongarch64)-[a-z0-9_]+(?:-[a-z0-9_]+){1,2}\b)");
  // The set drops repeated mentions and puts the rows in alphabetical order.
  std::set<std::string> triples;
  for (const RegexMatch& match : pattern.find_all(*decisions))
    triples.emplace(match.text);
  if (triples.empty()) {
    return {{"targets", Mark::Skip,
             "rust/DECISIONS.md names no target triple: only the host target was built"}};
  }

  std::optional<std::string> host;
  if (const std::optional<std::string> version = command_stdout("rustc", {"-vV"})) {
    for (const std::string& line : text_lines(*version)) {
      if (line.starts_with("host: ")) {
        host = line.substr(6);
        break;
      }
    }
  }
  // Without a working rustup the list is empty, and each triple other than a known host becomes a
  // skipped row.
  const std::vector<std::string> installed =
      text_lines(command_stdout("rustup", {"target", "list", "--installed"}).value_or(""));

  std::vector<Item> items;
  for (const std::string& triple : triples) {
    // The host is tested before the installed list, so its row does not depend on rustup.
    if (host && triple == *host) {
      items.push_back({"target " + triple, Mark::Pass, "the host: built and tested above"});
    } else if (std::ranges::find(installed, triple) == installed.end()) {
      items.push_back({"target " + triple, Mark::Skip,
                       "not installed here: `rustup target add " + triple + "` to check it"});
    } else {
      items.push_back(check_target(triple, app_dir, target_dir));
    }
  }
  return items;
}

}  // namespace zelvane::front_door
