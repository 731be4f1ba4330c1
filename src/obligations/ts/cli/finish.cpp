// The last step over a TS/JS file: command aliases attached to their commands, the hand-read
// arguments turned into caveats, and the result handed back.
#include <algorithm>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "obligations/ts/cli/readers.h"
#include "obligations/ts/mount_helpers.h"
#include "obligations/ts/mounts/route_prefixes.h"
#include "obligations/ts/mounts/route_state.h"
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

namespace {

// The routes of the file with their full paths, the prefixes of koa routers, and the caveats of
// routes and mounts that cannot be followed.
void finish_routes(CliEvidenceVisitor& state) {
  RouteState& routes = state.routes;
  BindingCountOf count = [&state](std::string_view name) -> std::uint32_t {
    auto found = state.declared.binding_counts.find(name);
    return found == state.declared.binding_counts.end() ? 0 : found->second;
  };

  // Router prefixes: one literal `prefix()` on a koa router sets it; anything else leaves the
  // routes under it relative.
  std::vector<std::optional<std::uint64_t>> targets;
  for (const PrefixDecl& decl : routes.prefix_decls)
    targets.push_back(resolve_router(routes, count, decl.target));
  for (std::size_t i = 0; i < routes.prefix_decls.size(); ++i) {
    const PrefixDecl& decl = routes.prefix_decls[i];
    auto router = targets[i] ? routes.routers.find(*targets[i]) : routes.routers.end();
    if (router != routes.routers.end()) {
      std::size_t same = std::count(targets.begin(), targets.end(), targets[i]);
      RouterEntry& entry = router->second;
      if (same == 1 && decl.prefix && entry.kind == ServerKind::Koa && entry.is_router &&
          entry.prefix.kind == PrefixState::Kind::Unset) {
        std::string prefix = *decl.prefix;
        while (!prefix.empty() && prefix.back() == '/')
          prefix.pop_back();
        entry.prefix = {PrefixState::Kind::Literal, std::move(prefix)};
        continue;
      }
      entry.prefix = {PrefixState::Kind::Unreadable, {}};
    }
    push_caveat_at_line(state, Family::Route, decl.line, mount_prefix_caveat(decl.prefix));
  }

  // One fact per full path of every route.
  std::set<std::size_t> failed_links;
  std::vector<std::uint32_t> unknown_origin_lines, cycle_lines;
  for (const RouteDecl& route : routes.routes) {
    std::vector<RoutePath> paths;
    bool unknown_origin = false;
    if (std::optional<std::uint64_t> key = resolve_router(routes, count, route.receiver)) {
      std::set<RoutePath> out;
      std::vector<std::uint64_t> stack;
      bool cycle = false;
      collect_route_prefixes(routes, count, *key, PendingPath{route.path, {}}, stack, out,
                             failed_links, cycle);
      if (cycle) {
        out.insert({route.path, true});
        cycle_lines.push_back(route.line);
      }
      paths.assign(out.begin(), out.end());
    } else {
      paths.push_back({route.path, false});
      if (route.receiver_unknown) {
        unknown_origin = true;
        unknown_origin_lines.push_back(route.line);
      }
    }
    for (const auto& [path, relative] : paths) {
      std::vector<std::string> notes;
      if (unknown_origin) notes.push_back("receiver of unknown origin");
      if (route.handler) notes.push_back(*route.handler);
      if (relative) notes.push_back("relative to a mount prefix that was not read");
      std::optional<std::string> detail;
      for (const std::string& note : notes)
        detail = detail ? *detail + "; " + note : note;
      state.facts.push_back(
          {route.method + " " + path, std::nullopt, std::move(detail), route.line, kFactRoute});
    }
  }
  auto summary = [&](const std::vector<std::uint32_t>& lines, std::string text) {
    if (lines.empty()) return;
    push_caveat_at_line(state, Family::Route, *std::min_element(lines.begin(), lines.end()),
                        std::to_string(lines.size()) + text);
  };
  summary(unknown_origin_lines,
          " route(s) declared on an object whose origin is not known; they may not be routes");
  summary(cycle_lines,
          " route(s) sit under mounts that form a cycle or nest too deeply; listed paths under "
          "them are relative");

  // The notes of mounts that could not be followed.
  for (std::size_t i = 0; i < routes.mount_links.size(); ++i) {
    const MountLink& link = routes.mount_links[i];
    if (link.note && (failed_links.contains(i) || !mount_link_resolved(routes, count, link)))
      push_caveat_at_line(state, Family::Route, link.line, *link.note);
  }
}

}  // namespace

FactsReading finish_file_evidence(CliEvidenceVisitor&& state) {
  finish_routes(state);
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
