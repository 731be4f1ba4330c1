// The last step over a TS/JS file: command aliases attached to their commands, the hand-read
// arguments turned into caveats, and the result handed back.
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "obligations/ts/cli/readers.h"
#include "obligations/ts/packages.h"
#include "obligations/ts/visitor_support.h"

namespace zelvane::obligations::ts::cli {

void report_undetected_package(CliEvidenceVisitor& state, std::string_view package,
                               std::uint32_t line) {
  if (package == "yargs" || package == "commander" || package == "@commander-js/extra-typings") {
    add_parser_detectors(state, package == "yargs" ? "yargs" : "commander");
    return;
  }
  bool env = is_env_config_package(package);
  bool server = !env && is_server_without_detector(package);
  if (!env && !server) return;
  if (!state.undetected_reported.insert(std::string(package)).second) return;
  if (env)
    push_caveat_at_line(
        state, Family::Env, line,
        "environment is read through " + std::string(package) + ", which has no detector");
  else
    push_caveat_at_line(
        state, Family::Route, line,
        "routes are declared by " + std::string(package) + ", which has no detector");
}

FactsReading finish_file_evidence(CliEvidenceVisitor&& state) {
  for (const auto& [command, aliases, line] : state.command_aliases) {
    Fact* found = nullptr;
    for (auto fact = state.facts.rbegin(); fact != state.facts.rend(); ++fact) {
      if (fact->kind != kFactCommand) continue;
      if (fact->name == command ||
          (fact->name.size() > command.size() && fact->name.ends_with(command) &&
           fact->name[fact->name.size() - command.size() - 1] == ' ')) {
        found = &*fact;
        break;
      }
    }
    if (!found) {
      push_caveat_at_line(state, Family::Command, line,
                          "command alias belongs to a command declared elsewhere");
      continue;
    }
    for (const std::string& alias : aliases) {
      std::string piece = "alias " + alias;
      found->detail = found->detail ? *found->detail + "; " + piece : piece;
    }
  }
  std::set<std::string> parsers_reported;
  for (const auto& [package, line] : undetected_arg_parsers(state.imports, parsers_reported))
    push_flag_and_command_caveat(state, line,
                                 "arguments are parsed by " + package + ", which has no detector");
  for (const auto& [line, text] : state.argument_notes)
    push_flag_and_command_caveat(state, line, text);

  // The imports: packages no reader knows are listed; known packages loaded only for their
  // effect, without a detector, get their caveat.
  std::set<std::string> listed;
  std::vector<std::pair<std::string, std::uint32_t>> undetected;
  for (const ModuleRef& ref : state.module_refs) {
    const std::string& package = ref.package;
    if (package.empty() || package.starts_with('#') || package.starts_with('.') ||
        package.starts_with('/') || ref.builtin_prefix || is_node_builtin(package))
      continue;
    if (is_known_package(package)) {
      if (ref.unbound && package_without_detector(package))
        undetected.emplace_back(package, ref.line);
      continue;
    }
    if (declares_no_routes(package) || !listed.insert(package).second) continue;
    state.unknown_imports.push_back({package, ref.line});
  }
  for (const auto& [package, line] : undetected)
    if (!state.undetected_reported.contains(package))
      report_undetected_package(state, package, line);

  FactsReading reading;
  reading.facts = std::move(state.facts);
  reading.notes = std::move(state.caveats);
  reading.packages = std::move(state.unknown_imports);
  reading.detectors = std::move(state.detectors);
  return reading;
}

}  // namespace zelvane::obligations::ts::cli
