// The arms of obligations, obligations_check, obligations_fallbacks, new, spec_check, rules
// and package.
#include <utility>

#include "base/error.h"
#include "mcp/arms.h"
#include "mcp/call_frame.h"

namespace zelvane::mcp::arms {

json::Value obligations(const Args& args, const CommandRunner& run) {
  cli::Obligations command;
  command.repo = required_path_arg(args, "repo");
  command.lang = language_arg(args);
  // The flag is optional and false when absent, while `lang` stays none, which keeps "no language
  // given" apart from a named one.
  command.evidence = bool_arg(args, "evidence").value_or(false);
  command.json = true;
  return run_for_report(run, "obligations", command);
}

// Fills the same `cli::Obligations` as `obligations` and runs under the same report name; `check`
// and `tool_keys` set it apart. `repo` is the one argument it reads, so a `lang` or `evidence`
// sent along has no effect.
json::Value obligations_check(const Args& args, const CommandRunner& run) {
  cli::Obligations command;
  command.repo = required_path_arg(args, "repo");
  command.check = true;
  command.json = true;
  command.tool_keys = true;
  return run_for_report(run, "obligations", command);
}

json::Value obligations_fallbacks(const Args& args, const CommandRunner& run) {
  cli::obligations::Fallbacks fallbacks;
  fallbacks.repo = required_path_arg(args, "repo");
  // The range-for keeps the returned temporary list alive until the loop ends, so its strings can
  // be moved into the journal paths.
  for (std::string& journal : string_list_arg_or_empty(args, "journals"))
    fallbacks.journals.emplace_back(std::move(journal));
  // Tested on the finished list, so an absent `journals` and `[]` get the same refusal.
  if (fallbacks.journals.empty()) bail("missing `journals` (at least one file)");
  fallbacks.inputs = optional_path_arg(args, "inputs");
  fallbacks.write = bool_arg(args, "write").value_or(false);
  fallbacks.json = true;
  cli::Obligations command;
  // Copied before the next line moves `fallbacks` away; in the other order `repo` would be read
  // from a moved-from object.
  command.repo = fallbacks.repo;
  command.subcommand = std::move(fallbacks);
  return run_for_report(run, "obligations fallbacks", command);
}

// Carries the tool name `new`, which is a C++ keyword and cannot name a function; the tool table
// links the two.
json::Value new_app(const Args& args, const CommandRunner& run) {
  cli::New command;
  command.name = optional_string_arg(args, "name");
  command.dir = required_path_arg(args, "dir");
  command.json = true;
  return run_for_report(run, "new", command);
}

json::Value spec_check(const Args& args, const CommandRunner& run) {
  cli::spec::Check command;
  command.case_ = optional_string_arg(args, "case");
  command.dir = required_path_arg(args, "dir");
  command.json = true;
  // The check is wrapped in its parent `cli::Spec`, while the report name spells out both words.
  return run_for_report(run, "spec check", cli::Spec{command});
}

json::Value rules(const Args& args, const CommandRunner& run) {
  cli::Rules command;
  command.root = required_path_arg(args, "root");
  // An absent `add` gives an empty list, not a refusal.
  command.add = string_list_arg_or_empty(args, "add");
  command.json = true;
  return run_for_report(run, "rules", command);
}

json::Value package(const Args& args, const CommandRunner& run) {
  cli::Package command;
  command.crate_dir = required_path_arg(args, "crate");
  command.name = optional_string_arg(args, "name");
  command.version = optional_string_arg(args, "version");
  command.out = optional_path_arg(args, "out");
  // False unless asked for, so a call without `dry_run` is a real run.
  command.dry_run = bool_arg(args, "dry_run").value_or(false);
  command.fallback = optional_string_arg(args, "fallback");
  command.bin = string_list_arg_or_empty(args, "bin");
  command.original = optional_string_arg(args, "original");
  command.json = true;
  return run_for_report(run, "package", command);
}

}  // namespace zelvane::mcp::arms
