/*
 * Turns the argument words into one typed command and hands it to the subsystem that carries it
 * out. `run` parses the words, stops early with ExitRequest when the parser already has a final
 * text, converts the matches to a `cli::Commands` variant and visits it with `Arms`. `app` and
 * `spec` hold a second variant, visited the same way by their own arms. The chosen arm's result is
 * the exit code, and exceptions thrown by an arm pass through `run` to its caller.
 */
#include "main/dispatch.h"

#include <unistd.h>

#include <map>
#include <string>
#include <utility>
#include <variant>

#include "analyze/analyze_command.h"
#include "app_drift/drift_command.h"
#include "app_record/record_command.h"
#include "app_replay/replay_command.h"
#include "app_shadow/shadow_proxy_command.h"
#include "base/console.h"
#include "base/error.h"
#include "bridge/bridge_command.h"
#include "bridge/refresh_command.h"
#include "cache/clean_command.h"
#include "cli/commands.h"
#include "cli/definition.h"
#include "cli/parser.h"
#include "diffing/bench_command.h"
#include "diffing/build_command.h"
#include "diffing/diff_command.h"
#include "diffing/fuzz_command.h"
#include "front_door/front_door_command.h"
#include "front_door/wire_command.h"
#include "gate/gate_command.h"
#include "go/go_command.h"
#include "lift/lift.h"
#include "lift/lift_command.h"
#include "main/entry.h"
#include "mcp/mcp_command.h"
#include "obligations/evidence/build.h"
#include "obligations/obligations_command.h"
#include "packaging/package_command.h"
#include "process/live_progress.h"
#include "profile/profile_command.h"
#include "recording/record_command.h"
#include "report/map_command.h"
#include "report/report_command.h"
#include "rules/rules_command.h"
#include "selftest/selftest_command.h"
#include "setup/doctor_command.h"
#include "setup/new_command.h"
#include "setup/setup_command.h"
#include "spec/spec_approve_command.h"
#include "spec/spec_check_command.h"
#include "switching/disable_command.h"
#include "switching/enable_command.h"
#include "switching/log_command.h"
#include "switching/shadow_command.h"

namespace zelvane {
namespace {

// One arm per `app` subcommand; a subcommand without its arm fails the build.
struct AppArms {
  int operator()(const cli::app::Record& command) const {
    // Filled by the recording through the pointer, then read for the note on what is still
    // uncovered.
    std::map<std::string, std::string> written;
    const int code = app_record::record_command(command, &written);
    // The note is plain text, so it is left out under `--json`, where it would break the JSON on
    // standard output. It is printed whatever `code` is, and does not change it.
    if (!command.json) {
      print_out(obligations::evidence::print_uncovered_after_record(command.repo, written));
    }
    return code;
  }
  int operator()(const cli::app::Replay& command) const {
    return app_record::replay_command(command);
  }
  int operator()(const cli::app::Shadow& command) const {
    return app_record::shadow_proxy_command(command);
  }
  int operator()(const cli::app::Drift& command) const {
    return app_record::drift_command(command);
  }
  int operator()(const cli::app::FrontDoor& command) const {
    return front_door::front_door_command(command);
  }
  int operator()(const cli::app::Wire& command) const { return front_door::wire_command(command); }
  int operator()(const cli::app::Lift& command) const { return front_door::lift_command(command); }
};

// One arm per `spec` subcommand.
struct SpecArms {
  int operator()(const cli::spec::Approve& command) const {
    return setup::spec_approve_command(command);
  }
  int operator()(const cli::spec::Check& command) const {
    return front_door::spec_check_command(command);
  }
};

// One arm per command; a command without its arm fails the build.
struct Arms {
  int operator()(const cli::Analyze& command) const { return analyze::analyze_command(command); }
  int operator()(const cli::Bridge& command) const { return bridge::bridge_command(command); }
  int operator()(const cli::Refresh& command) const { return bridge::refresh_command(command); }
  int operator()(const cli::Record& command) const { return recording::record_command(command); }
  int operator()(const cli::Clean& command) const { return cache::clean_command(command); }
  int operator()(const cli::Diff& command) const { return diffing::diff_command(command); }
  int operator()(const cli::Build& command) const { return diffing::build_command(command); }
  int operator()(const cli::Bench& command) const { return diffing::bench_command(command); }
  int operator()(const cli::Fuzz& command) const { return diffing::fuzz_command(command); }
  int operator()(const cli::Profile& command) const { return profile::profile_command(command); }
  int operator()(const cli::Gate& command) const { return gate::gate_command(command); }
  int operator()(const cli::Obligations& command) const {
    return obligations::obligations_command(command);
  }
  int operator()(const cli::Report& command) const { return report::report_command(command); }
  int operator()(const cli::Map& command) const { return report::map_command(command); }
  int operator()(const cli::Selftest& command) const { return gate::selftest_command(command); }
  int operator()(const cli::Package& command) const { return packaging::package_command(command); }
  int operator()(const cli::Log& command) const { return switching::log_command(command); }
  int operator()(const cli::Enable& command) const { return switching::enable_command(command); }
  int operator()(const cli::Disable& command) const { return switching::disable_command(command); }
  int operator()(const cli::Shadow& command) const { return switching::shadow_command(command); }
  int operator()(const cli::Setup& command) const { return setup::setup_command(command); }
  int operator()(const cli::Rules& command) const { return rules::rules_command(command); }
  int operator()(const cli::Doctor& command) const { return setup::doctor_command(command); }
  int operator()(const cli::New& command) const { return setup::new_command(command); }
  // `spec` and `app` are commands that hold a variant of their own, so a second visit picks the
  // arm of the subcommand.
  int operator()(const cli::Spec& command) const { return std::visit(SpecArms{}, command.command); }
  int operator()(const cli::App& command) const { return std::visit(AppArms{}, command.command); }
  int operator()(const cli::Go& command) const { return go::go_command(command); }
  // Tool calls run the same arms as the command line.
  int operator()(const cli::Mcp& command) const {
    // The callback gives the server a way to run a parsed command without depending on this
    // dispatcher. Its first argument is not needed here, and the arm's exit code goes back to the
    // server as the result.
    return mcp::mcp_command(
        command, [](std::string_view, const cli::Commands& c) { return std::visit(Arms{}, c); });
  }
};

// The command words the matches name: "analyze", "app record", "obligations waive".
std::string command_name(const cli::Matches& matches) {
  std::string out;
  // Walks from the outermost match inwards and stops at a null pointer or an empty name. For `app
  // record` the first turn gives "app" and the second adds a space and "record". With no
  // subcommand the result is empty.
  for (const cli::Matches* m = &matches; m != nullptr && !m->subcommand_name().empty();
       m = m->subcommand_matches()) {
    if (!out.empty()) out += ' ';
    out += m->subcommand_name();
  }
  return out;
}

}  // namespace

// The comparison is with the whole joined name, so a longer name that merely contains "mcp" would
// still show progress.
bool wants_live_progress(bool stderr_is_terminal, std::string_view command_name) {
  return stderr_is_terminal && command_name != "mcp";
}

int run(std::string_view program_name, std::span<const std::string> args) {
  // Color is decided for each stream on its own, because one may be a terminal while the other is
  // redirected to a file or a pipe.
  const cli::ParseContext context{
      .program_name = program_name,
      .color_out = cli::wants_color(cli::color_environment(STDOUT_FILENO)),
      .color_err = cli::wants_color(cli::color_environment(STDERR_FILENO)),
  };
  // Declared outside the lambda below, which fills it by reference, because the progress setting
  // needs it after the matches are gone.
  std::string name;
  // Called on the spot, so the parse result lives only inside the lambda and is destroyed before
  // the command starts. Both early ends leave by exception, so code after this statement can rely
  // on a complete command.
  cli::Commands command = [&] {
    std::variant<cli::Matches, cli::ParseStop> parsed =
        cli::parse(cli::cli_command(), args, context);
    // The parser has settled the run by itself: its text goes to the stream it names, and its exit
    // code travels in the exception. The caller treats that as a normal end and adds no error
    // line.
    if (const auto* stop = std::get_if<cli::ParseStop>(&parsed)) {
      (stop->to_stderr ? print_err : print_out)(stop->text);
      throw ExitRequest{stop->exit_code};
    }
    cli::Matches& matches = std::get<cli::Matches>(parsed);
    // Read before the conversion, which is handed a mutable `matches`, so the name does not depend
    // on what the conversion leaves there.
    name = command_name(matches);
    try {
      return cli::commands_from_matches(matches);
    } catch (const cli::ConversionError& error) {
      // The message is complete once printed here. Throwing ExitRequest instead of letting the
      // error go on keeps the caller from adding its own "error:" line or JSON error object.
      print_err(cli::cli_command_for_error(error, program_name, cli::Style(context.color_err)));
      throw ExitRequest{kExitError};
    }
  }();
  // Set before the visit, so that the command already runs under the right setting from its first
  // step.
  process::set_live_progress(wants_live_progress(::isatty(STDERR_FILENO) == 1, name));
  return std::visit(Arms{}, command);
}

}  // namespace zelvane
