/*
 * Reads one route-declaring call and records an item for each pairing of its methods with its full
 * paths. `declare_route` first finds the mount table keys the call belongs to, and
 * `emit_route_obligations` then reads methods and path, resolves those keys to prefixes and joins
 * them. If the methods or the path cannot be read, a caveat takes the place of the items. The
 * mounts of the objects concerned must therefore be in `context.mount_table` before a route is
 * declared.
 */
#include "languages/python/obligations/routes/route_builder.h"

#include <algorithm>
#include <cctype>
#include <utility>

#include "languages/python/obligations/ast.h"

namespace zelvane::obligations::python {
namespace {

using syntax::child_by_field;
using syntax::node_kind;
using syntax::one_of;

std::string upper(std::string text) {
  // `std::toupper` is undefined for negative values other than EOF, so bytes above 127 have to
  // pass through `unsigned char`.
  for (char& c : text)
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// Expects text already in upper case. "*" counts as a method here and is later recorded as "ANY".
bool is_http_method(const std::string& upper_text) {
  return one_of(upper_text,
                {"*", "GET", "PUT", "POST", "HEAD", "PATCH", "TRACE", "DELETE", "OPTIONS"});
}

}  // namespace

void emit_route_obligations(PyFileContext& context, TSNode call, const RouteMethods& methods,
                            std::string_view framework, const std::optional<std::string>& handler,
                            bool default_any, const std::vector<std::string>& prefix_keys) {
  CallArguments arguments = py_call_arguments(context, call);
  std::uint32_t line = syntax::node_line(call);
  // Registered before the early returns, so a call that ends in a caveat still counts as a sign of
  // the framework.
  add_detector(context, Family::Route, framework);
  // The path is the first positional argument, else the keyword `path`, else `rule`. The
  // method-first form below may still replace this choice.
  std::optional<TSNode> path_node;
  if (!arguments.positional.empty())
    path_node = arguments.positional.front();
  else if (auto path = py_keyword_argument(arguments, "path"))
    path_node = path;
  else
    path_node = py_keyword_argument(arguments, "rule");

  std::vector<std::string> names;
  switch (methods.kind) {
    case RouteMethodsKind::FromCall: {
      std::optional<std::string> first_method;
      // Recognises calls that put the method first, such as `add_route("GET", "/users", h)`. Two
      // positional arguments are required, so that a path is there to move on to; in
      // `route("/users", h)` the first one is no method and stays the path.
      if (arguments.positional.size() >= 2)
        if (auto value = py_string_value(arguments.positional[0], context.source))
          if (is_http_method(upper(*value))) first_method = upper(*value);
      if (first_method) {
        names.push_back(*first_method == "*" ? "ANY" : *first_method);
        path_node = arguments.positional[1];
      } else if (auto listed = py_keyword_argument(arguments, "methods")) {
        auto items = py_string_list_items(*listed, context.source);
        // One unreadable list gives up the whole route, since guessing GET could record a method
        // that is not served.
        if (!items) {
          push_caveat(context, "route methods are not string literals", line, Family::Route);
          return;
        }
        for (std::string& item : *items)
          names.push_back(upper(std::move(item)));
      } else {
        names.push_back(default_any ? "ANY" : "GET");
      }
      break;
    }
    case RouteMethodsKind::Websocket:
      names.push_back("WEBSOCKET");
      break;
    case RouteMethodsKind::Any:
      names.push_back("ANY");
      break;
    case RouteMethodsKind::Verb:
      names.push_back(upper(methods.name));
      break;
  }

  std::optional<std::string> path;
  if (path_node) path = py_string_value(*path_node, context.source);
  if (!path) {
    push_caveat(context, "route path is not a string literal", line, Family::Route);
    return;
  }

  std::vector<std::pair<std::string, bool>> entries;
  // Without a known route object the path is recorded as written and is not marked relative.
  if (prefix_keys.empty()) {
    entries.emplace_back(*path, false);
  } else {
    MountTable& table = context.mount_table;
    for (const std::string& key : prefix_keys) {
      std::vector<std::string> visiting;
      PrefixResolution resolution = resolve_mount_prefixes(table, key, visiting);
      // Joining follows the framework of the object behind the key, which may differ from the
      // `framework` argument. It stays empty for a key that is not in the table.
      std::string join_framework;
      if (auto object = table.objects.find(key); object != table.objects.end())
        join_framework = object->second.framework;
      for (const auto& prefix : resolution.direct)
        entries.emplace_back(join_route_prefix(join_framework, prefix, *path), false);
      for (const auto& prefix : resolution.relative)
        entries.emplace_back(join_route_prefix(join_framework, prefix, *path), true);
      // The notes are not reported here; the key is put in a set, so many routes on one object
      // mark it just once.
      if (!resolution.notes.empty()) table.mount_note_keys.insert(key);
    }
    // Several keys can lead to the same path, and `std::unique` drops adjacent duplicates only,
    // hence the sort. A path that is both direct and relative stays as two entries, because the
    // flag is part of the comparison.
    std::sort(entries.begin(), entries.end());
    entries.erase(std::unique(entries.begin(), entries.end()), entries.end());
  }

  // Two methods under two prefixes give four items, all at the line of the call.
  for (const std::string& method : names) {
    for (const auto& [full_path, relative] : entries) {
      // Copied for each item because it is moved into `push_found`, while `handler` is needed
      // again in the next round.
      std::optional<std::string> detail = handler;
      if (relative)
        detail = handler ? *handler + "; relative to a mount prefix that was not read"
                         : "relative to a mount prefix that was not read";
      push_found(context, method + " " + full_path, std::nullopt, std::move(detail), line,
                 Family::Route);
    }
  }
}

void declare_route(PyFileContext& context, TSNode call, const RouteMethods& methods,
                   std::string_view framework, const std::optional<std::string>& handler,
                   bool default_any) {
  std::vector<std::string> keys;
  // Routes lists that name the call win over its receiver. If neither is found the keys stay empty
  // and the path gets no prefix.
  if (auto listed = context.mount_table.route_list_keys.find(node_id(call));
      listed != context.mount_table.route_list_keys.end()) {
    keys = listed->second;
  } else if (auto parts = py_method_call_parts(context, call)) {
    keys = route_object_keys(context, parts->first);
  }
  emit_route_obligations(context, call, methods, framework, handler, default_any, keys);
}

// `index` counts positional arguments from zero. A positional argument there wins over the
// keywords `handler` and `endpoint`.
std::optional<std::string> route_handler_text(const PyFileContext& context, TSNode call,
                                              std::size_t index) {
  CallArguments arguments = py_call_arguments(context, call);
  std::optional<TSNode> node;
  if (arguments.positional.size() > index)
    node = arguments.positional[index];
  else if (auto handler = py_keyword_argument(arguments, "handler"))
    node = handler;
  else
    node = py_keyword_argument(arguments, "endpoint");
  if (!node) return std::nullopt;
  return handler_text(context, *node);
}

std::string handler_text(const PyFileContext& context, TSNode node) {
  return "handler " + py_short_quote(text_of(context, node));
}

// The order of the names decides when several are imported: a file with both flask and fastapi
// gets "fastapi". With none of them imported, a route that takes its methods from the call is
// assumed to be "flask", and the other kinds "fastapi".
std::string default_route_framework(const PyFileContext& context, const RouteMethods& methods) {
  for (std::string_view name : {"fastapi", "flask", "quart", "starlette", "aiohttp"})
    if (imports_module(context, name)) return std::string(name);
  return methods.kind == RouteMethodsKind::FromCall ? "flask" : "fastapi";
}

}  // namespace zelvane::obligations::python
