// The last step over a TS/JS file: command aliases attached to their commands, the hand-read
// arguments turned into caveats, and the result handed back.
#include <algorithm>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "languages/ts/obligations/cli/readers.h"
#include "languages/ts/obligations/mount_helpers.h"
#include "languages/ts/obligations/mounts/route_prefixes.h"
#include "languages/ts/obligations/mounts/route_state.h"
#include "languages/ts/obligations/packages.h"
#include "languages/ts/obligations/visitor_support.h"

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

// A module of the application a mounted object comes from, and the name it has there (none:
// the module's whole export; ending in `kCalledExport`: what that function returns).
struct MountedModule {
  std::string specifier;
  std::optional<std::string> name;
};

bool is_local_module(const std::string& specifier) {
  return (specifier.starts_with("./") || specifier.starts_with("../")) &&
         !framework_of_local_module(specifier);
}

// The initial value of the one declaration of `name` in the file, searched below `node`.
std::optional<TSNode> declared_value(const CliEvidenceVisitor& state, TSNode node,
                                     std::string_view name, std::uint32_t depth) {
  if (depth > 256) return std::nullopt;
  for (TSNode child : syntax::node_children(node)) {
    if (syntax::node_kind(child) == "variable_declarator") {
      TSNode id = ts_node_child_by_field_name(child, "name", 4);
      if (!ts_node_is_null(id) && syntax::node_kind(id) == "identifier" &&
          syntax::node_text(id, state.source) == name) {
        TSNode value = ts_node_child_by_field_name(child, "value", 5);
        if (ts_node_is_null(value)) return std::nullopt;
        return value;
      }
    }
    if (std::optional<TSNode> found = declared_value(state, child, name, depth + 1)) return found;
  }
  return std::nullopt;
}

bool is_function_kind(std::string_view kind) {
  return syntax::one_of(
      kind, {"arrow_function", "function_expression", "function", "function_declaration",
             "generator_function", "generator_function_declaration", "method_definition"});
}

// Whether the name `name` appears in the subtree of `node` (a parameter list or a pattern);
// true past 64 levels, where it is not looked for.
bool binds_name(const CliEvidenceVisitor& state, TSNode node, std::string_view name,
                std::uint32_t depth) {
  if (ts_node_is_null(node)) return false;
  if (depth > 64) return true;
  const std::string_view kind = syntax::node_kind(node);
  if ((kind == "identifier" || kind == "shorthand_property_identifier_pattern") &&
      syntax::node_text(node, state.source) == name)
    return true;
  for (TSNode child : syntax::node_children(node))
    if (binds_name(state, child, name, depth + 1)) return true;
  return false;
}

// Whether a `var` below `node` declares `name`: such a name belongs to its whole function.
bool declares_var(const CliEvidenceVisitor& state, TSNode node, std::string_view name,
                  std::uint32_t depth) {
  if (depth > 256) return true;
  for (TSNode child : syntax::node_children(node)) {
    if (syntax::node_kind(child) == "variable_declaration") {
      for (TSNode declarator : syntax::node_children(child)) {
        if (syntax::node_kind(declarator) != "variable_declarator") continue;
        if (binds_name(state, ts_node_child_by_field_name(declarator, "name", 4), name, 0))
          return true;
      }
    }
    if (declares_var(state, child, name, depth + 1)) return true;
  }
  return false;
}

// The initial value of the declaration of `name` that the reference `reference` sees, for a
// name the file binds more than once (`const app` in one function, `let app` in another): the
// one `const` or `let` of it among the statements of the innermost block around the reference
// that declares it. None when the file declares the name with `var` anywhere, when a function,
// loop or `catch` in between binds it, when that block binds it twice or without a value, or
// when no block around it declares it.
std::optional<TSNode> scoped_declared_value(const CliEvidenceVisitor& state, TSNode reference,
                                            std::string_view name) {
  if (ts_node_is_null(state.program) || declares_var(state, state.program, name, 0))
    return std::nullopt;
  std::uint32_t depth = 0;
  for (TSNode node = ts_node_parent(reference); !ts_node_is_null(node) && depth <= 256;
       node = ts_node_parent(node), ++depth) {
    const std::string_view kind = syntax::node_kind(node);
    if (is_function_kind(kind) ||
        syntax::one_of(kind, {"for_in_statement", "for_statement", "catch_clause"})) {
      for (std::string_view field : {"parameters", "parameter", "left", "initializer"})
        if (binds_name(state,
                       ts_node_child_by_field_name(node, field.data(),
                                                   static_cast<std::uint32_t>(field.size())),
                       name, 0))
          return std::nullopt;
      continue;
    }
    if (kind != "statement_block" && kind != "program") continue;
    std::uint32_t bindings = 0;
    std::optional<TSNode> value;
    for (TSNode statement : syntax::node_children(node)) {
      const std::string_view statement_kind = syntax::node_kind(statement);
      if (statement_kind == "lexical_declaration") {
        for (TSNode declarator : syntax::node_children(statement)) {
          if (syntax::node_kind(declarator) != "variable_declarator") continue;
          TSNode id = ts_node_child_by_field_name(declarator, "name", 4);
          if (!binds_name(state, id, name, 0)) continue;
          // A destructuring pattern gives no value to follow.
          if (syntax::node_kind(id) != "identifier") return std::nullopt;
          ++bindings;
          TSNode init = ts_node_child_by_field_name(declarator, "value", 5);
          value = ts_node_is_null(init) ? std::nullopt : std::optional<TSNode>(init);
        }
      } else if (statement_kind == "function_declaration" ||
                 statement_kind == "class_declaration") {
        TSNode id = ts_node_child_by_field_name(statement, "name", 4);
        if (!ts_node_is_null(id) && syntax::node_text(id, state.source) == name) ++bindings;
      }
    }
    if (bindings == 0) continue;
    if (bindings > 1) return std::nullopt;
    return value;
  }
  return std::nullopt;
}

// The module an expression takes its object from: a name imported from a relative module
// (`import users from "./users"`, `import { users } from "./users"`), `require("./x")`, a
// property of such a module (`server.router`), a call of any of these (`router(db)`), or a
// name declared once with one of these as its value (or, for a name the file binds again
// elsewhere, so declared in the block the reference sits in).
std::optional<MountedModule> module_of(const CliEvidenceVisitor& state, const BindingCountOf& count,
                                       TSNode node, std::uint32_t depth) {
  if (depth > 8) return std::nullopt;
  node = ts_unwrap_expression(node);
  std::string_view kind = syntax::node_kind(node);
  if (kind == "identifier") {
    const std::string name(syntax::node_text(node, state.source));
    if (count(name) >= 2) {
      std::optional<TSNode> value = scoped_declared_value(state, node, name);
      if (!value) return std::nullopt;
      return module_of(state, count, *value, depth + 1);
    }
    for (const ImportRecord& record : state.imports)
      for (const ImportBinding& binding : record.bindings)
        if (binding.local == name) {
          if (!is_local_module(record.specifier)) return std::nullopt;
          if (binding.imported && *binding.imported != "default")
            return MountedModule{record.specifier, *binding.imported};
          return MountedModule{record.specifier, std::nullopt};
        }
    if (ts_node_is_null(state.program)) return std::nullopt;
    std::optional<TSNode> value = declared_value(state, state.program, name, 0);
    if (!value) return std::nullopt;
    return module_of(state, count, *value, depth + 1);
  }
  if (std::optional<TsCall> call = ts_call(node); call && !call->is_new && !call->tagged) {
    if (syntax::node_kind(call->callee) == "identifier" &&
        syntax::node_text(call->callee, state.source) == "require") {
      if (call->arguments.size() != 1) return std::nullopt;
      std::optional<std::string> specifier = string_literal_value(state, call->arguments[0]);
      if (!specifier || !is_local_module(*specifier)) return std::nullopt;
      return MountedModule{std::move(*specifier), std::nullopt};
    }
    std::optional<MountedModule> callee = module_of(state, count, call->callee, depth + 1);
    if (!callee || (callee->name && callee->name->ends_with(kCalledExport))) return std::nullopt;
    callee->name = callee->name.value_or("") + std::string(kCalledExport);
    return callee;
  }
  if (std::optional<TsMember> member = ts_member(node);
      member && member->kind == TsKind::StaticMemberExpression) {
    std::optional<MountedModule> object = module_of(state, count, member->object, depth + 1);
    if (!object || object->name) return std::nullopt;
    object->name = std::string(syntax::node_text(member->property, state.source));
    return object;
  }
  return std::nullopt;
}

std::optional<MountedModule> mounted_module(const CliEvidenceVisitor& state,
                                            const BindingCountOf& count, const ObjectRef& child,
                                            std::optional<std::uint64_t> written) {
  if (ts_node_is_null(state.program)) return std::nullopt;
  TSNode node{};
  if (written && std::holds_alternative<UnknownObject>(child)) {
    node =
        ts_node_descendant_for_byte_range(state.program, static_cast<std::uint32_t>(*written >> 32),
                                          static_cast<std::uint32_t>(*written & 0xFFFFFFFFu));
  } else if (const ObjectName* name = std::get_if<ObjectName>(&child)) {
    node = ts_node_descendant_for_byte_range(
        state.program, name->position,
        name->position + static_cast<std::uint32_t>(name->name.size()));
    if (ts_node_is_null(node) || syntax::node_kind(node) != "identifier" ||
        syntax::node_text(node, state.source) != name->name)
      return std::nullopt;
  } else if (const ObjectSpan* span = std::get_if<ObjectSpan>(&child)) {
    auto start = static_cast<std::uint32_t>(span->key >> 32);
    auto end = static_cast<std::uint32_t>(span->key & 0xFFFFFFFFu);
    node = ts_node_descendant_for_byte_range(state.program, start, end);
  } else {
    return std::nullopt;
  }
  if (ts_node_is_null(node)) return std::nullopt;
  return module_of(state, count, node, 0);
}

// The router or application the file exports, when it is mounted nowhere in the file: its routes
// lie under wherever another file mounts it. Exported as a whole, else as the one such router a
// name or a function of the file gives.
struct ExportedRouter {
  std::uint64_t key = 0;
  std::optional<std::string> name;
};

std::optional<ExportedRouter> exported_router(const CliEvidenceVisitor& state,
                                              const BindingCountOf& count) {
  const RouteState& routes = state.routes;
  auto unmounted = [&](std::optional<std::uint64_t> key) {
    if (!key || !routes.routers.contains(*key)) return false;
    for (const MountLink& link : routes.mount_links)
      for (const ObjectRef& child : link.children)
        if (resolve_router(routes, count, child) == key) return false;
    return true;
  };
  std::optional<std::uint64_t> whole;
  for (const ObjectRef& ref : state.module_exports)
    whole = resolve_router(routes, count, ref);
  if (whole) {
    if (!unmounted(whole)) return std::nullopt;
    return ExportedRouter{*whole, std::nullopt};
  }
  std::optional<ExportedRouter> found;
  for (const CliEvidenceVisitor::NamedExport& named : state.named_exports) {
    std::optional<std::uint64_t> key = resolve_router(routes, count, named.ref);
    if (!unmounted(key)) continue;
    std::optional<std::string> name = named.name;
    if (named.returned) name = name.value_or("") + std::string(kCalledExport);
    if (found) return std::nullopt;
    found = ExportedRouter{*key, std::move(name)};
  }
  return found;
}

// The modules of the application this file mounts as routers, with the paths they are mounted
// at, for the scan to join with the routes those modules export.
void note_module_mounts(CliEvidenceVisitor& state, const BindingCountOf& count,
                        std::optional<std::uint64_t> exported, std::vector<ModuleMount>& out) {
  const RouteState& routes = state.routes;
  for (const MountLink& link : routes.mount_links) {
    if (!link.prefixes) continue;
    std::optional<std::uint64_t> parent = resolve_router(routes, count, link.parent);
    // An application another module builds (`const app = server.create()`): the join checks
    // that it is one.
    std::optional<MountedModule> parent_module;
    if (!parent) parent_module = mounted_module(state, count, link.parent, std::nullopt);
    if (!parent && !parent_module) continue;
    std::vector<MountedModule> specifiers;
    bool all_modules = true;
    for (std::size_t i = 0; i < link.children.size(); ++i) {
      const ObjectRef& child = link.children[i];
      if (std::holds_alternative<NotAnObject>(child)) continue;
      std::optional<MountedModule> specifier;
      if (!resolve_router(routes, count, child))
        specifier = mounted_module(
            state, count, child,
            i < link.child_spans.size() ? std::optional(link.child_spans[i]) : std::nullopt);
      if (specifier)
        specifiers.push_back(std::move(*specifier));
      else
        all_modules = false;
    }
    if (specifiers.empty()) continue;
    if (parent_module) {
      std::vector<std::string> prefixes;
      for (const std::string& prefix : *link.prefixes)
        prefixes.push_back(mounted_full_path(PendingPath{prefix, {}}));
      for (MountedModule& mounted : specifiers) {
        ModuleMount mount{std::move(mounted.specifier),
                          prefixes,
                          false,
                          0,
                          link.line,
                          all_modules ? link.note : std::nullopt,
                          std::move(mounted.name)};
        mount.parent_specifier = parent_module->specifier;
        mount.parent_name = parent_module->name;
        out.push_back(std::move(mount));
      }
      continue;
    }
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
    for (MountedModule& mounted : specifiers)
      out.push_back({std::move(mounted.specifier), prefixes, relative,
                     static_cast<std::uint8_t>(kind->second.kind), link.line,
                     all_modules ? link.note : std::nullopt, std::move(mounted.name)});
  }
}

// What the file offers other files' routes: the modules it mounts and the routes of the router
// it exports.
struct ModuleRoutes {
  std::vector<ModuleMount> mounts;
  bool exports_router = false;
  std::vector<ExportedRoute> routes;
  std::optional<std::string> export_name;
  bool exports_application = false;
  std::uint8_t export_style = 0;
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
  std::optional<ExportedRouter> exported_one = exported_router(state, count);
  std::optional<std::uint64_t> exported;
  if (exported_one) {
    exported = exported_one->key;
    modules.export_name = exported_one->name;
  }
  modules.exports_router = exported.has_value();
  if (exported) {
    const RouterEntry& entry = routes.routers.at(*exported);
    modules.exports_application = !entry.is_router;
    modules.export_style = static_cast<std::uint8_t>(entry.kind);
  }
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
  reading.export_name = std::move(modules.export_name);
  reading.exports_application = modules.exports_application;
  reading.export_style = modules.export_style;
  reading.reexports = std::move(state.reexports);
  return reading;
}

}  // namespace zelvane::obligations::ts::cli
