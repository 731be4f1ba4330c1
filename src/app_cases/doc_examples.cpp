/*
 * Finds shell commands in the documentation of a repository and turns those that run the
 * application into test inputs. A walk reads each Markdown or shell file, cuts its text into whole
 * commands with continued lines joined, and hands every command to a callback. For application
 * examples that callback splits the command, resolves at most one pipe or input redirect to
 * standard input, peels off environment settings and attaches the files named by arguments. A
 * command that does not fit is dropped without an error.
 */
#include "app_cases/doc_examples.h"

#include <algorithm>
#include <system_error>

#include "app_compare/command_names.h"
#include "base/text.h"
#include "base/utf8.h"
#include "case_files/trycmd_case.h"
#include "paths/guarded_read.h"
#include "paths/walk.h"
#include "paths/walk_sites.h"

namespace zelvane::app_record {

namespace fs = std::filesystem;

namespace {

// Applies to `docs_examples` only; other callers of `walk_document_commands` bring a builder with
// their own limits.
constexpr std::size_t kMaxDocumentDepth = 4;
// Compared with the lower-cased first word after a fence, so entries must be lower case.
constexpr std::string_view kShellInfoStrings[] = {"sh", "zsh", "bash", "shell"};

// A whole line is taken when it ends with an odd number of backslashes and holds no comment.
bool continues(std::string_view line) {
  // Pairs of backslashes are escaped backslashes: one or three at the end continue the line, two
  // do not.
  std::size_t backslashes = 0;
  while (backslashes < line.size() && line[line.size() - 1 - backslashes] == '\\')
    ++backslashes;
  // A backslash inside a comment belongs to the comment, so "ls # note \" ends there.
  return backslashes % 2 == 1 && !has_shell_comment(line);
}

// Joins a line ending in a backslash to the next; hands over each whole command.
void join_continued(std::string& pending, std::string taken,
                    const std::function<void(std::string_view)>& take) {
  if (continues(taken)) {
    // Removes only the continuing backslash. Blanks around the break stay, so "a \" and "  -b"
    // join to "a   -b".
    taken.pop_back();
    pending += taken;
    return;
  }
  std::string command = std::move(pending) + taken;
  // A moved-from string has an unspecified value, so it is cleared before the next command
  // collects into it.
  pending.clear();
  take(command);
}

std::string strip_prompt(std::string_view line) {
  std::string_view rest = trim_start(line);
  if (rest.starts_with("$ ")) rest.remove_prefix(2);
  return std::string(rest);
}

// Accepts "A_1=x" but neither "=x" nor "--level=3", since the name must be non-empty and hold only
// letters, digits and underscores. This keeps options and paths from being taken for settings.
bool is_env_setting(std::string_view word) {
  std::size_t equals = word.find('=');
  if (equals == 0 || equals == std::string_view::npos) return false;
  return std::ranges::all_of(word.substr(0, equals), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  });
}

// Keeps one text per token, so positions found among the tokens also index the texts.
std::vector<std::string> token_texts(std::span<const process::ShellToken> tokens) {
  std::vector<std::string> texts;
  for (const process::ShellToken& token : tokens)
    texts.push_back(token.text);
  return texts;
}

// The standard input the left side of a pipe gives; nothing when the line is to be skipped.
std::optional<std::string> piped_input(const fs::path& root, const fs::path& folder,
                                       std::span<const std::string> left) {
  if (left.empty()) return std::nullopt;
  if (left[0] == "cat" && left.size() == 2) return read_example_file(root, folder, left[1]);
  // Only the two-character sequences \n and \t are turned into a line break and a tab; with
  // further arguments the line is skipped.
  if (left[0] == "printf" && left.size() == 2)
    return replace_all(replace_all(left[1], "\\n", "\n"), "\\t", "\t");
  if (left[0] == "echo") {
    std::vector<std::string> words = echo_words(left.subspan(1));
    std::string text = join(words, " ");
    // The size check guards `left[1]`. "echo hi" gives "hi" with a line break, "echo -n hi" gives
    // it without, and a bare "echo" gives just the line break.
    if (left.size() < 2 || left[1] != "-n") text += '\n';
    return text;
  }
  return std::nullopt;
}

// The input of one command text, when it is an example of the application.
std::optional<model::Input> example_input(const fs::path& root, const fs::path& folder,
                                          std::string_view command,
                                          std::span<const std::string> names) {
  // Text that does not split as a shell command, such as prose in a block, ends here.
  std::optional<std::vector<process::ShellToken>> tokens = process::shell_split(command);
  if (!tokens) return std::nullopt;
  std::vector<std::size_t> operators = operator_positions(*tokens, 0, tokens->size());
  std::vector<std::string> words = token_texts(*tokens);
  std::optional<std::string> stdin;
  if (operators.size() == 1) {
    std::size_t at = operators[0];
    // A view into `words`, valid only until `words` is replaced, so the piped input is worked out
    // first.
    std::span<const std::string> before(words.data(), at);
    std::vector<std::string> after(words.begin() + static_cast<std::ptrdiff_t>(at) + 1,
                                   words.end());
    // In "cat in.txt | app -v" the operator is at 2: the left side gives standard input, and the
    // right side becomes the command.
    if (words[at] == "|") {
      stdin = piped_input(root, folder, before);
      if (!stdin) return std::nullopt;
      words = std::move(after);
    } else if (words[at] == "<" && after.size() == 1) {
      stdin = read_example_file(root, folder, after[0]);
      if (!stdin) return std::nullopt;
      // "app -v < in.txt" keeps the two words before the operator. Exactly one word may follow
      // "<", so no argument after the file name is lost.
      words.resize(at);
    } else {
      return std::nullopt;
    }
  } else if (!operators.empty()) {
    return std::nullopt;
  }

  model::Input input;
  std::size_t program = 0;
  // For "A=1 B=2 app x" the loop stops at 2, the program's position. A name set twice keeps its
  // last value.
  for (; program < words.size() && is_env_setting(words[program]); ++program) {
    std::size_t equals = words[program].find('=');
    input.env.insert_or_assign(words[program].substr(0, equals), words[program].substr(equals + 1));
  }
  // Covers an empty command and one made up of settings alone.
  if (program == words.size()) return std::nullopt;
  if (std::ranges::find(names, program_stem(words[program])) == names.end()) return std::nullopt;
  input.args.assign(words.begin() + static_cast<std::ptrdiff_t>(program) + 1, words.end());
  input.stdin = std::move(stdin);
  // Every argument is tried as a file, because nothing here tells which options take one; those
  // that name no file add nothing. The key is the word as written, even when the file was found in
  // the document's folder.
  for (const std::string& arg : input.args)
    if (std::optional<std::string> bytes = read_example_file(root, folder, arg))
      input.files.insert_or_assign(arg, std::move(*bytes));
  return input;
}

}  // namespace

std::optional<DocumentKind> document_kind(const fs::path& path) {
  std::string extension = path.extension().string();
  // Rejects both a missing extension and a lone "." as in "notes.".
  if (extension.size() < 2) return std::nullopt;
  std::string lowered = to_lower(std::string_view(extension).substr(1));
  if (lowered == "md" || lowered == "markdown") return DocumentKind::Markdown;
  if (lowered == "sh") return DocumentKind::ShellScript;
  return std::nullopt;
}

void document_commands(std::string_view text, DocumentKind kind,
                       const std::function<void(std::string_view)>& take) {
  std::string pending;
  bool in_block = false;
  std::string info;
  for (std::string_view line : split_on(text, '\n')) {
    // Without this, a CRLF file would hide the trailing backslash that continues a line.
    if (line.ends_with('\r')) line.remove_suffix(1);
    std::string taken;
    if (kind == DocumentKind::Markdown) {
      std::string_view trimmed = trim(line);
      if (trimmed.size() >= 3 && (trimmed.starts_with("```") || trimmed.starts_with("~~~"))) {
        // A command cannot run across a fence, so an unfinished one is dropped.
        pending.clear();
        if (in_block) {
          in_block = false;
        } else {
          in_block = true;
          // A bare fence makes the search return npos, and `substr` throws on a start past the
          // end; the cap yields an empty rest instead.
          std::string_view rest =
              trimmed.substr(std::min(trimmed.find_first_not_of("`~"), trimmed.size()));
          std::vector<std::string_view> parts = split_whitespace(rest);
          info = parts.empty() ? "" : to_lower(parts[0]);
        }
        continue;
      }
      if (!in_block) continue;
      if (pending.empty()) {
        std::string_view rest = trim_start(line);
        // A prompt marks a command in a block of any language; lines without one count only in
        // shell blocks.
        if (rest.starts_with("$ ")) {
          taken = std::string(rest.substr(2));
        } else if (std::ranges::find(kShellInfoStrings, info) != std::end(kShellInfoStrings)) {
          taken = std::string(rest);
        } else {
          continue;
        }
      } else {
        // The rest of a continued command is taken whole, so a "$ " at its start is not treated as
        // a prompt.
        taken = std::string(line);
      }
    } else {
      taken = pending.empty() ? strip_prompt(line) : std::string(line);
    }
    join_continued(pending, std::move(taken), take);
  }
}

void indented_block_commands(std::string_view text,
                             const std::function<void(std::string_view)>& take) {
  std::string pending;
  bool in_fence = false;
  // The line before was blank, or a line of an indented block.
  bool may_open = true;
  // Starts true because the first line of a document can open an indented block.
  for (std::string_view line : split_on(text, '\n')) {
    if (line.ends_with('\r')) line.remove_suffix(1);
    const std::string_view trimmed = trim(line);
    if (trimmed.size() >= 3 && (trimmed.starts_with("```") || trimmed.starts_with("~~~"))) {
      in_fence = !in_fence;
      pending.clear();
      // Indented text right after a fence needs a blank line before it counts.
      may_open = false;
      continue;
    }
    if (in_fence) continue;
    if (trimmed.empty()) {
      may_open = true;
      continue;
    }
    // Stays empty for a line without four spaces or a tab in front, which the check below treats
    // as ordinary text.
    std::string_view code;
    if (line.starts_with("    ")) {
      code = line.substr(4);
    } else if (line.starts_with('\t')) {
      code = line.substr(1);
    }
    // In Markdown an indented line after paragraph text continues the paragraph, so a blank line
    // must come first. After an accepted line `may_open` stays true, and the block goes on.
    if (code.empty() || !may_open) {
      pending.clear();
      may_open = false;
      continue;
    }
    join_continued(pending, pending.empty() ? strip_prompt(code) : std::string(code), take);
  }
}

void walk_document_commands(
    const fs::path& root, paths::WalkBuilder builder,
    const std::function<void(const fs::path& folder, std::string_view command)>& take,
    const std::function<void(std::string_view command)>& indented) {
  paths::Walker walker(std::move(builder));
  while (std::optional<paths::WalkItem> item = walker.next()) {
    if (item->error) continue;
    const paths::WalkEntry& entry = item->entry;
    if (entry.type != paths::EntryType::File) continue;
    // Matches the top-level folder only; "docs/rust" is still read.
    if (entry.relative == "rust" || entry.relative.starts_with("rust/")) continue;
    std::optional<DocumentKind> kind = document_kind(entry.path);
    if (!kind) continue;
    paths::RepoTextRead read = paths::read_repo_text_file(root, entry.relative);
    // Files that do not come back as text are left out, and the walk goes on.
    if (read.kind != paths::RepoTextRead::Kind::Text) continue;
    const fs::path folder = entry.path.has_parent_path() ? entry.path.parent_path() : root;
    document_commands(read.text, *kind, [&](std::string_view command) { take(folder, command); });
    // Runs after the file's fenced commands, with the same text, and only when the caller passed a
    // callback.
    if (indented && *kind == DocumentKind::Markdown) indented_block_commands(read.text, indented);
  }
}

std::vector<model::Input> docs_examples(const fs::path& root, std::span<const std::string> names) {
  std::vector<model::Input> examples;
  // No command can match an empty list of names, so the walk is spared.
  if (names.empty()) return examples;
  paths::WalkBuilder builder =
      paths::walk_repo_files_for_app(root, {"node_modules", "target", "vendor", ".git"});
  builder.max_depth = kMaxDocumentDepth;
  walk_document_commands(
      root, std::move(builder), [&](const fs::path& folder, std::string_view command) {
        if (std::optional<model::Input> input = example_input(root, folder, command, names))
          examples.push_back(std::move(*input));
      });
  return examples;
}

std::optional<std::string> read_example_file(const fs::path& root, const fs::path& document_folder,
                                             std::string_view word) {
  if (!is_plain_relative_path(word)) return std::nullopt;
  fs::path relative_folder = document_folder.lexically_relative(root);
  // The root is tried before the document's folder: for "in.txt" named in docs/guide.md, "in.txt"
  // wins over "docs/in.txt".
  std::vector<fs::path> candidates = {fs::path(std::string(word))};
  // A folder outside the root starts with ".." and adds no second candidate.
  if (!relative_folder.empty() && *relative_folder.begin() != "..")
    candidates.push_back(relative_folder / std::string(word));
  for (const fs::path& relative : candidates) {
    std::error_code error;
    fs::path full = root / relative;
    if (!fs::is_regular_file(full, error)) continue;
    std::uintmax_t size = fs::file_size(full, error);
    // An oversized file or a failed size query moves on to the next candidate, whereas a failed
    // guarded read below ends the search.
    if (error || size > kMaxExampleFileBytes) continue;
    paths::RepoFileRead read = paths::read_repo_file_guarded(root, relative);
    if (read.kind != paths::RepoFileRead::Kind::Bytes) return std::nullopt;
    return std::move(read.bytes);
  }
  return std::nullopt;
}

// Follows quotes and word starts through the line: "a #b" holds a comment, while "a#b" and a "#"
// inside quotes do not.
bool has_shell_comment(std::string_view line) {
  bool in_single = false;
  bool in_double = false;
  bool word_start = true;
  std::size_t at = 0;
  while (at < line.size()) {
    DecodedChar decoded = decode_utf8(line, at);
    char32_t c = decoded.code_point;
    std::size_t next = at + decoded.length;
    // Inside single quotes a backslash is an ordinary character; elsewhere it hides the next one,
    // so an escaped quote opens nothing.
    if (c == '\\' && !in_single) {
      // The escaped character counts as part of a word.
      at = next < line.size() ? next + decode_utf8(line, next).length : next;
      word_start = false;
      continue;
    }
    if (c == '\'' && !in_double) {
      in_single = !in_single;
      word_start = false;
    } else if (c == '"' && !in_single) {
      in_double = !in_double;
      word_start = false;
    } else if (!in_single && !in_double && is_whitespace(c)) {
      word_start = true;
    } else if (c == '#' && !in_single && !in_double && word_start) {
      return true;
    } else {
      word_start = false;
    }
    at = next;
  }
  return false;
}

// Looks at the half-open range from `start` to `end`, cut to the number of words, and returns
// positions counted from the beginning of `words`.
std::vector<std::size_t> operator_positions(std::span<const process::ShellToken> words,
                                            std::size_t start, std::size_t end) {
  std::vector<std::size_t> positions;
  for (std::size_t i = start; i < end && i < words.size(); ++i)
    if (words[i].is_operator) positions.push_back(i);
  return positions;
}

// Drops "-n" and "-e" wherever they stand, not just in front.
std::vector<std::string> echo_words(std::span<const std::string> words) {
  std::vector<std::string> kept;
  for (const std::string& word : words)
    if (word != "-n" && word != "-e") kept.push_back(word);
  return kept;
}

}  // namespace zelvane::app_record
