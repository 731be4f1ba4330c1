/*
 * Decides which recorded command lines exercise each declared command, flag and environment
 * variable. declared_cli_evidence turns the ledger into commands and flags; push_case_view then
 * adds each case with the command it resolves to and, where its arguments cannot be relied on, a
 * refusal. Cases and matches are parallel lists joined by index, and the declarations must be in
 * place before the first case is pushed, because each case is read against them. A refused case
 * never makes a match; it can only explain, in the note, why an obligation stays uncovered.
 */
#include "obligations/evidence/cli.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <set>

#include "app_compare/output_cleanup.h"
#include "base/text.h"
#include "json/write.h"
#include "obligations/evidence/routes.h"
#include "obligations/obligations_row.h"

namespace zelvane::obligations::evidence {
namespace {

using Args = std::vector<std::string>;

// The start of the note on parsed arguments whose reads cannot be checked.
constexpr std::string_view kParsedArgsReadText = "the parsed arguments object is passed on";

// A lone "-" is a plain word here, while "--" and a negative number such as "-1" count as options.
bool is_option(std::string_view arg) {
  return arg.size() >= 2 && arg.front() == '-';
}

// The arguments up to, not including, the first "--".
std::span<const std::string> before_dashdash(const Args& args) {
  // The span points into `args` and must not outlive them. Without a "--" it covers them all.
  const auto end = std::find(args.begin(), args.end(), "--");
  return {args.begin(), end};
}

// An argument as option spellings are compared with it: "--name=value" as "--name".
std::string_view compared_form(std::string_view arg) {
  // Short options stay whole, so `-o=x` is not reduced to `-o`.
  if (!arg.starts_with("--")) return arg;
  return arg.substr(0, arg.find('='));
}

std::vector<std::string> words_of(std::string_view text) {
  std::vector<std::string> words;
  for (std::string_view word : split_whitespace(text))
    words.emplace_back(word);
  return words;
}

// The parts of a detail text separated by "; ".
std::vector<std::string_view> detail_parts(const std::optional<std::string>& detail) {
  std::vector<std::string_view> parts;
  // A missing detail gives one empty part, the same as an empty text, so the list is never empty.
  if (!detail) return {""};
  std::string_view rest = *detail;
  for (;;) {
    const std::size_t at = rest.find("; ");
    parts.push_back(rest.substr(0, at));
    if (at == std::string_view::npos) break;
    rest.remove_prefix(at + 2);
  }
  return parts;
}

std::string join_words(std::span<const std::string> words) {
  std::string text;
  for (const std::string& word : words) {
    if (!text.empty()) text += ' ';
    text += word;
  }
  return text;
}

std::string args_candidate(const std::vector<std::string>& args) {
  // Arguments are kept as separate JSON strings, so one that holds spaces or quotes can be told
  // from several.
  json::Array array;
  for (const std::string& arg : args)
    array.emplace_back(arg);
  return json::to_string(json::Object{{"args", std::move(array)}});
}

RuleOutcome uncovered(std::string note, std::string candidate) {
  RuleOutcome outcome;
  outcome.note = std::move(note);
  outcome.candidate = std::move(candidate);
  return outcome;
}

RuleOutcome matched(std::string rule, std::set<std::string> cases) {
  RuleOutcome outcome;
  outcome.rule = std::move(rule);
  outcome.cases = std::move(cases);
  return outcome;
}

// The "{} is not read: {}" notes of the refused cases that `concerns` picks, sorted, three
// shown; nothing when none does.
template <typename Concerns>
std::optional<std::string> refused_case_notes(const CliEvidence& cli, Concerns&& concerns) {
  std::vector<std::string> notes;
  for (std::size_t i = 0; i < cli.cases.size(); ++i) {
    const CliCaseView& view = cli.cases[i];
    // The predicate gets the index rather than the case, so it can look at the match stored under
    // the same index.
    if (view.refusal && concerns(i)) {
      notes.push_back(fmt::format("{} is not read: {}", view.id, *view.refusal));
    }
  }
  if (notes.empty()) return std::nullopt;
  // Sorted before the cut, so which three are shown does not depend on the order of the cases.
  // Five notes end in " (and 2 more)".
  std::sort(notes.begin(), notes.end());
  std::string text;
  for (std::size_t i = 0; i < notes.size() && i < 3; ++i) {
    if (i > 0) text += "; ";
    text += notes[i];
  }
  if (notes.size() > 3) text += fmt::format(" (and {} more)", notes.size() - 3);
  return text;
}

bool match_includes(const CommandMatch& match, std::size_t index) {
  if (match.kind == CommandMatch::Kind::None) return false;
  return std::find(match.commands.begin(), match.commands.end(), index) != match.commands.end();
}

// Ok (nothing), or the offending argument (absent when the subcommand is missing).
std::optional<std::optional<std::string>> check_subcommand(
    const std::vector<DeclaredCommand>& commands, const Args& args, std::size_t k) {
  // `k` is how many words the command match took. The candidates are declared paths that share
  // those words and go on. With `db` and `db migrate` declared, `db migrat` matches `db` with k =
  // 1, the candidate expects `migrate`, and `migrat` is returned as the offender.
  std::vector<const std::vector<std::string>*> candidates;
  for (const DeclaredCommand& command : commands) {
    for (const std::vector<std::string>& path : command.paths) {
      // Both sizes are checked first: the path must have a word at `k`, and the comparison below
      // must stay within `args`.
      if (path.size() <= k || args.size() < k) continue;
      if (std::equal(path.begin(), path.begin() + static_cast<std::ptrdiff_t>(k), args.begin())) {
        candidates.push_back(&path);
      }
    }
  }
  // No declared path goes further, so whatever follows is an argument of the command and not a
  // subcommand.
  if (candidates.empty()) return std::nullopt;
  const std::span<const std::string> before = before_dashdash(args);
  // The outer optional is set and the inner one empty, which means that a subcommand is missing.
  // An option in its place counts as missing too.
  if (before.size() <= k || before[k].starts_with("-")) return std::optional<std::string>();
  for (const std::vector<std::string>* path : candidates) {
    if ((*path)[k] == before[k]) return std::nullopt;
  }
  return std::optional<std::string>(before[k]);
}

std::optional<std::string> family_caveat(const Ledger& ledger) {
  // The first caveat found is returned, commands before flags. Within a family the order is:
  // absent, not fully enumerated, then a single unread site.
  for (const auto& [family, word] :
       {std::pair{Family::Command, "command"}, std::pair{Family::Flag, "flag"}}) {
    const auto report = std::find_if(ledger.families.begin(), ledger.families.end(),
                                     [&](const FamilyReport& r) { return r.family == family; });
    if (report == ledger.families.end()) {
      return fmt::format("the ledger has no {} family", word);
    }
    if (not_fully_enumerated(report->completeness)) {
      return fmt::format("the {} family is {}", word, completeness_spelling(report->completeness));
    }
    for (const Unresolved& unresolved : ledger.unresolved) {
      if (unresolved.family == family) {
        return fmt::format("a {} site is not read (`{}`)", word, unresolved.site);
      }
    }
  }
  return std::nullopt;
}

// The unread flag sites that leave open what an argument of a flag declared in `file` means: a
// parser that leaves its file (its flags may attach anywhere), and whatever else is unread in
// the declaring file itself. An unknown package imported by another file, or parsed arguments
// read in ways that cannot be checked, do not change how a recorded argument is parsed.
// A caveat about one command's own arguments leaves the flags of other commands alone.
std::vector<std::pair<std::string, std::string>> unread_sites_for(
    const std::vector<std::pair<std::string, std::string>>& sites, std::string_view file,
    std::string_view parser_escape_text, const std::optional<std::string>& command) {
  std::vector<std::pair<std::string, std::string>> kept;
  for (const auto& [site, reason] : sites) {
    if (reason.starts_with(kCommandCaveatStart)) {
      // The reason goes on with the command's name up to "`: ". A caveat for another command is
      // dropped, and so is one for any command when the flag belongs to the program as a whole. If
      // the closing mark is not found, the reason is judged by the general test below.
      const std::string_view rest = std::string_view(reason).substr(kCommandCaveatStart.size());
      const std::size_t end = rest.find("`: ");
      if (end != std::string_view::npos && (!command || rest.substr(0, end) != *command)) continue;
    }
    // The emptiness check is needed because every text starts with an empty one, which would keep
    // the sites of all files.
    if ((!parser_escape_text.empty() && reason.starts_with(parser_escape_text)) ||
        (site_file(site) == file && !reason.starts_with(kParsedArgsReadText)))
      kept.emplace_back(site, reason);
  }
  return kept;
}

// `AfterOption` means that the flag was seen, but each time right after an option that could have
// taken it as its value.
enum class FlagPosition { Absent, Passed, AfterOption };

FlagPosition flag_position(const Args& args, const std::vector<std::string>& spellings,
                           bool options_never_values) {
  const std::span<const std::string> before = before_dashdash(args);
  bool seen = false;
  for (std::size_t i = 0; i < before.size(); ++i) {
    const std::string& arg = before[i];
    const bool matches = std::any_of(spellings.begin(), spellings.end(), [&](const auto& s) {
      // `--out=x` counts as `--out`, while a short option with its value joined, such as `-ox`,
      // does not count as `-o`.
      return arg == s || (s.size() >= 2 && s.starts_with("--") && arg.starts_with(s + "="));
    });
    if (!matches) continue;
    seen = true;
    // With nothing before it, or with a parser that never reads an option spelling as a value, the
    // flag is certainly an option.
    if (i == 0 || options_never_values) return FlagPosition::Passed;
    const std::string& previous = before[i - 1];
    // A plain word cannot take the flag as its value, and `--level=3` already has one. So
    // `--level=3 --json` passes `--json`, but in `-v --json` it stays in doubt. The loop then goes
    // on, as a later occurrence may be clear.
    if (previous.empty() || !previous.starts_with("-") ||
        (previous.starts_with("--") && previous.find('=') != std::string::npos)) {
      return FlagPosition::Passed;
    }
  }
  return seen ? FlagPosition::AfterOption : FlagPosition::Absent;
}

}  // namespace

std::string_view site_file(std::string_view site) {
  // Cut at the last colon, so `cli.py:4` gives `cli.py` and a colon earlier in the path survives.
  const std::size_t colon = site.rfind(':');
  return colon == std::string_view::npos ? site : site.substr(0, colon);
}

bool is_help_or_version(std::string_view arg) {
  if (arg.size() < 2) return false;
  const std::string_view form = compared_form(arg);
  // Case matters: `-V` is a version spelling, `-v` is not. `--help=x` counts as `--help`, since
  // the value is cut off first.
  return form == "-h" || form == "-V" || form == "--help" || form == "--version";
}

FlagKey flag_key(const Obligation& obligation) {
  // For the site `cli.py:4` the prefix is `flag:cli.py#`. The id `flag:cli.py#serve/--port~2` then
  // gives the command `serve` and the flag `--port`. An id without the prefix falls back to the
  // obligation's name.
  const std::string prefix = fmt::format("flag:{}#", site_file(obligation.site));
  std::string_view text = obligation.id.starts_with(prefix)
                              ? std::string_view(obligation.id).substr(prefix.size())
                              : std::string_view(obligation.name);
  // A final `~` with digits is removed, so obligations that differ only in that number share a key
  // and are counted together; flag_rule refuses to choose between them. A `~` followed by anything
  // else stays part of the name.
  const std::size_t tilde = text.rfind('~');
  if (tilde != std::string_view::npos && tilde + 1 < text.size() &&
      std::all_of(text.begin() + static_cast<std::ptrdiff_t>(tilde) + 1, text.end(),
                  [](char c) { return c >= '0' && c <= '9'; })) {
    text = text.substr(0, tilde);
  }
  const std::size_t slash = text.rfind('/');
  // Without a slash the flag belongs to no command, which the rest of the code reads as an option
  // of the whole program.
  if (slash == std::string_view::npos) return {std::nullopt, std::string(text)};
  return {std::string(text.substr(0, slash)), std::string(text.substr(slash + 1))};
}

std::vector<std::string> flag_spellings(const Obligation& obligation) {
  std::vector<std::string> spellings;
  // Filters the tokens: plain words, empty pieces and repeats are dropped, so callers may hand
  // over any piece of text.
  const auto add = [&](std::string_view token) {
    if (token.size() >= 2 && token.front() == '-' &&
        std::find(spellings.begin(), spellings.end(), token) == spellings.end()) {
      spellings.emplace_back(token);
    }
  };
  add(obligation.name);
  if (obligation.detail) {
    for (std::string_view word : split_whitespace(*obligation.detail)) {
      std::size_t start = 0;
      // The index runs one past the end so that the last piece is handed over too. The word
      // `-p,--port` gives `-p` at the comma and `--port` at the end.
      for (std::size_t i = 0; i <= word.size(); ++i) {
        if (i == word.size() || word[i] == ',' || word[i] == ';') {
          add(word.substr(start, i - start));
          start = i + 1;
        }
      }
    }
  }
  return spellings;
}

std::string remainder_name(std::string_view text) {
  text = trim(text);
  while (text.ends_with("..."))
    text.remove_suffix(3);
  return std::string(text);
}

bool takes_rest_of_line(const Obligation& obligation) {
  if (!obligation.detail) return false;
  for (std::string_view part : detail_parts(obligation.detail)) {
    // The whole part must equal the phrase; a longer remark that contains it does not count.
    if (trim(part) == "takes the rest of the line") return true;
  }
  return false;
}

std::vector<std::vector<std::string>> command_paths(const Obligation& obligation) {
  // The declared name comes first and the aliases below build on it, so it has to stay at the
  // front.
  std::vector<std::vector<std::string>> paths{words_of(obligation.name)};
  std::vector<std::string> aliases;
  if (obligation.detail) {
    for (std::string_view part : detail_parts(obligation.detail)) {
      part = trim(part);
      std::string_view rest;
      if (part.starts_with("aliases: ")) {
        rest = part.substr(9);
      } else if (part.starts_with("alias ")) {
        rest = part.substr(6);
      } else {
        continue;
      }
      for (std::string_view alias : split_on(rest, ',')) {
        if (!trim(alias).empty()) aliases.emplace_back(trim(alias));
      }
    }
  }
  for (const std::string& alias : aliases) {
    // An alias replaces the last word of the name: `db migrate` with `aliases: m, mig` also gives
    // `db m` and `db mig`. Each starts from a fresh copy of the name, not from the alias before
    // it.
    std::vector<std::string> path = paths.front();
    if (!path.empty()) path.pop_back();
    for (std::string& word : words_of(alias))
      path.push_back(std::move(word));
    // An empty path would be a prefix of every command line and match them all.
    if (path.empty() || std::find(paths.begin(), paths.end(), path) != paths.end()) continue;
    paths.push_back(std::move(path));
  }
  return paths;
}

CommandMatch resolve_command(const std::vector<DeclaredCommand>& commands, const Args& args) {
  CommandMatch result;
  // A leading option gives no match, so callers must pass over the program's own options first.
  if (args.empty() || (is_option(args.front()) && args.front() != "--")) return result;
  std::vector<std::pair<std::size_t, std::size_t>> hits;  // (index, length)
  for (std::size_t i = 0; i < commands.size(); ++i) {
    std::optional<std::size_t> longest;
    for (const std::vector<std::string>& path : commands[i].paths) {
      if (path.size() > args.size()) continue;
      if (!std::equal(path.begin(), path.end(), args.begin())) continue;
      // A command may match through several of its paths. Keeping the longest gives it one hit and
      // lets it compete on equal terms with the others.
      if (!longest || path.size() > *longest) longest = path.size();
    }
    if (longest) hits.emplace_back(i, *longest);
  }
  if (hits.empty()) return result;
  std::size_t best = 0;
  for (const auto& hit : hits)
    best = std::max(best, hit.second);
  // The longest match wins: for `db migrate x`, `db` hits with 1 word and `db migrate` with 2, so
  // the second is kept. Equal lengths, such as the same name declared in two files, leave several
  // commands and no choice between them.
  for (const auto& [index, length] : hits) {
    if (length == best) result.commands.push_back(index);
  }
  result.kind = result.commands.size() == 1 ? CommandMatch::Kind::One : CommandMatch::Kind::Several;
  result.words = best;
  return result;
}

std::optional<std::size_t> declared_value_count(const std::optional<std::string>& detail) {
  // No result means that the count is unknown, which callers must keep apart from 0, a switch.
  if (!detail) return std::nullopt;
  for (std::string_view part : detail_parts(detail)) {
    part = trim(part);
    if (part == "takes no value") return 0;
    if (part == "takes a value") return 1;
    if (!part.starts_with("takes ") || !part.ends_with(" values")) continue;
    // Cuts off "takes " (6 characters) and " values" (7): "takes 3 values" has 14, which leaves
    // the single "3".
    const std::string_view number = part.substr(6, part.size() - 6 - 7);
    std::size_t count = 0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), count);
    // The number must fill the whole text, so `2x` is rejected. Counts of 0 and 1 have their own
    // wordings above and are not accepted here.
    if (error == std::errc() && end == number.data() + number.size() && count > 1) return count;
  }
  return std::nullopt;
}

LeadingOptions leading_program_options(const std::vector<DeclaredFlag>& flags, const Args& args) {
  const std::span<const std::string> before = before_dashdash(args);
  // `words` counts the options passed over together with their values. For `--config a.toml
  // serve`, where `--config` takes one value, it ends at 2, the position of the command. When a
  // refusal is set the count is partial and must not be used.
  LeadingOptions lead;
  while (lead.words < before.size() && is_option(before[lead.words])) {
    const std::string& arg = before[lead.words];
    // The program's options this argument may spell: exactly, `--name=value`, or a short
    // option with its value joined (`-fvalue`).
    std::set<std::optional<std::size_t>> counts;
    // `counts` holds the distinct value counts of the declarations that fit. Two flags that agree
    // leave one element, and two elements mean that they disagree.
    bool joined = false;
    for (const DeclaredFlag& flag : flags) {
      // Options of a single command and positional remainders cannot stand before the command's
      // name.
      if (flag.command || flag.remainder) continue;
      for (const std::string& spelling : flag.spellings) {
        if (arg == spelling) {
          counts.insert(flag.values);
        } else if ((spelling.starts_with("--") && arg.starts_with(spelling + "=")) ||
                   (spelling.size() == 2 && spelling[1] != '-' && !arg.starts_with("--") &&
                    arg.starts_with(spelling))) {
          counts.insert(flag.values);
          joined = true;
        }
      }
    }
    if (counts.empty()) {
      lead.refusal = fmt::format(
          "it puts an option before the command: `{}` is not an option of the program as a whole",
          arg);
      return lead;
    }
    // Three things leave the length open: declarations that disagree, a value joined to the
    // option, and a declaration that does not state its count. Only a joined value for an option
    // known to take exactly one is still accepted.
    if (counts.size() > 1 || joined || !*counts.begin()) {
      const bool known = counts.size() == 1 && *counts.begin();
      // A value joined to its option is one word; a switch spelled so is not one this reader
      // can tell from several short switches given together.
      if (known && joined && **counts.begin() == 1) {
        ++lead.words;
        continue;
      }
      lead.refusal = fmt::format(
          "it puts an option before the command: whether `{}` takes a value is not known from "
          "its declaration",
          arg);
      return lead;
    }
    const std::size_t values = **counts.begin();
    // The values must lie before any "--"; without this check `words` could point past the end.
    if (lead.words + 1 + values > before.size()) {
      lead.refusal = fmt::format("`{}` is given fewer values than its declaration takes", arg);
      return lead;
    }
    lead.words += 1 + values;
  }
  return lead;
}

std::optional<std::string> case_refusal(const std::vector<DeclaredCommand>& commands,
                                        const std::vector<DeclaredFlag>& flags,
                                        const app_record::CaseStatus& status, const Args& args,
                                        const CommandMatch& match) {
  using StatusKind = app_record::CaseStatus::Kind;
  // The checks go from the run to the details of its arguments, and the first problem found is
  // returned. A run that did not succeed is refused whatever its arguments are.
  if (status.kind == StatusKind::Failed) return "it records a failed run";
  if (status.kind == StatusKind::Interrupted) return "it records an interrupted run";
  if (status.kind == StatusKind::Code && status.code != 0) {
    return fmt::format("it records exit code {}", status.code);
  }
  const std::span<const std::string> before = before_dashdash(args);
  for (const std::string& arg : before) {
    // Looked for at any place before "--", even where the word might be another option's value.
    if (is_help_or_version(arg)) return fmt::format("`{}` is a help or version spelling", arg);
  }
  // The program's options before the command, with their values, are known to be options.
  std::size_t first_unread = 0;
  // Without declared commands there is no name to find, so the start stays at 0 and all options
  // are checked further down.
  if (!commands.empty()) {
    if (before.empty()) return "it has no arguments before `--`";
    const LeadingOptions lead = leading_program_options(flags, args);
    if (lead.refusal) return lead.refusal;
    first_unread = lead.words;
    if (lead.words >= before.size()) return "it gives no command after the program's options";
    if (match.kind == CommandMatch::Kind::None) {
      return fmt::format("`{}` is not a declared command or alias", before[lead.words]);
    }
    // `match.words` counts from the start of the line and so includes the leading options. They
    // are removed here from both the arguments and the count, because check_subcommand expects the
    // command first.
    const Args rest(args.begin() + static_cast<std::ptrdiff_t>(lead.words), args.end());
    if (const auto problem = check_subcommand(commands, rest, match.words - lead.words)) {
      const std::string words = join_words(std::span(
          rest.begin(), rest.begin() + static_cast<std::ptrdiff_t>(match.words - lead.words)));
      // An empty inner value means that the subcommand is missing rather than wrong.
      if (!*problem) return fmt::format("`{}` is given no subcommand", words);
      return fmt::format("`{}` is not a declared subcommand of `{}`", **problem, words);
    }
  }

  std::set<std::string> known;
  std::set<std::string> rest_of_line;
  std::optional<std::string> remainder;
  for (const DeclaredFlag& flag : flags) {
    bool applies = !flag.command;
    if (flag.command) {
      for (std::size_t index : match.commands) {
        // Name and file must both agree, since two files may declare commands of the same name.
        // When several commands match, the flags of all of them are accepted.
        if (match.kind != CommandMatch::Kind::None && commands[index].file == flag.file &&
            commands[index].name == *flag.command) {
          applies = true;
        }
      }
    }
    if (!applies) continue;
    known.insert(flag.spellings.begin(), flag.spellings.end());
    if (flag.takes_rest) rest_of_line.insert(flag.spellings.begin(), flag.spellings.end());
    if (!remainder && flag.remainder) remainder = flag.remainder;
  }
  // Starts after the leading options, which were already checked against the program's own flags.
  for (const std::string& arg : before.subspan(first_unread)) {
    if (is_option(arg) && !known.contains(std::string(compared_form(arg)))) {
      return fmt::format("`{}` is not a declared option", arg);
    }
  }
  // Once an option takes the rest of the line, a later option may be its text and not an option at
  // all. The first such option decides, so the loop ends there.
  for (std::size_t i = 0; i < before.size(); ++i) {
    if (!rest_of_line.contains(std::string(compared_form(before[i])))) continue;
    for (std::size_t j = i + 1; j < before.size(); ++j) {
      if (is_option(before[j])) {
        return fmt::format("`{}` takes the rest of the line: `{}` after it may belong to it",
                           before[i], before[j]);
      }
    }
    break;
  }
  if (remainder) {
    // Starts after the command's words, which would otherwise count as the plain word looked for
    // below.
    const std::size_t from =
        match.kind == CommandMatch::Kind::None ? 0 : std::min(match.words, before.size());
    // With one word matched, `run script.py --fast` is refused because `--fast` may be meant for
    // the script, while `run --fast script.py` is accepted. An option's separate value also counts
    // as a plain word, so `run --out x --fast` is refused as well.
    bool plain_seen = false;
    for (std::size_t i = from; i < before.size(); ++i) {
      if (is_option(before[i])) {
        if (plain_seen) {
          return fmt::format(
              "its command takes the rest of the line (`{}`): an option after a plain word may "
              "belong to it",
              *remainder);
        }
      } else {
        plain_seen = true;
      }
    }
  }
  return std::nullopt;
}

namespace {

// Interpreters' options that take the next word as their value (`node -r dotenv/config`).
constexpr std::array<std::string_view, 10> kLauncherValueOptions = {
    "-r", "--require", "--import", "--loader", "--experimental-loader",
    "-W", "-X",        "-I",       "-S",       "-t"};

// Interpreters' options after which the program is inline code rather than a file.
constexpr std::array<std::string_view, 5> kInlineCodeOptions = {"-c", "-e", "--eval", "-p",
                                                                "--print"};

bool is_launcher(std::string_view word) {
  const std::size_t slash = word.rfind('/');
  // Reduced to the lower-case name after the last slash, so a launcher given by its full path is
  // recognised too.
  std::string name = to_lower(slash == std::string_view::npos ? word : word.substr(slash + 1));
  const auto listed = [](std::string_view text) {
    return std::find(app_record::kLauncherWords.begin(), app_record::kLauncherWords.end(), text) !=
           app_record::kLauncherWords.end();
  };
  // Tried as written first, so that a listed name that itself ends in a digit is found before the
  // version is stripped.
  if (listed(name)) return true;
  // A versioned interpreter: python3.12, node20.
  while (!name.empty() && ((name.back() >= '0' && name.back() <= '9') || name.back() == '.'))
    name.pop_back();
  // A word made of digits and dots alone is empty by now and is no launcher.
  return !name.empty() && listed(name);
}

// A module's top-level name: letters, digits and "_", not starting with a digit.
bool is_name_like(std::string_view text) {
  if (text.empty() || (text.front() >= '0' && text.front() <= '9')) return false;
  return std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  });
}

bool listed_in(std::span<const std::string_view> list, std::string_view word) {
  return std::find(list.begin(), list.end(), word) != list.end();
}

void push_case_view(CliEvidence& cli, std::string id, Args args,
                    const app_record::CaseStatus& status, std::map<std::string, std::string> env,
                    bool server) {
  // The command's name comes after the options of the program as a whole, when they can be
  // passed over.
  const LeadingOptions lead = leading_program_options(cli.flags, args);
  // When the leading options cannot be read, the search starts at the first argument. That
  // argument is an option, so no command matches.
  const std::size_t skipped = lead.refusal ? 0 : lead.words;
  CommandMatch match = resolve_command(
      cli.commands, Args(args.begin() + static_cast<std::ptrdiff_t>(skipped), args.end()));
  if (match.kind != CommandMatch::Kind::None) {
    // Shifts the count back to the full argument list. For `--config a.toml serve -p 80`, two
    // words are skipped and one matches, so `words` is 3 and `options` is 2.
    match.words += skipped;
    match.options = skipped;
  }
  // Must come before the next line, which moves `args` away. The two pushes belong together,
  // because the rules find a case's match by its index.
  std::optional<std::string> refusal = case_refusal(cli.commands, cli.flags, status, args, match);
  cli.cases.push_back({std::move(id), std::move(args), std::move(refusal), std::move(env), server});
  cli.matches.push_back(std::move(match));
}

// The context with the declared commands and flags of the ledger and no case yet.
CliEvidence declared_cli_evidence(const Ledger& ledger) {
  CliEvidence cli;
  for (const Obligation& obligation : ledger.obligations) {
    if (obligation.family == Family::Command) {
      cli.commands.push_back({obligation.id, std::string(site_file(obligation.site)),
                              obligation.name, command_paths(obligation)});
    } else if (obligation.family == Family::Flag) {
      FlagKey key = flag_key(obligation);
      DeclaredFlag flag;
      flag.file = std::string(site_file(obligation.site));
      flag.spellings = flag_spellings(obligation);
      flag.command = key.command;
      if (obligation.detail && *obligation.detail == "positional remainder") {
        flag.remainder = remainder_name(key.flag);
      }
      flag.takes_rest = takes_rest_of_line(obligation);
      flag.values = declared_value_count(obligation.detail);
      cli.flags.push_back(std::move(flag));
      // The key is moved here, so all other uses of it have to stay above. The count shows
      // flag_rule when several obligations share one name.
      ++cli.flag_name_counts[std::move(key)];
    }
  }
  for (const Unresolved& unresolved : ledger.unresolved) {
    if (unresolved.family == Family::Flag) {
      cli.unread_flag_sites.emplace_back(unresolved.site, unresolved.reason);
    }
  }
  cli.family_caveat = family_caveat(ledger);
  const ObligationsRow& row = obligations_row(ledger.language);
  cli.flags_follow_their_command = row.flags_follow_their_command;
  cli.parser_escape_text = row.parser_escape_text;
  // argparse and yargs read an argument that is one of the option spellings as that option,
  // never as the value of the option before it; click, typer and commander may take the next
  // argument whatever it is.
  const auto flags = std::find_if(ledger.families.begin(), ledger.families.end(),
                                  [](const FamilyReport& r) { return r.family == Family::Flag; });
  const std::string_view parser = row.strict_flag_parser;
  // The strict reading is accepted only if the language's strict parser was detected and nothing
  // else besides the surface scan. One other detector, or no detector at all, leaves it off.
  if (flags != ledger.families.end() && !parser.empty()) {
    bool seen = false;
    bool others = false;
    for (const std::string& detector : flags->detectors) {
      if (detector == parser)
        seen = true;
      else if (detector != "tree-sitter-surface")
        others = true;
    }
    cli.options_never_values = seen && !others;
  }
  return cli;
}

void push_cli_cases(CliEvidence& cli, const std::vector<CliCase>& cli_cases,
                    std::span<const std::string> fixed) {
  for (const CliCase& recorded : cli_cases) {
    // A skipped case enters no rule, not even as a refusal in a note.
    if (recorded.status.kind == app_record::CaseStatus::Kind::Skipped) continue;
    // The saved arguments come first, as they did on the command line: a saved `serve` and a
    // recorded `-p 80` are read as `serve -p 80`.
    Args args(fixed.begin(), fixed.end());
    args.insert(args.end(), recorded.args.begin(), recorded.args.end());
    push_case_view(cli, fmt::format("cli:{}", recorded.name), std::move(args), recorded.status,
                   recorded.env, false);
  }
}

}  // namespace

std::optional<ProgramLine> program_line(std::span<const std::string> words) {
  const auto line = [&](std::size_t at, bool module) {
    return ProgramLine{words[at], module,
                       Args(words.begin() + static_cast<std::ptrdiff_t>(at) + 1, words.end())};
  };
  std::size_t i = 0;
  // Launchers may be stacked, so each round removes one with its options. In `env A=1 python -m
  // app.cli serve`, `env` and `A=1` go first, then `python`; `-m` makes `app.cli` the program, as
  // a module, with `serve` as its argument.
  while (i < words.size()) {
    if (!is_launcher(words[i])) return line(i, false);
    ++i;
    // The launcher's own options, and the variables `env NAME=value` sets.
    while (i < words.size()) {
      const std::string& word = words[i];
      // `cargo run -- ...`, `dotnet run -- ...`: the program is a build, not a named file.
      if (word == "--") return std::nullopt;
      if (word == "-m" || word == "-jar") {
        if (i + 1 >= words.size()) return std::nullopt;
        return line(i + 1, word == "-m");
      }
      // Inline code leaves no program file or module to name.
      if (listed_in(kInlineCodeOptions, word)) return std::nullopt;
      if (is_option(word)) {
        // Steps over the value too, so `node -r dotenv/config app.js` reaches `app.js`. The step
        // may pass the end of the words; the loops then stop and no program is found.
        i += listed_in(kLauncherValueOptions, word) ? 2 : 1;
      } else if (!word.starts_with("=") && word.find('=') != std::string::npos &&
                 word.find('/') == std::string::npos) {
        // A word with a slash is not taken for a variable, so a program path that contains "=" is
        // still found.
        ++i;
      } else {
        break;
      }
    }
  }
  return std::nullopt;
}

bool is_repository_program(const std::filesystem::path& root, const ProgramLine& line) {
  namespace fs = std::filesystem;
  if (root.empty() || line.program.empty()) return false;
  // The error code keeps a failed lookup from throwing; it simply reads as not found.
  std::error_code error;
  if (line.module) {
    // Only the top-level name is looked up: `app.cli` needs a folder `app` or a file `app.py`, in
    // the root or under `src`.
    const std::string_view top = std::string_view(line.program).substr(0, line.program.find('.'));
    // Refuses names with path characters before they are joined to a folder.
    if (!is_name_like(top)) return false;
    for (const fs::path& folder : {root, root / "src"}) {
      if (fs::is_directory(folder / top, error) ||
          fs::is_regular_file(folder / (std::string(top) + ".py"), error))
        return true;
    }
    return false;
  }
  // Normalised first, so `a/../../x` becomes `../x` and is refused as lying outside the
  // repository.
  const fs::path path = fs::path(line.program).lexically_normal();
  if (path.empty() || path.is_absolute() || *path.begin() == "..") return false;
  return fs::is_regular_file(root / path, error);
}

CliEvidence cli_evidence(const Ledger& ledger, const std::vector<CliCase>& cli_cases) {
  CliEvidence cli = declared_cli_evidence(ledger);
  push_cli_cases(cli, cli_cases, {});
  return cli;
}

CliEvidence recording_cli_evidence(const Ledger& ledger, const RecordedCaseSources& sources) {
  CliEvidence cli = declared_cli_evidence(ledger);
  const std::optional<model::Config>& config = sources.config;
  // The arguments the saved words give the repository's own program; none for another.
  const auto fixed_args = [&](std::span<const std::string> words) {
    const std::optional<ProgramLine> line = program_line(words);
    // Another program's arguments must not be read as this one's, so they are dropped and the
    // recorded arguments stand alone.
    return line && is_repository_program(sources.root, *line) ? line->args : Args();
  };
  // The CLI cases of a server recording are left from an earlier recording of another command.
  const bool server = config && config->http;
  // Has to run after the declarations are in place. For a server recording nothing is prepended,
  // because the saved command belongs to the server.
  push_cli_cases(cli, sources.cli_cases, config && !server ? fixed_args(config->run) : Args());
  if (!server) return cli;
  std::vector<std::string> words = config->run;
  words.insert(words.end(), config->http->args.begin(), config->http->args.end());
  const Args fixed = fixed_args(words);
  // Without arguments the server's start says nothing about flags, so the HTTP cases are left out.
  if (fixed.empty()) return cli;
  for (const HttpCase& recorded : sources.http_cases) {
    // Only answers in the 2xx range are taken as a sign that the server ran properly with these
    // arguments.
    if (recorded.status < 200 || recorded.status > 299) continue;
    // Each such case is entered as a successful run of the same command line. The last argument
    // marks it as a server's, which command_rule and env_rule pass over; flag_rule does not, so a
    // flag the server was started with can be matched by its HTTP cases.
    push_case_view(cli, fmt::format("http:{}", recorded.name), fixed,
                   app_record::CaseStatus::exit_code(0), {}, true);
  }
  return cli;
}

RuleOutcome command_rule(const CliEvidence& cli, const Obligation& obligation) {
  std::vector<std::string> candidate = words_of(obligation.name);
  if (obligation.detail) {
    for (std::string_view part : detail_parts(obligation.detail)) {
      // Placeholders in the detail complete the suggestion: `init` with the detail `<dir>` gives
      // the arguments `init` and `<dir>`.
      if (part.starts_with("<") || part.starts_with("[")) {
        for (std::string& word : words_of(part))
          candidate.push_back(std::move(word));
      }
    }
  }
  const std::string candidate_text = args_candidate(candidate);
  const auto declared =
      std::find_if(cli.commands.begin(), cli.commands.end(),
                   [&](const DeclaredCommand& c) { return c.id == obligation.id; });
  if (declared == cli.commands.end()) {
    return uncovered("not a command the ledger lists", candidate_text);
  }
  // Matches refer to commands by their position in this list, so the id is turned into an index.
  const auto index = static_cast<std::size_t>(declared - cli.commands.begin());
  std::set<std::string> matched_cases;
  std::set<std::string> ambiguous;
  for (std::size_t i = 0; i < cli.cases.size(); ++i) {
    if (cli.cases[i].refusal || cli.cases[i].server) continue;
    const CommandMatch& match = cli.matches[i];
    // Only a match on this command alone proves that it ran. One shared with others is kept for
    // the note, and one clear case makes the ambiguous ones irrelevant.
    if (match.kind == CommandMatch::Kind::One && match.commands.front() == index) {
      matched_cases.insert(cli.cases[i].id);
    } else if (match.kind == CommandMatch::Kind::Several && match_includes(match, index)) {
      ambiguous.insert(cli.cases[i].id);
    }
  }
  if (!matched_cases.empty()) return matched("cli-command", std::move(matched_cases));
  if (!ambiguous.empty()) {
    return uncovered(fmt::format("{} could run it or another command of the same name: bind a case",
                                 case_list_text(ambiguous)),
                     candidate_text);
  }
  const auto concerns = [&](std::size_t i) {
    if (cli.cases[i].server) return false;
    if (match_includes(cli.matches[i], index)) return true;
    const Args& args = cli.cases[i].args;
    // A line that starts with an option may have been refused before its command was found. The
    // command's words are then searched for at any position before "--", which is enough for a
    // note but never for a match.
    if (args.empty() || !is_option(args.front())) return false;
    const std::span<const std::string> before = before_dashdash(args);
    for (const std::vector<std::string>& path : declared->paths) {
      if (path.empty() || path.size() > before.size()) continue;
      // The bound is written as a sum so that nothing is subtracted from an unsigned size.
      for (std::size_t at = 0; at + path.size() <= before.size(); ++at) {
        if (std::equal(path.begin(), path.end(),
                       before.begin() + static_cast<std::ptrdiff_t>(at))) {
          return true;
        }
      }
    }
    return false;
  };
  if (std::optional<std::string> notes = refused_case_notes(cli, concerns)) {
    return uncovered(fmt::format("{}: bind a case", *notes), candidate_text);
  }
  return uncovered(fmt::format("no recorded case runs `{}`", obligation.name), candidate_text);
}

// The placeholder a candidate holds for a positional argument, in angle brackets: `<paths>` for
// `[paths...]`, `<FILE>` for `FILE`.
std::string positional_placeholder(std::string_view text) {
  while (!text.empty() && (text.front() == '[' || text.front() == '<'))
    text.remove_prefix(1);
  while (!text.empty() && (text.back() == ']' || text.back() == '>' || text.back() == '.'))
    text.remove_suffix(1);
  // A text made only of brackets and dots ends up empty and gives `<arg>`.
  return fmt::format("<{}>", text.empty() ? "arg" : text);
}

RuleOutcome flag_rule(const CliEvidence& cli, const Obligation& obligation) {
  const FlagKey key = flag_key(obligation);
  std::vector<std::string> candidate;
  if (key.command) candidate = words_of(*key.command);
  const bool positional = (obligation.detail && (*obligation.detail == "positional" ||
                                                 *obligation.detail == "positional remainder")) ||
                          key.flag.starts_with('<') || key.flag.starts_with('[');
  candidate.push_back(positional ? positional_placeholder(key.flag) : key.flag);
  if (obligation.detail) {
    for (std::string_view word : split_whitespace(*obligation.detail)) {
      // The size check asks for at least one character between the brackets. `(count)` and
      // `(boolean)` describe switches, which take no value to suggest.
      if (word.size() < 3 || word == "(count)" || word == "(boolean)") continue;
      const char open = word.front();
      const char close = word.back();
      if ((open == '(' && close == ')') || (open == '[' && close == ']') ||
          (open == '<' && close == '>')) {
        // The first bracketed word becomes the value's placeholder: `(int)` gives `<int>`.
        candidate.push_back(fmt::format("<{}>", word.substr(1, word.size() - 2)));
        break;
      }
    }
  }
  const std::string candidate_text = args_candidate(candidate);
  const auto note = [&](std::string text) { return uncovered(std::move(text), candidate_text); };

  // Comes before any search: an unread declaration may change what the arguments mean, so even a
  // case that plainly shows the flag would prove nothing.
  const std::vector<std::pair<std::string, std::string>> unread = unread_sites_for(
      cli.unread_flag_sites, site_file(obligation.site), cli.parser_escape_text, key.command);
  if (!unread.empty()) {
    const auto& [site, reason] = unread.front();
    const std::string more =
        unread.size() > 1 ? fmt::format(" (and {} more)", unread.size() - 1) : std::string();
    return note(fmt::format(
        "a flag declaration is not read (`{}`: {}){}: what an argument means on this command "
        "line is not known: bind a case",
        site, reason, more));
  }
  if ((obligation.detail &&
       (*obligation.detail == "positional" || *obligation.detail == "positional remainder")) ||
      key.flag.starts_with("<") || key.flag.starts_with("[")) {
    return note("a positional argument is not linked automatically: bind a case");
  }
  const std::vector<std::string> spellings = flag_spellings(obligation);
  if (spellings.empty()) {
    return note(
        fmt::format("`{}` has no spelling the rule can look for in the arguments", key.flag));
  }
  if (std::any_of(spellings.begin(), spellings.end(),
                  [](const std::string& s) { return is_help_or_version(s); })) {
    return note("help and version cases are not read: bind a case explicitly");
  }
  // With two or more obligations under one key, a case that gives the flag could not be assigned
  // to one of them.
  if (const auto count = cli.flag_name_counts.find(key);
      count != cli.flag_name_counts.end() && count->second >= 2) {
    return note(
        fmt::format("{} obligations share this name; bind a case explicitly", count->second));
  }
  const std::string_view file = site_file(obligation.site);
  // A command is this flag's own when both file and name agree; a command of the same name in
  // another file does not count.
  std::vector<std::size_t> own_commands;
  if (key.command) {
    for (std::size_t i = 0; i < cli.commands.size(); ++i) {
      if (cli.commands[i].file == file && cli.commands[i].name == *key.command) {
        own_commands.push_back(i);
      }
    }
    if (own_commands.empty()) {
      return note(
          fmt::format("its command `{}` is not one the ledger lists: bind a case", *key.command));
    }
  }

  // The arguments of case i in which this flag is looked for; nothing when the case is not
  // looked at.
  const auto flag_case_args = [&](std::size_t i) -> std::optional<Args> {
    const CommandMatch& match = cli.matches[i];
    const Args& args = cli.cases[i].args;
    if (key.command) {
      // The case must run exactly one command, and that has to be one of the flag's own.
      if (match.kind != CommandMatch::Kind::One ||
          std::find(own_commands.begin(), own_commands.end(), match.commands.front()) ==
              own_commands.end()) {
        return std::nullopt;
      }
      // Starts after the command's words, so the same spelling given before the name is not
      // credited to the command.
      return Args(args.begin() + static_cast<std::ptrdiff_t>(std::min(match.words, args.size())),
                  args.end());
    }
    // Where flags need not follow their command, an option of the program may stand anywhere, so
    // the whole line is searched.
    if (match.kind == CommandMatch::Kind::None || !cli.flags_follow_their_command) return args;
    if (match.kind == CommandMatch::Kind::Several) return std::nullopt;
    const DeclaredCommand& command = cli.commands[match.commands.front()];
    if (command.file != file) return std::nullopt;
    for (const DeclaredFlag& other : cli.flags) {
      if (other.file != command.file || other.command != command.name) continue;
      for (const std::string& spelling : other.spellings) {
        if (std::find(spellings.begin(), spellings.end(), spelling) != spellings.end()) {
          // The command declares the same spelling itself, so the case is left out rather than
          // credited to the program's option.
          return std::nullopt;
        }
      }
    }
    // The program's own options come before the command's name; after it, the command reads
    // the arguments (and one that accepts extra arguments may take them as its own).
    return Args(args.begin(), args.begin() + static_cast<std::ptrdiff_t>(match.options));
  };

  std::set<std::string> passed;
  std::set<std::string> after_option;
  std::vector<std::optional<Args>> case_args(cli.cases.size());
  for (std::size_t i = 0; i < cli.cases.size(); ++i) {
    // Worked out for refused cases as well, because the note below looks through them again.
    case_args[i] = flag_case_args(i);
    if (cli.cases[i].refusal || !case_args[i] || case_args[i]->empty()) continue;
    switch (flag_position(*case_args[i], spellings, cli.options_never_values)) {
      case FlagPosition::Passed:
        passed.insert(cli.cases[i].id);
        break;
      case FlagPosition::AfterOption:
        after_option.insert(cli.cases[i].id);
        break;
      case FlagPosition::Absent:
        break;
    }
  }
  // One clear use settles it; doubtful cases are then not mentioned.
  if (!passed.empty()) return matched("cli-flag", std::move(passed));
  const std::string suffix = key.command ? fmt::format(" of `{}`", *key.command) : std::string();
  const auto concerns = [&](std::size_t i) {
    return case_args[i] && !case_args[i]->empty() &&
           flag_position(*case_args[i], spellings, cli.options_never_values) !=
               FlagPosition::Absent;
  };
  // The cases that ran and give the flag come first: they are the ones to look at.
  if (!after_option.empty()) {
    return note(
        fmt::format("`{}`{} appears only right after an option that may take it as a value ({})",
                    key.flag, suffix, case_list_text(after_option)));
  }
  if (std::optional<std::string> notes = refused_case_notes(cli, concerns)) {
    return note(fmt::format("{}: bind a case", *notes));
  }
  return note(fmt::format("no recorded case passes `{}`{}", key.flag, suffix));
}

RuleOutcome env_rule(const CliEvidence& cli, const HttpEvidence& routes,
                     const Obligation& obligation) {
  const std::string& name = obligation.name;
  const std::string candidate = json::to_string(
      json::Object{{"args", json::Array{}}, {"env", json::Object{{name, "<value>"}}}});
  // Values that are blank after trimming are kept apart: they do not count as setting the variable
  // but are worth naming in the note.
  std::set<std::string> setting;
  std::set<std::string> empty_value;
  for (const CliCaseView& view : cli.cases) {
    if (view.refusal || view.server) continue;
    const auto found = view.env.find(name);
    if (found == view.env.end()) continue;
    (trim(found->second).empty() ? empty_value : setting).insert(view.id);
  }
  RuleOutcome outcome;
  if (!setting.empty()) {
    outcome = matched("cli-env", std::move(setting));
  } else {
    const auto concerns = [&](std::size_t i) {
      if (cli.cases[i].server) return false;
      const auto found = cli.cases[i].env.find(name);
      // A refused case is mentioned only if it gives the variable a real value, and such a case is
      // reported before the ones with empty values.
      return found != cli.cases[i].env.end() && !trim(found->second).empty();
    };
    if (std::optional<std::string> notes = refused_case_notes(cli, concerns)) {
      outcome = uncovered(fmt::format("{}: bind a case", *notes), candidate);
    } else if (!empty_value.empty()) {
      outcome = uncovered(
          fmt::format("`{}` set to an empty value in {}", name, case_list_text(empty_value)),
          candidate);
    } else {
      outcome = uncovered(fmt::format("no recorded CLI case sets `{}`", name), candidate);
    }
  }
  // Only `PORT` can also be covered by HTTP cases; for other names the CLI result is final.
  if (name != "PORT") return outcome;
  RuleOutcome http = http_port_rule(routes, obligation);
  if (outcome.matched() && http.matched()) {
    std::set<std::string> cases = std::move(outcome.cases);
    cases.insert(http.cases.begin(), http.cases.end());
    // When both sides match, the cases are joined and reported under the CLI rule's name.
    return matched("cli-env", std::move(cases));
  }
  if (outcome.matched()) return outcome;
  if (http.matched()) return http;
  // Neither side matched, so both notes are shown, while the suggestion remains the CLI one.
  return uncovered(fmt::format("{}; {}", outcome.note.value_or(""), http.note.value_or("")),
                   outcome.candidate.value_or(""));
}

}  // namespace zelvane::obligations::evidence
