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

// The module of the application a mounted object is loaded from: a name bound once to a default
// or whole-module import of a relative specifier, or an inline `require("./x")`.
std::optional<std::string> mounted_module(const CliEvidenceVisitor& state,
                                          const BindingCountOf& count, const ObjectRef& child) {
  auto local = [](const std::string& specifier) {
    return (specifier.starts_with("./") || specifier.starts_with("../")) &&
           !framework_of_local_module(specifier);
  };
  if (const ObjectName* name = std::get_if<ObjectName>(&child)) {
    if (count(name->name) >= 2) return std::nullopt;
    for (const ImportRecord& record : state.imports)
      for (const ImportBinding& binding : record.bindings)
        if (binding.local == name->name) {
          if (!local(record.specifier) || (binding.imported && *binding.imported != "default"))
            return std::nullopt;
          return record.specifier;
        }
    return std::nullopt;
  }
  const ObjectSpan* span = std::get_if<ObjectSpan>(&child);
  if (!span || ts_node_is_null(state.program)) return std::nullopt;
  auto start = static_cast<std::uint32_t>(span->key >> 32);
  auto end = static_cast<std::uint32_t>(span->key & 0xFFFFFFFFu);
  TSNode node = ts_node_descendant_for_byte_range(state.program, start, end);
  std::optional<TsCall> call = ts_call(node);
  if (!call || call->is_new || call->arguments.size() != 1 ||
      ts_unwrapped_reference_name(call->callee, call->node, state.source) != "require")
    return std::nullopt;
  std::optional<std::string> specifier = string_literal_value(state, call->arguments[0]);
  if (!specifier || !local(*specifier)) return std::nullopt;
  return specifier;
}

// The router or application the file exports, when it is mounted nowhere in the file: its routes
// lie under wherever another file mounts it.
std::optional<std::uint64_t> exported_router(const CliEvidenceVisitor& state,
                                             const BindingCountOf& count) {
  const RouteState& routes = state.routes;
  std::optional<std::uint64_t> exported;
  for (const ObjectRef& ref : state.module_exports)
    exported = resolve_router(routes, count, ref);
  if (!exported) return std::nullopt;
  if (!routes.routers.contains(*exported)) return std::nullopt;
  for (const MountLink& link : routes.mount_links)
    for (const ObjectRef& child : link.children)
      if (resolve_router(routes, count, child) == exported) return std::nullopt;
  return exported;
}

// The modules of the application this file mounts as routers, with the paths they are mounted
// at, for the scan to join with the routes those modules export.
void note_module_mounts(CliEvidenceVisitor& state, const BindingCountOf& count,
                        std::optional<std::uint64_t> exported, std::vector<ModuleMount>& out) {
  const RouteState& routes = state.routes;
  for (const MountLink& link : routes.mount_links) {
    std::optional<std::uint64_t> parent = resolve_router(routes, count, link.parent);
    if (!parent || !link.prefixes) continue;
    std::vector<std::string> specifiers;
    bool all_modules = true;
    for (const ObjectRef& child : link.children) {
      if (std::holds_alternative<NotAnObject>(child)) continue;
      std::optional<std::string> specifier;
      if (!resolve_router(routes, count, child)) specifier = mounted_module(state, count, child);
      if (specifier)
        specifiers.push_back(std::move(*specifier));
      else
        all_modules = false;
    }
    if (specifiers.empty()) continue;
    // The paths of the mount point, found as if each prefix were a route on the parent.
    std::vector<std::string> prefixes;
    bool absolute = true;
    bool readable = true;
    for (const std::string& prefix : *link.prefixes) {
      std::set<RoutePath> paths;
      std::vector<std::uint64_t> stack;
      std::set<std::size_t> failed;
      bool cycle = false;
      collect_route_prefixes(routes, count, *parent, PendingPath{prefix, {}}, stack, paths, failed,
                             cycle);
      readable = readable && !cycle && failed.empty();
      for (const auto& [path, relative] : paths) {
        absolute = absolute && !relative;
        prefixes.push_back(path);
      }
    }
    // A mount point relative to something other than this file's own exported router cannot
    // be placed.
    bool relative = !absolute;
    if (!readable || (relative && parent != exported) || prefixes.empty()) continue;
    auto kind = routes.routers.find(*parent);
    for (std::string& specifier : specifiers)
      out.push_back({std::move(specifier), prefixes, relative,
                     static_cast<std::uint8_t>(kind->second.kind), link.line,
                     all_modules ? link.note : std::nullopt});
  }
}

// What the file offers other files' routes: the modules it mounts and the routes of the router
// it exports.
struct ModuleRoutes {
  std::vector<ModuleMount> mounts;
  bool exports_router = false;
  std::vector<ExportedRoute> routes;
};

// The routes of the file with their full paths, the prefixes of koa routers, and the caveats of
// routes and mounts that cannot be followed.
ModuleRoutes finish_routes(CliEvidenceVisitor& state) {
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

  ModuleRoutes modules;
  std::optional<std::uint64_t> exported = exported_router(state, count);
  modules.exports_router = exported.has_value();
  note_module_mounts(state, count, exported, modules.mounts);

  // One fact per full path of every route.
  std::set<std::size_t> failed_links;
  std::vector<std::uint32_t> unknown_origin_lines, cycle_lines;
  for (const RouteDecl& route : routes.routes) {
    std::vector<RoutePath> paths;
    bool unknown_origin = false;
    std::optional<std::uint64_t> key = resolve_router(routes, count, route.receiver);
    if (key) {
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
      if (key && key == exported)
        modules.routes.push_back({route.method + " " + path, route.method, path, route.line});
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
  return modules;
}

}  // namespace

FactsReading finish_file_evidence(CliEvidenceVisitor&& state) {
  ModuleRoutes modules = finish_routes(state);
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
  reading.module_mounts = std::move(modules.mounts);
  reading.exports_router = modules.exports_router;
  reading.exported_routes = std::move(modules.routes);
  return reading;
}

}  // namespace zelvane::obligations::ts::cli
