// The arms of enable, disable, report, shadow, map, log, gate and selftest.
#include <filesystem>
#include <utility>

#include "base/error.h"
#include "mcp/arms.h"
#include "mcp/call_frame.h"

namespace zelvane::mcp::arms {
namespace {

// `path` joined to the working folder when relative; links are not resolved.
std::filesystem::path made_absolute(const std::filesystem::path& path) {
  // `required_path_arg` and `optional_path_arg` check the type but not the content, so `"crate":
  // ""` gets this far and is refused here.
  if (path.empty()) bail("cannot make an empty path absolute");
  // Depends on the working folder of this process at the time of the call: in `/w`, the path `a`
  // becomes `/w/a`.
  return std::filesystem::absolute(path);
}

}  // namespace

json::Value enable(const Args& args, const CommandRunner& run) {
  cli::Enable command;
  // Made absolute before the command is handed on, so the folder it names no longer depends on the
  // working folder.
  command.crate_dir = made_absolute(required_path_arg(args, "crate"));
  command.only = string_list_arg_or_empty(args, "only");
  command.partial = bool_arg(args, "partial").value_or(false);
  command.force = bool_arg(args, "force").value_or(false);
  // All three values have to be read first. `partial` with `"only": []` passes because the list is
  // empty, and so does `partial` with `"force": false`; `partial` with one name in `only` is
  // refused.
  if (command.partial && (!command.only.empty() || command.force))
    bail("`partial` cannot be combined with `only` or `force`");
  command.json = true;
  command.tool_call = true;
  return run_for_report(run, "enable", command);
}

json::Value disable(const Args& args, const CommandRunner& run) {
  cli::Disable command;
  command.crate_dir = made_absolute(required_path_arg(args, "crate"));
  command.json = true;
  return run_for_report(run, "disable", command);
}

json::Value report(const Args& args, const CommandRunner& run) {
  cli::Report command;
  command.crate_dir = made_absolute(required_path_arg(args, "crate"));
  // An absent `out` leaves the field untouched. A present one goes through the same step as
  // `crate`, so an empty string is refused and not treated as absent.
  if (std::optional<std::filesystem::path> out = optional_path_arg(args, "out"))
    command.out = made_absolute(*out);
  command.min_ms = non_negative_int_arg(args, "min_ms").value_or(200);
  command.node_args = string_list_arg_or_empty(args, "node_args");
  // Passed on as written: `crate` and `out` are the two paths made absolute here, and a relative
  // `resolve_from` stays relative.
  command.resolve_from = optional_path_arg(args, "resolve_from");
  command.json = true;
  return run_for_report(run, "report", command);
}

// Sets no `json` flag, unlike the other arms around it, and passes both paths on as given,
// relative or not.
json::Value shadow(const Args& args, const CommandRunner& run) {
  cli::Shadow command;
  command.out = optional_path_arg(args, "out");
  command.crate_dir = required_path_arg(args, "crate");
  return run_for_report(run, "shadow", command);
}

json::Value map(const Args& args, const CommandRunner& run) {
  cli::Map command;
  // An absent `crates` becomes an empty list, so the command receives no folders instead of the
  // call being refused. The strings are moved out of the temporary list, which lives until the
  // loop ends.
  for (std::string& folder : string_list_arg(args, "crates").value_or(std::vector<std::string>{}))
    command.crates.emplace_back(std::move(folder));
  command.repo = required_path_arg(args, "repo");
  command.json = true;
  return run_for_report(run, "map", command);
}

json::Value log(const Args& args, const CommandRunner& run) {
  cli::Log command;
  command.repo = required_path_arg(args, "repo");
  command.json = true;
  return run_for_report(run, "log", command);
}

json::Value gate(const Args& args, const CommandRunner& run) {
  cli::Gate command;
  command.crate_dir = made_absolute(required_path_arg(args, "crate"));
  command.node_args = string_list_arg_or_empty(args, "node_args");
  // This count, `accept_dropped` and `held_out_seed` stay none when absent, so the command can
  // tell "not given" from an explicit 0. `held_out_cases` instead falls back to 50.
  command.accept_known_diffs = non_negative_int_arg(args, "accept_known_diffs");
  command.accept_smaller_recording = bool_arg(args, "accept_smaller_recording").value_or(false);
  command.accept_dropped = non_negative_int_arg(args, "accept_dropped");
  command.accept_errors_only = string_list_arg_or_empty(args, "accept_errors_only");
  command.held_out_cases = non_negative_int_arg(args, "held_out_cases").value_or(50);
  command.held_out_seed = non_negative_int_arg(args, "held_out_seed");
  command.json = true;
  return run_for_report(run, "gate", command);
}

json::Value selftest(const Args& args, const CommandRunner& run) {
  cli::Selftest command;
  // One unknown language name refuses the whole call; an absent `lang` gives an empty list.
  command.lang = language_list_arg(args);
  command.keep = bool_arg(args, "keep").value_or(false);
  command.strict = bool_arg(args, "strict").value_or(false);
  command.only = string_list_arg_or_empty(args, "only");
  command.json = true;
  return run_for_report(run, "selftest", command);
}

}  // namespace zelvane::mcp::arms
