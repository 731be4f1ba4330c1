// What a run of the original leaves is cleaned before it is recorded: the temporary working
// folder becomes "[CWD]". Also the names the application may be invoked by, and the suffix a
// suggested command line puts after a command word.
#pragma once

#include <array>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/unique_fd.h"
#include "process/child.h"

namespace zelvane::app_record {

/// Stands where the run's working folder appeared in a recorded text.
inline constexpr std::string_view kCwdPlaceholder = "[CWD]";

/// Interpreters, package runners and wrappers: never the name of the application itself.
inline constexpr std::array<std::string_view, 29> kLauncherWords = {
    "node", "nodejs",  "python", "python3", "py",   "ruby",  "java", "go",  "deno",  "bun",
    "tsx",  "ts-node", "sh",     "bash",    "zsh",  "cargo", "npx",  "npm", "pnpm",  "yarn",
    "uv",   "poetry",  "bundle", "run",     "exec", "env",   "sudo", "php", "dotnet"};

/// The parent's ends of a child's standard output and standard error.
struct OutputPipes {
  UniqueFd stdout_pipe;
  UniqueFd stderr_pipe;
};

/// `bytes` with every occurrence of each of `folder_texts`, in their order, replaced by
/// "[CWD]", each replacement working on the result of the one before. Bytes that are not UTF-8
/// come back unchanged; an empty folder text is passed over.
std::string replace_run_folder_paths(std::span<const std::string> folder_texts,
                                     std::string_view bytes);

/// Adds the program name of `word` to `names`: the part after its last "/", lower-cased. Adds
/// nothing when that is empty, a launcher word, or already listed.
void note_program_name(std::vector<std::string>& names, std::string_view word);

/// The two output pipes of a started child, taken from it. Throws Error "no stdout pipe" or
/// "no stderr pipe" when one of them was not piped (or was taken before).
OutputPipes take_output_pipes(process::Child& child);

/// Whether a file a run left holds the same bytes as the snapshot file it was copied from. A
/// snapshot file that cannot be read counts as changed.
bool same_as_snapshot(const std::filesystem::path& snapshot_file, std::string_view run_bytes);

/// What a suggested command puts after a command word for `path`: nothing for the current
/// folder ("." or "./"), else a space and the path quoted for the user's shell.
std::string path_arg_suffix(const std::filesystem::path& path);

}  // namespace zelvane::app_record
