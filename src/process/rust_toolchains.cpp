/*
 * Turns cargo's complaint about a too old rustc into one line of advice. The output is stripped of
 * colour sequences, split into lines and searched for either of two wordings, which yields the
 * needed and the found version. Only when both read as versions is rustup run, first for its list
 * and then for each toolchain named there, and a new enough one goes into the note. The parsing
 * helpers return views into their input, so the string they cut up has to outlive the results. A
 * separate check asks rustup whether a compile target is missing.
 */
#include "process/rust_toolchains.h"

#include <fmt/format.h>

#include <array>

#include "base/error.h"
#include "base/text.h"
#include "base/utf8.h"
#include "process/probes.h"
#include "process/process.h"
#include "process/shell_words.h"

namespace zelvane::process {
namespace {

// Stops before the plural s and the colon, so one search matches both `package:` and `packages:`.
constexpr std::string_view kNotSupported = " is not supported by the following package";
constexpr std::string_view kRequires = " requires rustc ";
constexpr std::string_view kOlderRequires = "requires rustc ";
constexpr std::string_view kOlderActive = " or newer, while the currently active rustc version is ";

// The text without terminal colour and style sequences (ESC [ ... final byte).
std::string without_escapes(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\x1b' || i + 1 >= text.size() || text[i + 1] != '[') {
      out += text[i];
      continue;
    }
    std::size_t end = i + 2;
    // Everything up to a final byte from '@' to '~' belongs to the sequence. In ESC `[1merror` the
    // scan starts at the 1 and stops at the m.
    while (end < text.size() && (text[end] < '@' || text[end] > '~'))
      ++end;
    // The loop's own ++i then steps over the final byte. A sequence cut off by the end of the text
    // leaves `end` at the size, so the rest is dropped.
    i = end;
  }
  return out;
}

// The lines of `text`, each without its line end.
std::vector<std::string_view> lines_of(std::string_view text) {
  // The views point into the caller's string. A line end at the very end adds no empty last line.
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

// The word that starts `text` (up to white space or a comma), trimmed of a final period.
std::string_view first_word(std::string_view text) {
  // Leading white space is not skipped, so text that starts with a blank gives an empty word.
  // Without a separator the whole text is the word.
  const std::size_t end = text.find_first_of(" \t\r,");
  std::string_view word = text.substr(0, end);
  if (word.ends_with('.')) word.remove_suffix(1);
  return word;
}

// The first character has to be a digit before the parser is asked, so a name such as `nightly` is
// turned away here.
std::optional<ToolVersion> version_of(std::string_view text) {
  if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
  return probe_swift_version(text);
}

// Keeps the newer of `current` and `candidate`.
void keep_newest(std::string& current, std::string_view candidate) {
  const std::optional<ToolVersion> next = version_of(candidate);
  if (!next) return;
  // An empty `current` reads as no version, so the first readable candidate is taken. On a tie the
  // earlier text stays.
  const std::optional<ToolVersion> held = version_of(current);
  if (!held || *next > *held) current = std::string(candidate);
}

bool is_prerelease(std::string_view rustc_version) {
  // Only the version word is searched, since the hyphens of a commit date after it would make a
  // release look like a pre-release.
  return first_word(rustc_version).find('-') != std::string_view::npos;
}

}  // namespace

std::optional<RustVersionRefusal> find_rust_version_refusal(std::string_view cargo_output) {
  // Has to stay a named local, because the views in `lines` point into it.
  const std::string text = without_escapes(cargo_output);
  const std::vector<std::string_view> lines = lines_of(text);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string_view line = lines[i];
    if (const std::size_t at = line.find(kNotSupported); at != std::string_view::npos) {
      const std::string_view head = line.substr(0, at);
      // The last `rustc ` before the phrase carries the version, and 6 is its length: `error:
      // rustc 1.95.0` leaves `1.95.0`.
      const std::size_t rustc = head.rfind("rustc ");
      if (rustc == std::string_view::npos) continue;
      RustVersionRefusal refusal{.needed = {}, .found = std::string(head.substr(rustc + 6))};
      // The package lines must follow directly, and the first line without the phrase ends the
      // block.
      for (std::size_t j = i + 1; j < lines.size(); ++j) {
        const std::size_t requires_at = lines[j].find(kRequires);
        if (requires_at == std::string_view::npos) break;
        keep_newest(refusal.needed, first_word(lines[j].substr(requires_at + kRequires.size())));
      }
      // A headline with no readable requirement below it does not count, and the search goes on
      // with the next line.
      if (!refusal.needed.empty() && version_of(refusal.found)) return refusal;
      continue;
    }
    const std::size_t requires_at = line.find(kOlderRequires);
    if (requires_at == std::string_view::npos) continue;
    const std::string_view rest = line.substr(requires_at + kOlderRequires.size());
    // A package line of the other wording also holds the first phrase, so this second one on the
    // same line tells the two apart.
    const std::size_t active = rest.find(kOlderActive);
    if (active == std::string_view::npos) continue;
    RustVersionRefusal refusal{
        .needed = std::string(first_word(rest.substr(0, active))),
        .found = std::string(first_word(rest.substr(active + kOlderActive.size())))};
    if (version_of(refusal.needed) && version_of(refusal.found)) return refusal;
  }
  return std::nullopt;
}

bool rustc_satisfies(std::string_view rustc_version, std::string_view rust_version) {
  const std::optional<ToolVersion> have = version_of(rustc_version);
  const std::optional<ToolVersion> want = version_of(rust_version);
  return have && want && *have >= *want;
}

std::optional<std::vector<InstalledRust>> installed_rust_toolchains(std::string_view rustup) {
  Command list{std::string(rustup)};
  list.arg("toolchain").arg("list");
  CapturedOutput listed;
  try {
    listed = run_with_capture(list, kShortRunTimeout);
  } catch (const Error&) {
    return std::nullopt;
  }
  // None means rustup gave no list, while an empty vector means it answered but no toolchain
  // qualified. rust_version_note words the two differently.
  if (!listed.status.success()) return std::nullopt;
  std::vector<InstalledRust> installed;
  const std::string text = utf8_lossy(listed.stdout);
  for (std::string_view line : lines_of(text)) {
    const std::string_view name = first_word(trim(line));
    // "no installed toolchains" is the list's own way of saying it is empty.
    if (name.empty() || name == "no") continue;
    // Each name costs one more rustup run, made one after another.
    const std::array<std::string_view, 4> args = {"run", name, "rustc", "--version"};
    const std::optional<std::string> answer = probe_tool_version(rustup, args);
    if (!answer || !answer->starts_with("rustc ")) continue;
    const std::string_view version = first_word(std::string_view(*answer).substr(6));
    if (!version_of(version)) continue;
    installed.push_back({.toolchain = std::string(name), .rustc = std::string(version)});
  }
  return installed;
}

std::optional<InstalledRust> pick_rust_toolchain(std::span<const InstalledRust> installed,
                                                 std::string_view rust_version) {
  std::optional<InstalledRust> prerelease;
  for (const InstalledRust& candidate : installed) {
    if (!rustc_satisfies(candidate.rustc, rust_version)) continue;
    // A release ends the search at once, while the first pre-release is only held until the list
    // is through. For 1.97, the order 1.97.0-nightly, 1.98.0 gives 1.98.0.
    if (!is_prerelease(candidate.rustc)) return candidate;
    if (!prerelease) prerelease = candidate;
  }
  return prerelease;
}

std::string rust_version_note(const RustVersionRefusal& refusal,
                              const std::optional<std::vector<InstalledRust>>& installed) {
  const std::string head =
      fmt::format("note: the crate needs Rust {} or newer and cargo ran rustc {}", refusal.needed,
                  refusal.found);
  if (!installed) {
    return fmt::format(
        "{}; rustup is not on PATH to pick another toolchain: install Rust {} or newer and put "
        "its cargo first on PATH",
        head, refusal.needed);
  }
  if (const std::optional<InstalledRust> pick = pick_rust_toolchain(*installed, refusal.needed)) {
    // The name is quoted because the command is meant to be pasted into a shell.
    return fmt::format(
        "{}; the installed toolchain {} has rustc {}: pick it with `export RUSTUP_TOOLCHAIN={}` "
        "and run the command again",
        head, pick->toolchain, pick->rustc, posix_single_quote(pick->toolchain));
  }
  return fmt::format(
      "{}; no installed toolchain is new enough: install one with `rustup toolchain install {}`, "
      "pick it with `export RUSTUP_TOOLCHAIN={}` and run the command again",
      head, posix_single_quote(refusal.needed), posix_single_quote(refusal.needed));
}

std::optional<std::string> rust_version_note_for(std::string_view cargo_output) {
  // The text is read first, so output without a refusal starts no rustup process.
  const std::optional<RustVersionRefusal> refusal = find_rust_version_refusal(cargo_output);
  if (!refusal) return std::nullopt;
  return rust_version_note(*refusal, installed_rust_toolchains());
}

bool rust_target_missing(std::string_view target) {
  Command command("rustup");
  command.args_from({"target", "list", "--installed"});
  try {
    const CapturedOutput output = run_with_capture(command, kShortRunTimeout);
    if (!output.status.success()) return false;
    const std::string listed = utf8_lossy(output.stdout);
    for (const std::string_view line : split_on(listed, '\n'))
      if (trim(line) == target) return false;
    // Reached only when the whole list was read without a match, which includes an empty list. A
    // failed run gives false instead.
    return true;
  } catch (const Error&) {
    return false;
  }
}

}  // namespace zelvane::process
