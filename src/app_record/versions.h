// Which interpreter and which package produced a recording, noted in the cases index so that a
// later change of either can be told apart from a change of the application.
#pragma once

#include <array>
#include <filesystem>
#include <map>
#include <span>
#include <string>
#include <string_view>

#include "process/process.h"

namespace zelvane::app_record {

/// Interpreters asked for their version, by the stem of the command's first word.
inline constexpr std::array<std::string_view, 9> kProbedInterpreters = {
    "php", "bun", "node", "ruby", "deno", "java", "nodejs", "python", "python3"};

/// The versions behind the original's `words`, at most two keys: "runtime", the interpreter's
/// own version line ("{first word} {line}"; probed only for a bare interpreter name, with
/// `--version`, or `-version` for java, run in `root` within `probe_timeout`), and "package",
/// "{package}@{version}" of the first word under `node_modules/`. Never fails: a probe that
/// cannot start, times out or prints nothing, and a package.json that cannot be read, leave
/// their key out.
std::map<std::string, std::string> original_versions(
    const std::filesystem::path& root, std::span<const std::string> words,
    process::Timeout probe_timeout = process::kShortRunTimeout);

}  // namespace zelvane::app_record
