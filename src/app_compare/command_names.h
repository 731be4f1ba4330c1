// The names an application is invoked by, gathered from what the repository declares: a given
// name, the words that start it, the Node and Python manifests and the folders of executables.
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zelvane::app_record {

/// The lower-cased file stem of a command word taken as a path: its last component without the
/// last extension (".hidden" keeps its name). Empty when the word has no file name ("", "/",
/// "..", "a/..").
std::string program_stem(std::string_view word);

/// The distinct lower-case names the application may be invoked by, in the order found: `name`;
/// the stem of each of `words` that is neither an option nor a folder (below `root` or as
/// given); package.json's `bin` keys (or its `name` when `bin` is one text); the scripts of
/// pyproject.toml's `[project.scripts]` and `[tool.poetry.scripts]`; then the sorted stems of
/// the sub-folders of `cmd/` and the other entries of `bin/` and `exe/`. Launcher words are
/// never names. Never fails: what cannot be read adds nothing.
std::vector<std::string> app_command_names(const std::filesystem::path& root,
                                           std::span<const std::string> words,
                                           const std::optional<std::string>& name);

/// True when `text` can name a command: an ASCII letter, then ASCII letters, digits, "-" or "_".
bool is_command_word(std::string_view text);

}  // namespace zelvane::app_record
