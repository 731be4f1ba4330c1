/*
 * Builds the Rust sources of a command-line front door as text, partly from fixed templates and
 * partly line by line. The pieces depend on each other by name: the parser collects leftover words
 * under the id "args", the dispatch module calls each unit's run function, and the glue stub reads
 * "args" back. glue_pending recognises the stub by its placeholder text, and format_with_rustfmt
 * tidies a file once it is on disk. Words that come from the application go through rust_string
 * before they land in a Rust string literal.
 */
#include "front_door/cli_sources.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

#include "base/embedded.h"
#include "base/text.h"
#include "codegen/common/naming.h"

// POSIX leaves the declaration of environ to the program. It is handed to posix_spawnp so that the
// child gets this process's environment.
extern char** environ;

namespace zelvane::front_door {
namespace {

constexpr std::string_view kUnitSwitchPrefix = "ZELVANE_UNIT_";

// Writes one .arg(...) line per flag, in id order as the map is sorted, then the catch-all rest(),
// which a command without flags (null) gets too. A flag with id and short name v and no value
// becomes .arg(Arg::new("v").short('v').action(ArgAction::Count)).
void append_argument_lines(std::string& out, const std::map<std::string, Flag>* flags,
                           std::string_view indent) {
  if (flags != nullptr) {
    for (const auto& [id, flag] : *flags) {
      out += fmt::format("{}.arg(Arg::new({})", indent, rust_string(id));
      if (flag.long_) out += fmt::format(".long({})", rust_string(*flag.long_));
      if (flag.short_) out += fmt::format(".short('{}')", *flag.short_);
      // The last ")" of either text closes the .arg( opened at the start of the line. Valued flags
      // append, so a repeated flag keeps each value; the others are counted.
      out += flag.takes_value
                 ? ".num_args(1).action(ArgAction::Append).value_parser(value_parser!(OsString)))\n"
                 : ".action(ArgAction::Count))\n";
    }
  }
  out += fmt::format("{}.arg(rest())\n", indent);
}

}  // namespace

std::string rust_string(std::string_view name) {
  std::string out = "\"";
  for (const char c : name) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          out += fmt::format("\\u{{{:x}}}", static_cast<unsigned>(c));
        } else {
          out += c;
        }
    }
  }
  out += '"';
  return out;
}

std::string_view cli_main_source() {
  return template_text(Template::kFrontDoorCliMainRs);
}

std::string_view journal_source() {
  return template_text(Template::kFrontDoorJournalRs);
}

std::string cli_parser_source(std::string_view name, std::span<const std::string> commands,
                              const CommandFlags& flags) {
  // A command may be present with an empty flag map, so the inner maps are looked at, not just
  // flags itself.
  bool any_flag = false;
  for (const auto& [command, command_flags] : flags)
    any_flag = any_flag || !command_flags.empty();
  std::string out = "use std::ffi::OsString;\n\n";
  // ArgAction is named only in flag lines, and importing it without one would give an
  // unused-import warning. value_parser is needed either way, by rest().
  out += any_flag ? "use clap::{Arg, ArgAction, Command, value_parser};\n\n"
                  : "use clap::{Arg, Command, value_parser};\n\n";
  out += "/// The command `units::dispatch` gets when argv names no subcommand.\n";
  out += fmt::format("pub const ROOT: &str = {};\n\n", rust_string(name));
  // The generated rest() takes the remaining words, even those starting with a hyphen, as
  // OsString, so arguments that are not valid UTF-8 survive. The glue stub fetches them by the
  // same id, "args".
  out +=
      "fn rest() -> Arg {\n    Arg::new(\"args\")\n        .num_args(0..)\n"
      "        .trailing_var_arg(true)\n        .allow_hyphen_values(true)\n"
      "        .value_parser(value_parser!(OsString))\n}\n\n";
  out +=
      "/// Routes argv to a command. Anything this parser rejects runs the original, so it never\n"
      "/// has to match every way the original accepts its arguments.\n";
  // Left on, clap's built-in flags would answer --help and --version with clap's own text.
  out +=
      "pub fn command() -> Command {\n        Command::new(ROOT)\n"
      "        .disable_help_flag(true)\n        .disable_version_flag(true)\n";
  // clap adds a help subcommand only when there are other subcommands, so a parser without any
  // needs neither setting.
  if (!commands.empty()) {
    out +=
        "        .disable_help_subcommand(true)\n        .args_conflicts_with_subcommands(true)\n";
  }
  // Gives a pointer into flags, or null when the command has no entry, the case
  // append_argument_lines accepts.
  const auto flags_of = [&](const std::string& command) {
    const auto found = flags.find(command);
    return found == flags.end() ? nullptr : &found->second;
  };
  append_argument_lines(out, flags_of(""), "        ");
  for (const std::string& command : commands) {
    out += "        .subcommand(\n";
    out += fmt::format("            Command::new({})\n", rust_string(command));
    out += "                .disable_help_flag(true)\n";
    append_argument_lines(out, flags_of(command), "                ");
    out += "        )\n";
  }
  // The builder chain is the function's return value, so it ends without a semicolon. The newline
  // left by the last piece is cut so that the closing brace follows directly.
  while (!out.empty() && (out.back() == '\n' || out.back() == ' '))
    out.pop_back();
  out += "\n}\n";
  return out;
}

// Each word is quoted by itself and joined with commas, so run = {node, cli.js} fills its slot
// with "node", "cli.js".
std::string cli_original_source(std::span<const std::string> run,
                                std::span<const std::string> fresh_words) {
  std::vector<std::string> words;
  for (const std::string& word : run)
    words.push_back(rust_string(word));
  std::vector<std::string> fresh;
  for (const std::string& word : fresh_words)
    fresh.push_back(rust_string(word));
  // Indents the journal by four spaces, leaving empty lines bare. The spaces go in without regard
  // to Rust syntax, so a string literal running over several lines in the journal would get them
  // too.
  std::string journal;
  bool line_start = true;
  for (const char c : journal_source()) {
    if (line_start && c != '\n') journal += "    ";
    journal += c;
    line_start = c == '\n';
  }
  while (!journal.empty() && journal.back() == '\n')
    journal.pop_back();
  const std::string run_words = join(words, ", ");
  const std::string fresh_list = join(fresh, ", ");
  return fill_template(Template::kFrontDoorCliOriginalRs,
                       {{"run", run_words}, {"fresh_words", fresh_list}, {"journal", journal}});
}

// Each unit gives a mod line and one match arm, both using the same module identifier. Commands
// add and rm with switch ZELVANE_UNIT_ADD give "add" | "rm" if !sent_to_original("ADD"). When the
// guard fails and no later arm matches, dispatch returns None.
std::string cli_units_module_source(std::span<const app_record::WiredUnit> units) {
  if (units.empty()) return std::string(template_text(Template::kFrontDoorCliUnitsModEmptyRs));
  std::string out =
      "//! Generated by `zelvane app wire` from zelvane.json; it is rewritten on every wire.\n\n"
      "use std::process::ExitCode;\n\nuse clap::ArgMatches;\n\n";
  for (const app_record::WiredUnit& unit : units)
    out += fmt::format("mod {};\n", codegen::rust_module_ident(unit.name));
  out +=
      "\n/// `ZELVANE_UNIT_<NAME>=original` sends that unit back to the original.\n"
      "fn sent_to_original(unit: &str) -> bool {\n"
      "    std::env::var(format!(\"ZELVANE_UNIT_{unit}\")).is_ok_and(|value| value == "
      "\"original\")\n}\n\n"
      "pub fn dispatch(command: &str, matches: &ArgMatches) -> Option<ExitCode> {\n"
      "    match command {\n";
  for (const app_record::WiredUnit& unit : units) {
    std::vector<std::string> patterns;
    for (const std::string& command : unit.commands)
      patterns.push_back(rust_string(command));
    std::string_view name = unit.switch_;
    // The generated sent_to_original puts the prefix back in front of the name, so it is taken off
    // here.
    if (name.starts_with(kUnitSwitchPrefix)) name.remove_prefix(kUnitSwitchPrefix.size());
    out += fmt::format("        {} if !sent_to_original({}) => Some({}::run(command, matches)),\n",
                       join(patterns, " | "), rust_string(name),
                       codegen::rust_module_ident(unit.name));
  }
  out += "        _ => None,\n    }\n}\n";
  return out;
}

// Cargo exposes a package named my-unit to Rust code as my_unit, hence the second name. Doubled
// braces come out single. The stub's unimplemented! text is what glue_pending looks for, so the
// two must change together.
std::string cli_glue_stub(std::string_view crate) {
  std::string ident(crate);
  std::replace(ident.begin(), ident.end(), '-', '_');
  return fmt::format(
      "//! Glue from the front door to `{0}`: parse the arguments, call `{1}::port`,\n"
      "//! print what the original prints and return its exit code. A case the port does not\n"
      "//! cover yet goes back with `crate::original::run(&argv[1..])`, or\n"
      "//! `crate::original::run_with_stdin(&argv[1..], &input)` once stdin was read.\n\n"
      "use std::ffi::OsString;\nuse std::process::ExitCode;\n\nuse clap::ArgMatches;\n\n"
      "pub fn run(command: &str, matches: &ArgMatches) -> ExitCode {{\n"
      "    let args: Vec<&OsString> = matches\n"
      "        .get_many::<OsString>(\"args\")\n"
      "        .map(|values| values.collect())\n"
      "        .unwrap_or_default();\n"
      "    unimplemented!(\"glue for `{{command}}` {{args:?}}: call {1}::port\")\n"
      "}}\n",
      crate, ident);
}

bool glue_pending(std::string_view glue) {
  // Dropping white space lets the marker be found even after a formatter has broken the line
  // inside the macro call.
  std::string squeezed;
  for (const char c : glue)
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != '\f' && c != '\v') squeezed += c;
  return squeezed.find("unimplemented!(\"gluefor") != std::string::npos;
}

void format_with_rustfmt(const std::filesystem::path& file) {
  const std::string path = file.string();
  const char* argv[] = {"rustfmt", "--edition", "2024", path.c_str(), nullptr};
  posix_spawn_file_actions_t actions;
  if (posix_spawn_file_actions_init(&actions) != 0) return;
  // All three standard streams go to /dev/null, so rustfmt can neither wait for input nor mix its
  // messages into this command's output.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int started =
      posix_spawnp(&pid, "rustfmt", &actions, nullptr, const_cast<char* const*>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawnp returns an error number, and on failure there is no child to wait for.
  if (started != 0) return;
  int status = 0;
  // Waiting reaps the child and lets rustfmt finish with the file before the caller goes on. A
  // signal may interrupt the wait, so it is repeated on EINTR. The status is not looked at.
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace zelvane::front_door
