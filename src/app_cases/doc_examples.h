// Cases from the original's own documentation: the command lines its Markdown files show in
// shell code blocks, and the lines of its shell scripts, that invoke the application itself.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "model/app_cases.h"
#include "paths/walk.h"
#include "process/shell_words.h"

namespace zelvane::app_record {

/// The kinds of documents whose command lines are examples.
enum class DocumentKind { Markdown, ShellScript };

/// The kind of the document at `path` by its extension (ASCII case ignored): "md" and
/// "markdown" are Markdown, "sh" a shell script; nothing for any other file.
std::optional<DocumentKind> document_kind(const std::filesystem::path& path);

/// Hands each command of a document's `text` to `take`, in order. In Markdown only the lines of
/// fenced blocks count, and of those only the lines of a shell block ("sh", "zsh", "bash",
/// "shell") or the lines prompted with "$ "; a shell script's every line counts. A line ending
/// in an odd number of backslashes and holding no comment continues on the next (the fence
/// line that closes a block drops a continuation in progress, as does the end of the text).
void document_commands(std::string_view text, DocumentKind kind,
                       const std::function<void(std::string_view)>& take);

/// Hands each command of the indented code blocks of a Markdown `text` to `take`, in order: the
/// lines indented by four spaces or a tab that follow a blank line or another such line, outside
/// fenced blocks, without their indent and a "$ " prompt, continued lines joined as in
/// `document_commands`. These are not examples; the recorder names the curl lines among them.
void indented_block_commands(std::string_view text,
                             const std::function<void(std::string_view)>& take);

/// Hands `take` the folder and each command line of every document `builder`'s walk finds
/// (files only, outside `rust/`), each document read through the repository guard; entries the
/// walk cannot read and documents that are not text are passed over. `indented`, when given,
/// takes the commands of each Markdown document's indented code blocks
/// (`indented_block_commands`) from the same read.
void walk_document_commands(
    const std::filesystem::path& root, paths::WalkBuilder builder,
    const std::function<void(const std::filesystem::path& folder, std::string_view command)>& take,
    const std::function<void(std::string_view command)>& indented = {});

/// Example files larger than this are not read.
inline constexpr std::uintmax_t kMaxExampleFileBytes = 1024 * 1024;

/// The inputs of the documented command lines whose program word has one of `names` as its
/// stem, in walk order (files sorted by name, at most 4 levels deep, outside `rust/`,
/// `node_modules/`, `target/`, `vendor/`, `.git/` and what .gitignore excludes). Each input has
/// the line's arguments, its environment settings, the standard input a `cat`, `printf` or
/// `echo` pipe or a `<` redirection gives, and the repository files its arguments name. Never
/// fails: unreadable files and unusable lines are passed over.
std::vector<model::Input> docs_examples(const std::filesystem::path& root,
                                        std::span<const std::string> names);

/// The bytes of the file an example's `word` names: a plain relative path (no option, no ".",
/// "..", or root) to a regular file of at most 1 MiB, looked for below `root` and then below
/// `document_folder`. Nothing when there is no such file, when it cannot be read, or when it is
/// reached through a link leaving `root`.
std::optional<std::string> read_example_file(const std::filesystem::path& root,
                                             const std::filesystem::path& document_folder,
                                             std::string_view word);

/// True when `line` holds a "#" that starts a shell comment: at the start of a word, outside
/// quotes and not escaped.
bool has_shell_comment(std::string_view line);

/// The positions in [start, end) of the words `shell_split` marked as operators, ascending.
std::vector<std::size_t> operator_positions(std::span<const process::ShellToken> words,
                                            std::size_t start, std::size_t end);

/// The words after an `echo` without each word that is exactly "-n" or "-e".
std::vector<std::string> echo_words(std::span<const std::string> words);

}  // namespace zelvane::app_record
