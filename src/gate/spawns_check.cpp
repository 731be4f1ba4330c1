/*
 * Finds the places where the port starts another program and turns them into the "spawns" row.
 * `check_spawns` first searches the original for process APIs, then passes each port file to
 * `find_spawns`, which matches patterns line by line and lets a marker comment excuse a match.
 * When the original starts no process, the markers are disabled in the text before that search, so
 * `find_spawns` itself needs to know nothing about the original.
 */
#include "gate/spawns_check.h"

#include <fmt/format.h>

#include <array>
#include <utility>

#include "base/path_text.h"
#include "base/regex.h"
#include "base/text.h"
#include "gate/source_scan.h"
#include "gate/source_sets.h"
#include "paths/file_io.h"

namespace zelvane::gate {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kMarker = "SPAWNS:";

// Compiled once, on the first call, and shared afterwards. The order decides the label, because
// the caller stops at the first match: `std::process::Command::new(` is reported as
// `std::process::Command`, and the `Command::new` entry is left for calls through an imported
// name.
const std::vector<std::pair<Regex, std::string_view>>& spawn_patterns() {
  static const std::vector<std::pair<Regex, std::string_view>> patterns = [] {
    std::vector<std::pair<Regex, std::string_view>> out;
    out.emplace_back(Regex(R"(\bprocess\s*::\s*Command\b)"), "std::process::Command");
    // Covers grouped imports such as `use std::process::{Child, Command}`; `[^}]*` keeps the match
    // inside the braces.
    out.emplace_back(Regex(R"(\bprocess\s*::\s*\{[^}]*\bCommand\b)"), "std::process::Command");
    out.emplace_back(Regex(R"(\bCommand\s*::\s*new\s*\()"), "Command::new");
    out.emplace_back(Regex(R"(\b(?:tokio|async_std|smol)\s*::\s*process\b|\basync_process\b)"),
                     "an async process crate");
    out.emplace_back(Regex(R"(\b(?:duct|xshell|cmd_lib|subprocess)\s*::)"), "a shell helper crate");
    out.emplace_back(Regex(R"(\bcmd!\s*\()"), "a shell helper macro");
    out.emplace_back(Regex(R"(\blibc\s*::\s*(?:system|fork|exec\w*|posix_spawn\w*)\b)"), "libc");
    return out;
  }();
  return patterns;
}

// The process APIs whose mention shows that the original starts processes.
constexpr std::array<std::string_view, 18> kProcessApis = {
    "child_process",     "execSync",      "execFile", "subprocess",   "os.system",
    "os.popen",          "os.spawn",      "os/exec",  "exec.Command", "ProcessBuilder",
    "getRuntime().exec", "IO.popen",      "Open3",    "shell_exec",   "proc_open",
    "Process.Start",     "Start-Process", "popen(",
};

// Whether the line `index` (0-based) of `lines`, or the run of `//` lines right above it,
// carries the marker.
bool excused(const std::vector<std::string_view>& lines, size_t index) {
  // The lines come from the raw text and the index from the scanned code, so the index is checked
  // before use.
  if (index < lines.size() && lines[index].find(kMarker) != std::string_view::npos) return true;
  // Counts down without letting the unsigned index wrap: for index 3 it visits 2, 1 and 0, and for
  // index 0 it does not run. The first line that is not a `//` comment ends the run, so a blank
  // line separates a marker from the code below it.
  for (size_t k = index; k-- > 0;) {
    const std::string_view above = trim_start(lines[k]);
    if (above.size() < 2 || !above.starts_with("//")) return false;
    if (above.find(kMarker) != std::string_view::npos) return true;
  }
  return false;
}

}  // namespace

std::vector<SpawnFinding> find_spawns(std::string_view text) {
  const std::vector<std::string_view> lines = split_on(text, '\n');
  // Patterns run on the scanned code, while markers, being comments, are looked up in the raw
  // lines. Both are addressed by the same index, which relies on the scan keeping the line breaks.
  const std::string code = scan_port_markers(text, true).code;
  std::vector<SpawnFinding> findings;
  const std::vector<std::string_view> code_lines = split_on(code, '\n');
  for (size_t index = 0; index < code_lines.size(); ++index) {
    for (const auto& [pattern, label] : spawn_patterns()) {
      if (!pattern.is_match(code_lines[index])) continue;
      if (!excused(lines, index))
        findings.push_back({static_cast<std::uint32_t>(index + 1), std::string(label)});
      // Stops after the first matching pattern, excused or not, so a line yields at most one
      // finding.
      break;
    }
  }
  return findings;
}

Check check_spawns(const fs::path& crate_dir, const model::Manifest& manifest) {
  std::string original;
  for (const fs::path& file : original_unit_files(manifest)) {
    if (const std::optional<std::string> text = paths::read_utf8_file(file)) {
      // The line break keeps the end of one file and the start of the next from forming an API
      // name together.
      if (!original.empty()) original += '\n';
      original += *text;
    }
  }
  bool original_spawns = false;
  for (const std::string_view api : kProcessApis)
    original_spawns = original_spawns || original.find(api) != std::string::npos;

  std::vector<std::string> found;
  for (const fs::path& file : port_source_files(crate_dir)) {
    std::optional<std::string> text = paths::read_utf8_file(file);
    if (!text) continue;
    // Without processes in the original, no marker can excuse anything.
    if (!original_spawns) {
      for (size_t at = text->find(kMarker); at != std::string::npos;
           at = text->find(kMarker, at + 1)) {
        // Changes the copy in memory, not the file. The replacement has the marker's 7 characters
        // and no line break, so the line numbers of findings stay right.
        text->replace(at, kMarker.size(), "marked:");
      }
    }
    // The path inside the crate, as a location label writes it without its line.
    std::string shown = port_location_label(file, crate_dir, 0);
    // Cuts at the last colon, the one before the line number, so that colons earlier in the path
    // survive. The label has to contain one, or `resize` would be given `npos`.
    shown.resize(shown.rfind(':'));
    for (const SpawnFinding& finding : find_spawns(*text))
      found.push_back(fmt::format("{} ({}:{})", finding.label, shown, finding.line));
  }
  Check check{.name = "spawns", .passed = found.empty()};
  check.detail =
      found.empty()
          ? "the port starts no other program"
          : fmt::format(
                "the port starts another program: {}. A port that runs the original for "
                "its answer is not a port. Where the original starts that process too, "
                "mark the line `// {} <why>`; that counts only when the original's source "
                "starts processes",
                join(found, ", "), kMarker);
  return check;
}

}  // namespace zelvane::gate
