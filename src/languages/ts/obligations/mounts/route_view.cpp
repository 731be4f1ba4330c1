/*
 * Builds the view through which the route readers see a file already read by the command-line
 * readers. Imported packages and matching frameworks are collected once, at the time of the call,
 * while the lookups and the two writers are callables that reach into the live state whenever they
 * are used.
 */
#include "languages/ts/obligations/mounts/route_view.h"

#include "languages/ts/obligations/packages.h"

namespace zelvane::obligations::ts {

RouteFileView route_view_of(cli::CliEvidenceVisitor& state, BoundAliases bound) {
  RouteFileView view;
  view.source = state.source;
  view.line_starts = state.line_starts;
  view.bound = std::move(bound);
  // The server frameworks the file imports, in the fixed list's order.
  for (const std::string_view framework : router_frameworks()) {
    // The search stops at the first matching import, so a framework imported by several statements
    // is listed once.
    for (const cli::ImportRecord& record : state.imports) {
      if (record.package == framework) {
        view.server_frameworks.emplace_back(framework);
        break;
      }
    }
  }
  for (const cli::ImportRecord& record : state.imports) {
    // Unlike the frameworks, packages keep import order and any repeats.
    view.import_packages.push_back(record.package);
  }
  view.binding_count = [&state](std::string_view name) -> std::uint32_t {
    const auto found = state.declared.binding_counts.find(name);
    return found == state.declared.binding_counts.end() ? 0 : found->second;
  };
  // Records are searched in order, so the earliest binding of a local name wins.
  view.import_binding_of = [&state](std::string_view name) -> std::optional<ImportedName> {
    for (const cli::ImportRecord& record : state.imports) {
      for (const cli::ImportBinding& binding : record.bindings) {
        if (binding.local == name) return ImportedName{record.package, binding.imported};
      }
    }
    return std::nullopt;
  };
  view.push_route_caveat = [&state](std::uint32_t line, std::string text) {
    cli::push_caveat_at_line(state, Family::Route, line, text);
  };
  view.add_route_detector = [&state](std::string_view framework) {
    state.detectors.emplace(Family::Route, std::string(framework));
  };
  return view;
}

}  // namespace zelvane::obligations::ts
