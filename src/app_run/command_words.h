// The words of the original's command, made to point at the repository's files when the command
// is started from a temporary working folder.
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace zelvane::app_record {

/// The word to start the original with, given the folder relative names refer to. An option
/// ("-v", "--flag=x") stays as it is. A word holding "/" or "\", or whose last component has an
/// extension, names a path below `folder`: when that exists it becomes its canonical path (the
/// joined path when that cannot be made canonical); otherwise, and for any other word, the word
/// stays as it is.
std::string resolve_program_path(const std::filesystem::path& folder, std::string_view word);

/// As `resolve_program_path` against the repository `root`, except that a relative word naming
/// a file or folder of the fresh copy `fresh` (the run's working folder made from the `--fresh`
/// paths) becomes the copy's canonical path, so that a data file the command is handed is the
/// run's own and never the repository's. Source files of the languages the tool reads stay the
/// repository's, since their imports are found beside them.
std::string resolve_command_word(const std::filesystem::path& root,
                                 const std::optional<std::filesystem::path>& fresh,
                                 std::string_view word);

/// Whether `word` is one that `resolve_command_word` points at a run's fresh copy: a relative
/// word, no "..", holding "/" or with an extension, not a source file, that names one of the
/// `--fresh` paths `fresh` (or a path below one) as they are copied into the run's working folder
/// from `root`: a path written with a final "/" gives its contents, so a word names one of those
/// when it exists below that folder of `root`. A front door leaves such a word for its working
/// folder to answer, so that the original it starts never gets the repository's file.
bool names_fresh_copy(const std::filesystem::path& root, std::span<const std::string> fresh,
                      std::string_view word);

/// The first word of `run` naming a fresh copy (`names_fresh_copy`) that the front door's
/// `rust/app/src/original.rs` below `root` still points at the repository: one generated before
/// front doors left such words to their working folder (it has no `FRESH_WORDS`). None when
/// there is no such front door or word.
std::optional<std::string> stale_front_door_word(const std::filesystem::path& root,
                                                 std::span<const std::string> fresh,
                                                 std::span<const std::string> run);

/// Whether the repository path `relative` is one of the `--fresh` paths `fresh` or lies below
/// one, so that every run had a copy of it.
bool is_fresh_path(const std::filesystem::path& relative, std::span<const std::string> fresh);

}  // namespace zelvane::app_record
