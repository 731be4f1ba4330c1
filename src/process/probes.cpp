/*
 * Runs external tools and turns what they print, or their failure to run, into values that a
 * caller can show. `check_toolchain` gets a tool's version line from `probe_tool_version`, parses
 * it, compares it with the entry's minimum and then adds notes for single tools. `cargo_in_crate`
 * runs cargo and keeps the end of its standard error. An `Error` thrown by a run is caught here
 * and becomes an empty optional or a failed row, with a hint where one fits.
 */
#include "process/probes.h"

#include <fmt/format.h>

#include <algorithm>
#include <vector>

#include "base/numbers.h"
#include "base/text.h"
#include "base/utf8.h"
#include "process/live_progress.h"
#include "process/process.h"
#include "process/rust_toolchains.h"

namespace zelvane::process {
namespace {

constexpr size_t kShownLines = 15;
constexpr std::string_view kPhpFfiHint =
    "enable `extension=ffi` (and `extension_dir=\"ext\"`) in the `php.ini` shown by `php --ini`";

bool is_ascii_digit(char c) {
  return c >= '0' && c <= '9';
}

// The lines of `text`, split at "\n" with a "\r" before it removed; no empty last line.
std::vector<std::string_view> split_lines(std::string_view text) {
  // The lines are views into `text`, which must outlive them.
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // Only a line that ended in "\n" loses its "\r": "a\r\nb\r" gives "a" and "b\r".
    if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
  }
  return lines;
}

// The module list of `php -m`, when it ran and exited 0.
std::optional<std::string> php_modules(std::string_view program) {
  try {
    const CapturedOutput output =
        run_with_capture(Command(std::string(program)).arg("-m"), kShortRunTimeout);
    if (output.status.success()) return utf8_lossy(output.stdout);
  } catch (const Error&) {
  }
  return std::nullopt;
}

bool lists_ffi(std::string_view modules) {
  for (const auto line : split_lines(modules)) {
    const std::string_view name = trim(line);
    // Setting bit 0x20 turns an ASCII capital into its small letter ('F' 0x46 becomes 'f' 0x66),
    // so "FFI" and "ffi" both match; the length test keeps out longer names.
    if (name.size() == 3 && (name[0] | 0x20) == 'f' && (name[1] | 0x20) == 'f' &&
        (name[2] | 0x20) == 'i') {
      return true;
    }
  }
  return false;
}

// php ports go through its FFI extension: a php without it cannot run them.
void check_php_ffi(const ToolchainEntry& entry, ToolCheck& check) {
  const auto modules = php_modules(entry.program);
  if (modules && lists_ffi(*modules)) {
    check.detail += " (FFI loaded)";
    return;
  }
  // php itself ran, so the detail keeps its version line and only gains the reason, while the
  // status still becomes Missing.
  check.detail += modules ? "; FFI extension not loaded"
                          : "; could not check the FFI extension (`php -m` failed)";
  check.status = ToolStatus::Missing;
  check.hint = std::string(kPhpFfiHint);
}

}  // namespace

std::string_view tool_status_word(ToolStatus status) {
  switch (status) {
    case ToolStatus::Ok:
      return "ok";
    case ToolStatus::Missing:
      return "missing";
    case ToolStatus::Outdated:
      return "outdated";
  }
  return "ok";
}

std::optional<std::string> missing_tool_hint(const Error& error) {
  const auto* spawn = dynamic_cast<const SpawnError*>(&error);
  if (spawn == nullptr) return std::nullopt;
  // A start that failed for another reason, such as a working folder that does not exist, gets no
  // install command: installing the program again would not help.
  if (!spawn->missing()) return "run `zelvane doctor` and check that the build tool can run";
  const auto install = install_command_for(spawn->program());
  // The hint is a single line, so an install command of several lines is left to the doctor.
  if (install && install->find('\n') == std::string::npos) {
    return fmt::format("install `{}` with `{}`, or run `zelvane doctor`", spawn->program(),
                       *install);
  }
  return fmt::format("run `zelvane doctor` for how to install `{}`", spawn->program());
}

std::optional<std::string> probe_tool_version(std::string_view program,
                                              std::span<const std::string_view> args) {
  Command command{std::string(program)};
  for (const auto arg : args)
    command.arg(arg);
  CapturedOutput output;
  try {
    output = run_with_capture(command, kShortRunTimeout);
  } catch (const Error&) {
    return std::nullopt;
  }
  if (!output.status.success()) return std::nullopt;
  std::string text = utf8_lossy(output.stdout);
  // Some tools, java among them, print their version on standard error; it is read only when
  // standard output is blank.
  if (trim(text).empty()) text = utf8_lossy(output.stderr);
  // A JVM tool may print the JVM's own warnings ahead of its version: those lines are passed
  // over while another line follows.
  std::string_view rest = text;
  // Each pass drops one line, so the loop ends. "Picked up JAVA_TOOL_OPTIONS: -Xmx1g" followed by
  // a version line gives the version line; a note with nothing after it is returned itself. A tool
  // that exits 0 and prints nothing gives an empty string, which still counts as found.
  for (;;) {
    const size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    const bool jvm_note =
        line.find(" VM warning: ") != std::string_view::npos || line.starts_with("Picked up ");
    if (!jvm_note || end == std::string_view::npos || trim(rest.substr(end + 1)).empty())
      return std::string(trim(line));
    rest.remove_prefix(end + 1);
  }
}

std::optional<ToolVersion> probe_swift_version(std::string_view line) {
  constexpr std::string_view kSwift = "Swift version ";
  // Another version may stand before Swift's own: in "swift-driver version: 1.90 Apple Swift
  // version 5.10" the first digits are the driver's. Lines of other tools lack these words and are
  // read from their start.
  if (const size_t at = line.find(kSwift); at != std::string_view::npos) {
    line.remove_prefix(at + kSwift.size());
  }
  const auto digit = std::find_if(line.begin(), line.end(), is_ascii_digit);
  if (digit == line.end()) return std::nullopt;
  line.remove_prefix(static_cast<size_t>(digit - line.begin()));
  const size_t run_end = line.find_first_not_of("0123456789.");
  std::string_view run = line.substr(0, run_end);

  uint32_t parts[3] = {0, 0, 0};
  // Reads up to three parts between dots and ignores later ones. The major must fit in 32 bits, or
  // there is no version; a minor or patch that does not parse counts as 0, so "1..4" gives 1.0.4.
  for (size_t index = 0; index < 3; ++index) {
    const size_t dot = run.find('.');
    const auto value = try_parse_u32(run.substr(0, dot));
    if (index == 0 && !value) return std::nullopt;
    parts[index] = value.value_or(0);
    if (dot == std::string_view::npos) break;
    run.remove_prefix(dot + 1);
  }
  return ToolVersion{parts[0], parts[1], parts[2]};
}

std::optional<ToolVersion> parse_java_version(std::string_view line) {
  const auto version = probe_swift_version(line);
  // "1.8.0_381" parses as 1.8.0, since the digits stop at "_", and becomes 8.0.0. Left as major 1,
  // it could not be compared with a minimum such as 17.
  if (version && version->major == 1) return ToolVersion{version->minor, version->patch, 0};
  return version;
}

ToolCheck check_toolchain(const ToolchainEntry& entry) {
  ToolCheck check{std::string(entry.name), {}, std::nullopt, entry.required, ToolStatus::Ok};
  const auto line = probe_tool_version(entry.program, entry.version_args);
  if (!line) {
    check.detail = fmt::format("`{}` not found or did not run", entry.program);
    check.status = ToolStatus::Missing;
    check.hint = install_hint_text(entry, HintPurpose::Install);
    return check;
  }
  const auto version = entry.java_style ? parse_java_version(*line) : probe_swift_version(*line);
  // A version that could not be read is not held against the tool: it stays Ok, with its line as
  // the detail.
  if (entry.minimum && version && *version < *entry.minimum) {
    check.detail =
        fmt::format("{}; zelvane needs {}.{}+", *line, entry.minimum->major, entry.minimum->minor);
    check.status = ToolStatus::Outdated;
    check.hint = install_hint_text(entry, HintPurpose::Fix);
    // An installed toolchain that is new enough is picked, not updated to.
    if (entry.name == "cargo") {
      const std::optional<std::vector<InstalledRust>> installed = installed_rust_toolchains();
      const std::string needed = fmt::format("{}.{}", entry.minimum->major, entry.minimum->minor);
      // The hint set above stays when there is no list of toolchains or none of them is picked.
      if (installed) {
        if (const std::optional<InstalledRust> pick = pick_rust_toolchain(*installed, needed)) {
          check.hint = fmt::format(
              "export RUSTUP_TOOLCHAIN={} (installed, rustc {}), or `rustup default {}` for "
              "every shell",
              pick->toolchain, pick->rustc, pick->toolchain);
        }
      }
    }
  } else {
    check.detail = *line;
  }

  // An outdated node is left out by the status test, so with a minimum of 22.6 this note reaches
  // versions 22.6 to 23.
  if (entry.name == "node" && check.status == ToolStatus::Ok && version && version->major <= 23) {
    check.detail += "; works, but `profile` through `npx` or `npm run` may need Node 24";
  }
  // Resting on the table's minimum of 3.0 for ruby: with a higher one, an outdated Ruby 3 would
  // get this note about Ruby 2.
  if (entry.name == "ruby" && check.status == ToolStatus::Outdated) {
    check.detail += "; magnus/rb-sys extensions do not build on Ruby 2";
  }
  // Comes last because it can turn Ok into Missing. A php already missing or outdated skips it and
  // keeps its install or update hint.
  if (entry.name == "php" && check.status == ToolStatus::Ok) check_php_ffi(entry, check);
  return check;
}

std::string quote_if_spaces(std::string_view text) {
  if (text.find(' ') == std::string_view::npos) return std::string(text);
  return fmt::format("\"{}\"", text);
}

CargoCheck cargo_in_crate(const std::filesystem::path& crate_dir,
                          const std::filesystem::path& target_dir, std::string_view arg1,
                          std::string_view arg2) {
  Command command("cargo");
  // The crate is named by its manifest, so cargo runs in the current folder and a relative
  // `crate_dir` is resolved from there.
  command.arg(arg1).arg(arg2).arg("--manifest-path").arg(crate_dir / "Cargo.toml");
  command.set_env("CARGO_TARGET_DIR", target_dir);
  try {
    const CapturedOutput output = run_with_live_stderr(command, kLongRunTimeout);
    // Cargo ran, so even a failure carries no hint: the reason is in its output. What it wrote to
    // standard output is not shown.
    return CargoCheck{last_lines(utf8_lossy(output.stderr)), output.status.success(), {}};
  } catch (const Error& e) {
    return CargoCheck{e.render(), false, missing_tool_hint(e)};
  }
}

std::string last_lines(std::string_view text) {
  const auto lines = split_lines(text);
  const size_t first = lines.size() > kShownLines ? lines.size() - kShownLines : 0;
  std::string joined;
  for (size_t i = first; i < lines.size(); ++i) {
    if (i > first) joined += '\n';
    joined += lines[i];
  }
  return joined;
}

}  // namespace zelvane::process
