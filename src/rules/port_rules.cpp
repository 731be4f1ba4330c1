/*
 * Keeps a project's port rules as "- " items in a Markdown file and offers them as a list, as a
 * prompt section and as command output. Reading takes no lock. Adding cleans the new texts, locks
 * the file, reads it, drops rules already present and writes the whole text back. Since the write
 * puts a new file in place of the locked one, a caller that waited must check that its lock is
 * still on the current file. The outcome struct carries the result to the JSON and text printers.
 */
#include "rules/port_rules.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "app_compare/output_cleanup.h"
#include "base/console.h"
#include "base/error.h"
#include "base/text.h"
#include "base/unique_fd.h"
#include "case_files/cases_folder.h"
#include "json/print.h"
#include "ledgers/audit_log.h"
#include "paths/atomic_write.h"
#include "paths/canonical.h"
#include "paths/file_io.h"
#include "paths/guarded_read.h"

namespace zelvane::rules {
namespace fs = std::filesystem;

namespace {

// Joins the words with single spaces, so a rule typed over several lines still fits one list item.
// Text made of blanks alone comes out empty, which update_rules refuses.
std::string normalize_rule(std::string_view text) {
  std::vector<std::string_view> words = split_whitespace(text);
  return join(words, " ");
}

// Opens the rules file and locks it. A file that another call replaced while this one waited
// for the lock is opened again, so every call appends to the text the last one left.
UniqueFd open_locked(const fs::path& file) {
  for (;;) {
    // A missing file is created empty, and update_rules later gives empty text the header.
    // O_CLOEXEC keeps a program started meanwhile from inheriting the descriptor and, with it, the
    // lock.
    UniqueFd fd(::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666));
    if (fd.get() < 0)
      throw Error::last_os_error().add_context(file_action_message(FileAction::Opening, file));
    int locked = 0;
    do {
      // A signal can interrupt the wait, which is no failure, so the call is repeated.
      locked = ::flock(fd.get(), LOCK_EX);
    } while (locked != 0 && errno == EINTR);
    if (locked != 0) {
      throw Error::last_os_error().add_context(file_action_message(FileAction::Locking, file));
    }
    struct stat open_file {};
    struct stat named_file {};
    if (::fstat(fd.get(), &open_file) != 0) {
      throw Error::last_os_error().add_context(file_action_message(FileAction::Reading, file));
    }
    // Checked before any read, as a device or pipe might never reach an end.
    if (!S_ISREG(open_file.st_mode))
      throw Error("not a regular file").add_context(file_action_message(FileAction::Reading, file));
    // The lock belongs to the opened file, not to its name. Equal device and inode numbers show
    // that the name still leads to the locked file; if they differ, or the name is gone, the loop
    // opens the path again.
    if (::stat(file.c_str(), &named_file) == 0 && named_file.st_dev == open_file.st_dev &&
        named_file.st_ino == open_file.st_ino) {
      return fd;
    }
  }
}

std::string read_all(int fd, const fs::path& file) {
  std::string text;
  char buffer[8192];
  for (;;) {
    // Reads through the locked descriptor rather than by name, so the text comes from the file
    // that the lock covers.
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got == 0) return text;
    if (got < 0) {
      if (errno == EINTR) continue;
      throw Error::last_os_error().add_context(file_action_message(FileAction::Reading, file));
    }
    text.append(buffer, static_cast<size_t>(got));
  }
}

}  // namespace

std::vector<std::string> parse_rules(std::string_view text) {
  std::vector<std::string> rules;
  for (const std::string_view line : split_on(text, '\n')) {
    const std::string_view start = trim_start(line);
    // Headings and prose are passed over, and an indented item counts like any other: "  - keep
    // order " gives "keep order".
    if (!start.starts_with("- ")) continue;
    const std::string_view rule = trim(start.substr(2));
    if (!rule.empty()) rules.emplace_back(rule);
  }
  return rules;
}

fs::path rules_file_of(const fs::path& root) {
  return root / (app_record::uses_spec_cases(root) ? "spec/RULES.md" : "rust/RULES.md");
}

// The text of the rules file; none when nothing is there. Anything but a regular file (a FIFO
// would never end the read) is refused: "reading {}: not a regular file".
std::optional<std::string> read_rules_text(const fs::path& root) {
  const fs::path file = rules_file_of(root);
  std::error_code ec;
  // Links are followed here, so one that points to nothing counts as no file. The error code
  // overload reports problems without throwing.
  if (!fs::exists(fs::status(file, ec))) return std::nullopt;
  return with_file_context(FileAction::Reading, file, [&] {
    return paths::read_only_regular_file(file, paths::FinalLink::Follow);
  });
}

std::vector<std::string> read_project_rules(const fs::path& path) {
  const std::optional<std::string> text = read_rules_text(ledgers::repo_root_of(path));
  return text ? parse_rules(*text) : std::vector<std::string>{};
}

std::string project_rules_prompt(const fs::path& path) {
  const fs::path root = ledgers::repo_root_of(path);
  const std::optional<std::string> text = read_rules_text(root);
  const std::vector<std::string> rules = text ? parse_rules(*text) : std::vector<std::string>{};
  // Without rules the result is empty, so a prompt gets no heading with nothing under it.
  if (rules.empty()) return {};
  std::string out = fmt::format(
      "## Project rules\n\nFrom `{}`: behavior the port must keep exactly, learned from "
      "corrections. Follow every one.\n\n",
      app_record::uses_spec_cases(root) ? "spec/RULES.md" : "rust/RULES.md");
  for (const std::string& rule : rules)
    out += fmt::format("- {}\n", rule);
  return out;
}

RulesOutcome update_rules(const fs::path& root, const std::vector<std::string>& adds) {
  std::error_code ec;
  if (!fs::is_directory(root, ec)) bail("{}", file_action_message(FileAction::NoFolder, root));
  RulesOutcome outcome;
  outcome.file = rules_file_of(ledgers::repo_root_of(root));
  std::vector<std::string> wanted;
  // All texts are checked before the file is touched, so one empty rule rejects the whole call and
  // nothing is written.
  for (const std::string& add : adds) {
    wanted.push_back(normalize_rule(add));
    if (wanted.back().empty()) bail("a rule needs text");
  }
  // With nothing to add this is a plain listing, which creates no folder or file and takes no
  // lock.
  if (wanted.empty()) {
    outcome.rules = read_project_rules(root);
    return outcome;
  }
  const fs::path& file = outcome.file;
  // A rules file kept as a link inside the repository is written through; one leading out is not.
  const fs::path repo = ledgers::repo_root_of(root);
  // Must come before the folder is created and the file opened, because both would follow a link.
  paths::refuse_links_leaving_repo(repo, file.lexically_relative(repo));
  with_file_context(FileAction::Creating, file.parent_path(),
                    [&] { fs::create_directories(file.parent_path()); });
  const UniqueFd fd = open_locked(file);  // held until the end of the call
  const std::string text = read_all(fd.get(), file);
  outcome.rules = parse_rules(text);
  for (std::string& rule : wanted) {
    // The comparison is by exact text. New rules join the same list as they are accepted, so a
    // rule given twice in one call is added once and skipped once.
    if (std::ranges::find(outcome.rules, rule) != outcome.rules.end()) {
      outcome.skipped.push_back(std::move(rule));
    } else {
      // Copied first, because the next line moves the text away.
      outcome.rules.push_back(rule);
      outcome.added.push_back(std::move(rule));
    }
  }
  // Nothing new means the file is not rewritten.
  if (outcome.added.empty()) return outcome;
  std::string updated = text;
  if (updated.empty()) {
    // The header is only for a file without text; otherwise the existing text is kept as it is,
    // headings and prose included.
    updated = kRulesHeader;
  } else if (!updated.ends_with('\n')) {
    // Without this line break the first new item would be glued to the last existing line.
    updated += '\n';
  }
  for (const std::string& rule : outcome.added)
    updated += fmt::format("- {}\n", rule);
  // A rules file kept as a link stays one: the file it points to gets the new text.
  with_file_context(FileAction::Writing, file, [&] {
    // Runs with the lock still held, so another call cannot add a rule between the read and this
    // write.
    paths::write_file_atomically(fs::is_symlink(file) ? fs::canonical(file) : file, updated);
  });
  return outcome;
}

json::Value rules_outcome_json(const RulesOutcome& outcome) {
  const auto texts = [](const std::vector<std::string>& items) {
    json::Array array;
    for (const std::string& item : items)
      array.emplace_back(item);
    return array;
  };
  json::Object out{
      {"file", display_path(outcome.file)},
      {"rules", texts(outcome.rules)},
      {"added", texts(outcome.added)},
  };
  // This key appears only when something was skipped, while the other lists are present even when
  // empty.
  if (!outcome.skipped.empty()) out.insert_or_assign("skipped", texts(outcome.skipped));
  return out;
}

std::string print_rules_outcome(const RulesOutcome& outcome, const fs::path& root, bool adding) {
  std::string out;
  if (adding) {
    for (const std::string& rule : outcome.added)
      out += fmt::format("Added: {}\n", rule);
    for (const std::string& rule : outcome.skipped)
      out += fmt::format("Already a rule: {}\n", rule);
    // The count covers the whole file after the call, not just the rules added now.
    out += fmt::format("{} has {}.\n", display_path(outcome.file),
                       outcome.rules.size() == 1 ? std::string("1 rule")
                                                 : fmt::format("{} rules", outcome.rules.size()));
  } else if (!outcome.rules.empty()) {
    out += fmt::format("{}:\n", display_path(outcome.file));
    for (const std::string& rule : outcome.rules)
      out += fmt::format("- {}\n", rule);
  } else {
    out += fmt::format("No port rules yet in {}. Add one with `zelvane rules{} --add \"...\"`.\n",
                       display_path(outcome.file), app_record::path_arg_suffix(root));
  }
  return out;
}

}  // namespace zelvane::rules
