// The evidence rules of the command, flag and environment families over the recorded CLI cases:
// which cases count at all, which command each runs, and which obligations they exercise.
#pragma once

#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "case_files/trycmd_case.h"
#include "obligations/evidence/evidence.h"
#include "obligations/evidence/sources.h"
#include "obligations/ledger.h"

namespace zelvane::obligations::evidence {

struct HttpEvidence;

/// The text before the last ":" of a site; the whole site when it has none.
std::string_view site_file(std::string_view site);

/// A command obligation as the rules compare it with arguments.
struct DeclaredCommand {
  std::string id;
  std::string file;
  std::string name;
  std::vector<std::vector<std::string>> paths;  // the name's words first, then its aliases
};

/// A flag obligation as the rules compare it with arguments.
struct DeclaredFlag {
  std::string file;
  std::vector<std::string> spellings;
  std::optional<std::string> command;
  std::optional<std::string> remainder;
  bool takes_rest = false;
  /// The words after the option that its declaration says it takes as values ("takes no value",
  /// "takes a value", "takes N values" in its detail); none when it does not say.
  std::optional<std::size_t> values;
};

/// The owning command (absent for the program as a whole) and the flag text of a flag.
struct FlagKey {
  std::optional<std::string> command;
  std::string flag;

  auto operator<=>(const FlagKey&) const = default;
};

/// Which declared commands a case's arguments run.
struct CommandMatch {
  enum class Kind { None, One, Several };
  Kind kind = Kind::None;
  std::vector<std::size_t> commands;  // indices into the declared commands
  std::size_t words = 0;              // leading arguments the matched path covers
  /// Of those, the options of the program as a whole and their values before the command.
  std::size_t options = 0;
};

/// One recorded CLI case that is not skipped, or one recorded HTTP case that answered with a
/// success (`server`): its arguments are the server's fixed command line, and it is read for
/// the flags it gives only.
struct CliCaseView {
  std::string id;  // "cli:{}", or "http:{}"
  std::vector<std::string> args;
  std::optional<std::string> refusal;  // why the case does not count; absent when it counts
  std::map<std::string, std::string> env;
  bool server = false;
};

/// The context of the CLI rules, built once per evidence run.
struct CliEvidence {
  std::vector<CliCaseView> cases;
  std::vector<DeclaredCommand> commands;
  std::vector<CommandMatch> matches;                                   // one per case
  std::vector<std::pair<std::string, std::string>> unread_flag_sites;  // (site, reason)
  std::vector<DeclaredFlag> flags;
  std::optional<std::string> family_caveat;
  std::map<FlagKey, std::size_t> flag_name_counts;
  /// A command's flags are read only after its name, each subcommand parsing its own (argparse's
  /// subparsers).
  bool flags_follow_their_command = false;
  /// The start of the caveat the ledger's readers give where a command-line parser object leaves
  /// its file, whose flags may then attach anywhere; "" when they give none.
  std::string_view parser_escape_text;
  /// The flags are argparse's only (Python) or yargs' only (TS/JS): a declared option spelling
  /// is never read as another option's value there.
  bool options_never_values = false;
};

/// Builds the context from the ledger and the recorded CLI cases; skipped cases are left out.
CliEvidence cli_evidence(const Ledger& ledger, const std::vector<CliCase>& cli_cases);

/// The context of a recording: its CLI cases, each given the arguments its saved command line
/// passes before the case's own, and, for a server recording, one view per HTTP case that
/// answered with a success, given the server's fixed command line (`--arg`s included). Fixed
/// words count only when the program they run is the repository's own (`is_repository_program`).
CliEvidence recording_cli_evidence(const Ledger& ledger, const RecordedCaseSources& sources);

/// The program the fixed words of a command line run, and the arguments they give it.
struct ProgramLine {
  std::string program;  // the word naming it, or the module after `-m`
  bool module = false;
  std::vector<std::string> args;
};

/// The program of a command line and what follows it, past interpreters, package runners and
/// their options (`python3 -m uploadserver --bind 127.0.0.1` runs the module uploadserver with
/// `--bind 127.0.0.1`, `npx tsx server.ts -v` runs server.ts with `-v`). None when the program
/// is inline code (`sh -c`, `node -e`) or the words name none.
std::optional<ProgramLine> program_line(std::span<const std::string> words);

/// Whether the program is the application of the repository at `root` itself: a file of it named
/// by a relative path that stays inside it, or a module whose package or file lies at its root or
/// in its `src/`. An installed program or runner (`uvicorn`, `flask`, a console script) is not.
bool is_repository_program(const std::filesystem::path& root, const ProgramLine& line);

/// The declared commands whose paths the arguments begin with, the longest match winning.
CommandMatch resolve_command(const std::vector<DeclaredCommand>& commands,
                             const std::vector<std::string>& args);

/// The leading arguments that are options of the program as a whole (flags without a command)
/// with the values their declarations say they take, which come before the command's name; or
/// why they cannot be passed over (an option that is not one of them, or whose declaration does
/// not say whether it takes a value).
struct LeadingOptions {
  std::size_t words = 0;
  std::optional<std::string> refusal;
};
LeadingOptions leading_program_options(const std::vector<DeclaredFlag>& flags,
                                       const std::vector<std::string>& args);

/// The number of values a flag's detail says it takes; none when it does not say.
std::optional<std::size_t> declared_value_count(const std::optional<std::string>& detail);

/// Why a case with this status and these arguments does not count; nothing when it counts.
std::optional<std::string> case_refusal(const std::vector<DeclaredCommand>& commands,
                                        const std::vector<DeclaredFlag>& flags,
                                        const app_record::CaseStatus& status,
                                        const std::vector<std::string>& args,
                                        const CommandMatch& match);

/// True for "-h", "-V", "--help" and "--version", and "--help=..." or "--version=...".
bool is_help_or_version(std::string_view arg);

FlagKey flag_key(const Obligation& obligation);
std::vector<std::string> flag_spellings(const Obligation& obligation);
std::vector<std::vector<std::string>> command_paths(const Obligation& obligation);
std::string remainder_name(std::string_view text);
bool takes_rest_of_line(const Obligation& obligation);

/// The cases that run a command obligation (rule "cli-command"), or why none does.
RuleOutcome command_rule(const CliEvidence& cli, const Obligation& obligation);
/// The cases that pass a flag obligation (rule "cli-flag"), or why none does.
RuleOutcome flag_rule(const CliEvidence& cli, const Obligation& obligation);
/// The cases that set an environment variable (rule "cli-env"; "http-port" where only recorded
/// HTTP cases cover "PORT"), or why none does.
RuleOutcome env_rule(const CliEvidence& cli, const HttpEvidence& routes,
                     const Obligation& obligation);

}  // namespace zelvane::obligations::evidence
