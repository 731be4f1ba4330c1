// The port rules of a repository: behaviour the port must keep exactly, kept as "- rule" lines
// in rust/RULES.md (spec/RULES.md in an application made by `new`), shown, appended to under a
// lock, and handed to every agent prompt.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "cli/commands.h"
#include "json/value.h"

namespace zelvane::rules {

/// The text a new or empty rules file starts with.
inline constexpr std::string_view kRulesHeader =
    "# Port rules\n\nBehavior the port must keep exactly, learned from corrections. Every agent "
    "prompt zelvane writes includes these rules. Edit them by hand, or add one with `zelvane "
    "rules --add`.\n\n";

/// What `update_rules` did.
struct RulesOutcome {
  std::filesystem::path file;
  std::vector<std::string> rules;    // every rule after the call, in file order
  std::vector<std::string> added;    // appended by this call, in the order given
  std::vector<std::string> skipped;  // given but already there (or given twice)
};

/// The rules of a rules file's text: the lines that read "- text" after leading white space,
/// with a text that is not blank, trimmed.
std::vector<std::string> parse_rules(std::string_view text);

/// `<root>/spec/RULES.md` when the repository keeps spec cases, else `<root>/rust/RULES.md`.
std::filesystem::path rules_file_of(const std::filesystem::path& root);

/// The rules of the repository `path` belongs to (a crate folder names its repository); a file
/// that is missing or cannot be read holds none.
std::vector<std::string> read_project_rules(const std::filesystem::path& path);

/// The "## Project rules" block for agent prompts; empty when there are no rules.
std::string project_rules_prompt(const std::filesystem::path& path);

/// Shows the rules of the repository at `root`, or appends `adds` (white space runs made one
/// space) under an exclusive lock of the rules file, skipping exact duplicates. The file is
/// replaced in one step, so a crash leaves its old text. Throws "no folder {}", "a rule needs
/// text", and "creating {}", "opening {}", "locking {}", "reading {}" or "writing {}" over the
/// operating system's error.
RulesOutcome update_rules(const std::filesystem::path& root, const std::vector<std::string>& adds);

/// The outcome as JSON: file, rules, added, and skipped when not empty.
json::Value rules_outcome_json(const RulesOutcome& outcome);

/// The text report; `root` is the folder as the user gave it.
std::string print_rules_outcome(const RulesOutcome& outcome, const std::filesystem::path& root,
                                bool adding);

}  // namespace zelvane::rules
