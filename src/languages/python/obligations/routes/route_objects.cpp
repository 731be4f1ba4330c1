#include "languages/python/obligations/routes/route_objects.h"

#include <algorithm>
#include <unordered_map>

#include "languages/python/obligations/ast.h"
#include "languages/python/obligations/routes/routes.h"

namespace zelvane::obligations::python {
namespace {

using syntax::child_by_field;
using syntax::node_kind;
using syntax::one_of;

constexpr std::string_view kRelative = "listed paths under it are relative";
constexpr std::size_t kMaxRouteListElements = 20000;

std::string id_key(TSNode node) {
  return "#" + std::to_string(node_id(node));
}

std::string short_text(const PyFileContext& context, TSNode node) {
  return py_short_quote(text_of(context, node));
}

bool imports_any_framework(const PyFileContext& context) {
  for (std::string_view name : {"flask", "quart", "fastapi", "starlette", "aiohttp"})
    if (imports_module(context, name)) return true;
  return false;
}

// One module-level assignment to a name: its value and whether it is a plain `=`.
struct ModuleAssignment {
  TSNode value;
  bool plain = false;
};

// The module-level assignments of the file by target name, in source order: one pass over the
// top-level statements serves every name of a routes list.
using ModuleAssignments = std::unordered_map<std::string, std::vector<ModuleAssignment>>;

ModuleAssignments module_assignments(const PyFileContext& context) {
  ModuleAssignments found;
  for (TSNode statement : syntax::node_children(context.root)) {
    if (node_kind(statement) != "expression_statement") continue;
    for (TSNode child : syntax::node_children(statement)) {
      if (!one_of(node_kind(child), {"assignment", "augmented_assignment"})) continue;
      auto left = py_child(child, PyField::Left);
      auto right = py_child(child, PyField::Right);
      if (left && right && node_kind(*left) == "identifier")
        found[std::string(text_of(context, *left))].push_back(
            {*right, node_kind(child) == "assignment"});
      break;
    }
  }
  return found;
}

const std::vector<ModuleAssignment>& assignments_of(const ModuleAssignments& assignments,
                                                    std::string_view name) {
  static const std::vector<ModuleAssignment> none;
  auto found = assignments.find(std::string(name));
  return found == assignments.end() ? none : found->second;
}

// A prefix placeholder of a note: `keyword "literal"` or `keyword=source`.
std::string prefix_form(const std::string& keyword, PrefixKind kind, const std::string& text) {
  if (kind == PrefixKind::Literal) return keyword + " \"" + text + "\"";
  return keyword + "=" + text;
}

void note(PyFileContext& context, std::uint32_t line, std::string text) {
  context.mount_table.notes.push_back({line, std::move(text)});
}

// The route a Flask or Quart application adds for its static folder unless it is given
// `static_folder=None`: `{static_url_path}/<path:filename>`, where the URL path is by default
// the folder's last name under the root. Flask adds it whether the folder exists or not; the
// scan keeps it where the folder is there.
void flask_static_route(PyFileContext& context, TSNode call) {
  const std::uint32_t line = syntax::node_line(call);
  CallArguments arguments = py_call_arguments(context, call);
  std::optional<TSNode> folder = py_call_argument(arguments, 2, "static_folder");
  if (folder && node_kind(*folder) == "none") return;
  auto [url_kind, url_path] =
      py_prefix_value(context, py_call_argument(arguments, 1, "static_url_path"));
  std::string served = "static";
  if (folder) {
    auto [kind, text] = py_prefix_value(context, folder);
    served = kind == PrefixKind::Literal ? text : std::string();
  }
  if (url_kind == PrefixKind::Absent) {
    auto [folder_kind, folder_text] =
        folder ? py_prefix_value(context, folder)
               : std::pair<PrefixKind, std::string>{PrefixKind::Literal, "static"};
    if (folder_kind != PrefixKind::Literal) {
      push_caveat(context,
                  "the static files' route is served under the last name of static_folder=" +
                      folder_text + ", which is not read",
                  line, Family::Route);
      return;
    }
    while (!folder_text.empty() && (folder_text.back() == '/' || folder_text.back() == '\\'))
      folder_text.pop_back();
    const std::size_t slash = folder_text.rfind('/');
    url_path = "/" + (slash == std::string::npos ? folder_text : folder_text.substr(slash + 1));
  } else if (url_kind == PrefixKind::NotLiteral) {
    push_caveat(context,
                "the static files' route is served under static_url_path=" + url_path +
                    ", which is not read",
                line, Family::Route);
    return;
  }
  while (!url_path.empty() && url_path.back() == '/')
    url_path.pop_back();
  add_detector(context, Family::Route, "flask");
  if (!served.empty()) context.found.static_routes.emplace_back(line, std::move(served));
  push_found(context, "GET " + url_path + "/<path:filename>", std::nullopt,
             "the application's static files", line, Family::Route);
}

void read_constructor(PyFileContext& context, TSNode call,
                      const std::unordered_map<NodeId, std::string>& assigned_keys,
                      const std::unordered_map<std::string, std::uint64_t>& assignment_counts) {
  MountTable& table = context.mount_table;
  std::uint32_t line = syntax::node_line(call);
  auto constructor = py_web_constructor(context, call);
  if (!constructor) {
    if (!is_mount_call(context, call)) return;
    CallArguments arguments = py_call_arguments(context, call);
    auto path = py_call_argument(arguments, 0, "path");
    std::string key = id_key(call);
    table.objects[key] = MountedObject{
        .prefix_kind = PrefixKind::Absent,
        .display = "Mount(" + (path ? short_text(context, *path) : std::string()) + ")",
        .framework = "starlette",
        .line = line,
        .must_be_mounted = true};
    table.call_object_keys[node_id(call)] = key;
    return;
  }
  const auto& [framework, class_name] = *constructor;
  if (framework == "flask" && class_name != "Blueprint") flask_static_route(context, call);
  RouterParams params = router_constructor_params(framework, class_name);
  std::pair<PrefixKind, std::string> prefix{PrefixKind::Absent, ""};
  if (params.prefix_keyword) {
    CallArguments arguments = py_call_arguments(context, call);
    std::optional<TSNode> argument =
        params.prefix_position
            ? py_call_argument(arguments, *params.prefix_position, *params.prefix_keyword)
            : py_keyword_argument(arguments, *params.prefix_keyword);
    prefix = py_prefix_value(context, argument);
  }
  std::string key;
  std::string display;
  if (auto assigned = assigned_keys.find(node_id(call)); assigned != assigned_keys.end()) {
    key = assigned->second;
    display = key.substr(0, key.find('@'));
  } else {
    key = id_key(call);
    display = class_name + "(...)";
  }
  std::uint64_t assignments = 1;
  if (auto count = assignment_counts.find(key); count != assignment_counts.end())
    assignments = count->second;
  std::uint64_t constructions = 1;
  if (auto old = table.objects.find(key); old != table.objects.end())
    constructions = old->second.constructions + 1;
  table.call_object_keys[node_id(call)] = key;
  table.objects[key] = MountedObject{.prefix_keyword = params.prefix_keyword.value_or(""),
                                     .prefix_kind = prefix.first,
                                     .prefix_text = std::move(prefix.second),
                                     .display = std::move(display),
                                     .framework = framework,
                                     .assignments = assignments,
                                     .constructions = constructions,
                                     .line = line,
                                     .must_be_mounted = params.must_be_mounted};
}

void read_constructor_routes(PyFileContext& context, TSNode call, const std::string& key) {
  std::uint32_t line = syntax::node_line(call);
  CallArguments arguments = py_call_arguments(context, call);
  if (is_mount_call(context, call)) {
    std::optional<TSNode> routes = arguments.positional.size() >= 3
                                       ? std::optional<TSNode>(arguments.positional[2])
                                       : py_keyword_argument(arguments, "routes");
    if (routes) read_routes_argument(context, *routes, key, true);
    std::optional<TSNode> app = arguments.positional.size() >= 2
                                    ? std::optional<TSNode>(arguments.positional[1])
                                    : py_keyword_argument(arguments, "app");
    if (!app) return;
    if (auto app_key = route_object_key(context, *app)) {
      add_mount(context.mount_table, *app_key,
                Mount{.parent = key, .line = line, .style = MountStyle::Inherit});
    } else {
      std::string display;
      if (auto entry = context.mount_table.objects.find(key);
          entry != context.mount_table.objects.end())
        display = entry->second.display;
      note(context, line,
           "routes of " + short_text(context, *app) +
               ", which are not read here, are mounted under a prefix (" + display + "); " +
               std::string(kRelative));
    }
    return;
  }
  auto constructor = py_web_constructor(context, call);
  if (!constructor) return;
  RouterParams params = router_constructor_params(constructor->first, constructor->second);
  if (!params.routes_keyword) return;
  std::optional<TSNode> routes =
      params.routes_position
          ? py_call_argument(arguments, *params.routes_position, *params.routes_keyword)
          : py_keyword_argument(arguments, *params.routes_keyword);
  if (!routes) return;
  if (constructor->second == "APIRouter") {
    // fastapi's router copies the listed routes without its prefix: they belong to a placeholder.
    std::string owner =
        define_mount_object(context.mount_table, constructor->second + "(routes=...)", line);
    read_routes_argument(context, *routes, owner, false);
  } else {
    read_routes_argument(context, *routes, key, false);
  }
}

struct MountingMethod {
  std::string_view method;
  std::string_view framework;
  bool unknown_receiver_ok;
  std::size_t object_position;
  std::string_view object_keyword;
  std::optional<std::size_t> prefix_position;
  std::string_view prefix_keyword;
  MountStyle style;
};

constexpr MountingMethod kMountingMethods[] = {
    {"register_blueprint", "flask", true, 0, "blueprint", std::nullopt, "url_prefix",
     MountStyle::Blueprint},
    {"include_router", "fastapi", true, 0, "router", std::nullopt, "prefix", MountStyle::Router},
    {"mount", "", false, 1, "app", 0, "path", MountStyle::Starlette},
    {"add_subapp", "aiohttp", true, 1, "subapp", 0, "prefix", MountStyle::Subapp},
};

bool mounting_receiver_ok(const PyFileContext& context, const MountingMethod& method,
                          const std::optional<std::string>& framework) {
  if (method.method == "mount") return framework == "fastapi" || framework == "starlette";
  if (framework) return *framework == method.framework;
  if (!method.unknown_receiver_ok) return false;
  if (method.framework == "flask")
    return imports_module(context, "flask") || imports_module(context, "quart");
  return imports_module(context, method.framework);
}

void read_mounting_call(PyFileContext& context, TSNode call) {
  auto parts = py_method_call_parts(context, call);
  if (!parts) return;
  const auto& [receiver, method_name] = *parts;
  MountTable& table = context.mount_table;
  std::uint32_t line = syntax::node_line(call);
  auto receiver_key = route_object_key(context, receiver);
  std::optional<std::string> framework;
  if (receiver_key)
    if (auto entry = table.objects.find(*receiver_key); entry != table.objects.end())
      framework = entry->second.framework;

  if (method_name == "add_routes") {
    if (!(framework == "aiohttp" || (!framework && imports_module(context, "aiohttp")))) return;
    CallArguments arguments = py_call_arguments(context, call);
    auto routes = py_call_argument(arguments, 0, "routes");
    if (!routes) return;
    std::string owner = mount_object_name(context, receiver_key, receiver, line);
    if (auto routes_key = route_object_key(context, *routes))
      add_mount(table, *routes_key,
                Mount{.parent = owner, .line = line, .style = MountStyle::Inherit});
    else
      read_routes_argument(context, *routes, owner, false);
    return;
  }

  for (const MountingMethod& method : kMountingMethods) {
    if (method.method != method_name) continue;
    if (!mounting_receiver_ok(context, method, framework)) return;
    CallArguments arguments = py_call_arguments(context, call);
    auto mounted = py_call_argument(arguments, method.object_position, method.object_keyword);
    if (!mounted) return;
    std::optional<TSNode> prefix_node =
        method.prefix_position
            ? py_call_argument(arguments, *method.prefix_position, method.prefix_keyword)
            : py_keyword_argument(arguments, method.prefix_keyword);
    auto [kind, text] = py_prefix_value(context, prefix_node);
    if (auto mounted_key = route_object_key(context, *mounted)) {
      std::string parent = mount_object_name(context, receiver_key, receiver, line);
      add_mount(
          table, *mounted_key,
          Mount{.prefix_keyword =
                    kind == PrefixKind::Absent ? std::string() : std::string(method.prefix_keyword),
                .prefix_kind = kind,
                .prefix_text = text,
                .parent = std::move(parent),
                .line = line,
                .style = method.style});
    } else if (kind == PrefixKind::Absent && method.style == MountStyle::Blueprint) {
      // A blueprint of another module registered as it is: kept, so that the scan can serve
      // the routes its own module lists at their paths.
      std::string parent = mount_object_name(context, receiver_key, receiver, line);
      add_mount(table, define_mount_object(table, short_text(context, *mounted), line),
                Mount{.parent = std::move(parent), .line = line, .style = method.style});
    } else if (kind == PrefixKind::NotLiteral || (kind == PrefixKind::Literal && !text.empty())) {
      // A blueprint of another module registered under a literal prefix of its own: kept too,
      // so that the scan can serve its module's routes under that prefix.
      if (kind == PrefixKind::Literal && method.style == MountStyle::Blueprint)
        add_mount(table, define_mount_object(table, short_text(context, *mounted), line),
                  Mount{.prefix_keyword = std::string(method.prefix_keyword),
                        .prefix_kind = kind,
                        .prefix_text = text,
                        .parent = mount_object_name(context, receiver_key, receiver, line),
                        .line = line,
                        .style = method.style});
      note(context, line,
           "routes of " + short_text(context, *mounted) +
               ", which are not read here, are mounted under a prefix (" +
               prefix_form(std::string(method.prefix_keyword), kind, text) + "); " +
               std::string(kRelative));
    }
    return;
  }
}

}  // namespace

void flask_blueprint_routes(PyFileContext& context) {
  if (!imports_any_framework(context)) return;
  std::vector<TSNode> calls;
  std::vector<TSNode> assignments;
  py_route_assignment_walk(context.root, calls, assignments);

  std::unordered_map<std::string, std::uint64_t> assignment_counts;
  std::unordered_map<NodeId, std::string> assigned_keys;
  for (TSNode assignment : assignments) {
    auto left = py_child(assignment, PyField::Left);
    if (!left) continue;
    auto key = py_resolve_object_name(context, *left);
    if (!key) continue;
    ++assignment_counts[*key];
    auto right = py_child(assignment, PyField::Right);
    if (node_kind(assignment) == "assignment" && right && node_kind(*right) == "call")
      assigned_keys[node_id(*right)] = *key;
  }
  for (TSNode call : calls)
    read_constructor(context, call, assigned_keys, assignment_counts);
  for (TSNode call : calls) {
    auto key = context.mount_table.call_object_keys.find(node_id(call));
    if (key != context.mount_table.call_object_keys.end()) {
      std::string owner = key->second;
      read_constructor_routes(context, call, owner);
    }
    if (auto function = py_child(call, PyField::Function);
        function && node_kind(*function) == "attribute")
      read_mounting_call(context, call);
  }
  std::vector<std::string> keys;
  for (const auto& [key, object] : context.mount_table.objects)
    keys.push_back(key);
  for (const std::string& key : keys) {
    std::vector<std::string> visiting;
    resolve_mount_prefixes(context.mount_table, key, visiting);
  }
}

void read_routes_argument(PyFileContext& context, TSNode routes, const std::string& owner_key,
                          bool under_prefix) {
  MountTable& table = context.mount_table;
  std::vector<TSNode> elements;
  bool literal = false;
  auto take = [&](TSNode list) {
    std::size_t taken = 0;
    for (TSNode child : syntax::node_children(list)) {
      if (node_kind(child) == "comment") continue;
      if (taken++ == kMaxRouteListElements) break;
      elements.push_back(child);
    }
  };
  std::string_view kind = node_kind(routes);
  const ModuleAssignments assignments = module_assignments(context);
  if (kind == "list" || kind == "tuple") {
    literal = true;
    take(routes);
  } else if (kind == "identifier") {
    const std::vector<ModuleAssignment>& assigned =
        assignments_of(assignments, text_of(context, routes));
    literal = !assigned.empty();
    for (const ModuleAssignment& assignment : assigned) {
      if (one_of(node_kind(assignment.value), {"list", "tuple"}))
        take(assignment.value);
      else
        literal = false;
    }
  }
  if (under_prefix && !literal)
    note(context, syntax::node_line(routes),
         "routes mounted under a prefix are given by " + short_text(context, routes) +
             ", which is not a literal list; " + std::string(kRelative));

  for (TSNode element : elements) {
    if (node_kind(element) == "identifier") {
      const std::vector<ModuleAssignment>& assigned =
          assignments_of(assignments, text_of(context, element));
      if (assigned.size() == 1 && assigned.front().plain &&
          node_kind(assigned.front().value) == "call")
        element = assigned.front().value;
    }
    if (node_kind(element) != "call") continue;
    auto parts = py_constructor_parts(context, element);
    if (!parts) continue;
    const auto& [module, name] = *parts;
    bool route = ((module == "fastapi" || module == "starlette") &&
                  one_of(name, {"Route", "APIRoute", "WebSocketRoute", "APIWebSocketRoute"})) ||
                 (module == "aiohttp" && one_of(name, {"get", "put", "post", "head", "patch",
                                                       "delete", "options", "route", "view"}));
    if (route) {
      std::vector<std::string>& keys = table.route_list_keys[node_id(element)];
      if (keys.size() < kMaxMountEntries &&
          std::find(keys.begin(), keys.end(), owner_key) == keys.end())
        keys.push_back(owner_key);
      continue;
    }
    if (!is_mount_call(context, element)) continue;
    CallArguments arguments = py_call_arguments(context, element);
    auto path = py_call_argument(arguments, 0, "path");
    auto [prefix_kind, prefix_text] = py_prefix_value(context, path);
    if (prefix_kind == PrefixKind::Absent) {
      prefix_kind = PrefixKind::NotLiteral;
      prefix_text = "None";
    }
    add_mount(table, id_key(element),
              Mount{.prefix_keyword = "path",
                    .prefix_kind = prefix_kind,
                    .prefix_text = std::move(prefix_text),
                    .parent = owner_key,
                    .line = syntax::node_line(element),
                    .style = MountStyle::Starlette});
  }
}

std::optional<std::string> route_object_key(const PyFileContext& context, TSNode node) {
  const MountTable& table = context.mount_table;
  // `app.router` stands for `app` when `app` is known; chains are followed 64 levels down.
  std::vector<TSNode> chain = {node};
  while (chain.size() < 64 && node_kind(chain.back()) == "attribute" &&
         syntax::field_text(chain.back(), "attribute", context.source) == "router") {
    auto object = py_child(chain.back(), PyField::Object);
    if (!object) break;
    chain.push_back(*object);
  }
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    TSNode candidate = *it;
    std::optional<std::string> key;
    if (node_kind(candidate) == "call") {
      auto found = table.call_object_keys.find(node_id(candidate));
      if (found != table.call_object_keys.end()) key = found->second;
    } else if (auto name = py_resolve_object_name(context, candidate);
               name && table.objects.contains(*name)) {
      key = name;
    }
    if (key) return key;
  }
  return std::nullopt;
}

std::vector<std::string> route_object_keys(const PyFileContext& context, TSNode node) {
  if (auto key = route_object_key(context, node)) return {*key};
  return {};
}

std::string mount_object_name(PyFileContext& context, const std::optional<std::string>& known_key,
                              TSNode node, std::uint32_t line) {
  if (known_key) return *known_key;
  auto dotted = py_dotted_text(node, context.source);
  std::string text = dotted ? *dotted : std::string(text_of(context, node));
  return define_mount_object(context.mount_table, text, line);
}

std::optional<std::pair<std::string, std::string>> py_web_constructor(const PyFileContext& context,
                                                                      TSNode call) {
  auto parts = py_constructor_parts(context, call);
  if (!parts) return std::nullopt;
  const auto& [module, name] = *parts;
  std::string_view framework;
  if ((module == "flask" || module == "quart") && one_of(name, {"Flask", "Quart", "Blueprint"}))
    framework = "flask";
  else if (module == "fastapi" && one_of(name, {"FastAPI", "APIRouter"}))
    framework = "fastapi";
  else if (module == "starlette" && one_of(name, {"Starlette", "Router"}))
    framework = "starlette";
  else if (module == "aiohttp" && one_of(name, {"Application", "RouteTableDef"}))
    framework = "aiohttp";
  else
    return std::nullopt;
  return std::make_pair(std::string(framework), name);
}

RouterParams router_constructor_params(std::string_view framework, std::string_view class_name) {
  if (framework == "fastapi" && class_name == "APIRouter")
    return {.prefix_keyword = "prefix", .routes_keyword = "routes", .must_be_mounted = true};
  if (framework == "fastapi") return {.routes_keyword = "routes"};
  if (framework == "flask" && class_name == "Blueprint")
    return {.prefix_keyword = "url_prefix", .prefix_position = 5, .must_be_mounted = true};
  if (framework == "starlette" && class_name == "Starlette")
    return {.routes_keyword = "routes", .routes_position = 1};
  if (framework == "starlette") return {.routes_keyword = "routes", .routes_position = 0};
  return {};
}

namespace {

// Where an identifier may bind its name rather than read it.
bool binds_name(TSNode identifier) {
  const TSNode parent = ts_node_parent(identifier);
  if (ts_node_is_null(parent)) return false;
  const std::string_view kind = node_kind(parent);
  if (kind == "assignment" || kind == "augmented_assignment" || kind == "for_statement" ||
      kind == "for_in_clause") {
    const TSNode left = ts_node_child_by_field_name(parent, "left", 4);
    return !ts_node_is_null(left) && ts_node_eq(left, identifier);
  }
  return one_of(kind, {"pattern_list",
                       "tuple_pattern",
                       "list_pattern",
                       "list_splat_pattern",
                       "as_pattern",
                       "as_pattern_target",
                       "named_expression",
                       "global_statement",
                       "nonlocal_statement",
                       "parameters",
                       "default_parameter",
                       "typed_parameter",
                       "typed_default_parameter",
                       "lambda_parameters",
                       "aliased_import",
                       "import_from_statement",
                       "import_statement",
                       "dotted_name",
                       "function_definition",
                       "class_definition",
                       "delete_statement",
                       "except_clause",
                       "with_item",
                       "keyword_separator",
                       "case_pattern",
                       "splat_pattern",
                       "dictionary_splat_pattern"});
}

// The string a module-level name holds when a statement of the module binds it once to a string
// literal (`API_PREFIX = "/api"`) and nothing else in the file binds it again.
std::optional<std::string> module_string_constant(const PyFileContext& context, TSNode name) {
  if (node_kind(name) != "identifier") return std::nullopt;
  const std::string_view text = text_of(context, name);
  std::optional<std::string> value;
  std::optional<TSNode> defining;
  for (std::uint32_t i = 0; i < ts_node_named_child_count(context.root); ++i) {
    const TSNode statement = ts_node_named_child(context.root, i);
    if (node_kind(statement) != "expression_statement" || ts_node_named_child_count(statement) != 1)
      continue;
    const TSNode assignment = ts_node_named_child(statement, 0);
    if (node_kind(assignment) != "assignment") continue;
    const TSNode left = ts_node_child_by_field_name(assignment, "left", 4);
    const TSNode right = ts_node_child_by_field_name(assignment, "right", 5);
    if (ts_node_is_null(left) || node_kind(left) != "identifier" || text_of(context, left) != text)
      continue;
    if (defining || ts_node_is_null(right)) return std::nullopt;
    value = py_string_value(right, context.source);
    if (!value) return std::nullopt;
    defining = left;
  }
  if (!defining) return std::nullopt;
  for (const PyTreeNode& entry : context.nodes) {
    if (!entry.named || node_kind(entry.node) != "identifier" ||
        ts_node_eq(entry.node, *defining) || text_of(context, entry.node) != text)
      continue;
    if (binds_name(entry.node)) return std::nullopt;
  }
  return value;
}

}  // namespace

std::pair<PrefixKind, std::string> py_prefix_value(const PyFileContext& context,
                                                   std::optional<TSNode> node) {
  if (!node || node_kind(*node) == "none") return {PrefixKind::Absent, ""};
  if (auto value = py_string_value(*node, context.source)) return {PrefixKind::Literal, *value};
  if (auto value = module_string_constant(context, *node)) return {PrefixKind::Literal, *value};
  return {PrefixKind::NotLiteral, short_text(context, *node)};
}

std::optional<std::pair<std::string, std::string>> py_constructor_parts(
    const PyFileContext& context, TSNode node) {
  if (node_kind(node) != "call") return std::nullopt;
  auto function = py_child(node, PyField::Function);
  if (!function) return std::nullopt;
  auto origin = py_object_origin(context, *function);
  if (!origin) return std::nullopt;
  return std::make_pair(std::string(py_first_segment(*origin)),
                        std::string(py_last_segment(*origin)));
}

bool is_mount_call(const PyFileContext& context, TSNode node) {
  auto parts = py_constructor_parts(context, node);
  return parts && (parts->first == "fastapi" || parts->first == "starlette") &&
         parts->second == "Mount";
}

std::optional<RouteMethods> route_method_kind(std::string_view name) {
  if (one_of(name, {"get", "put", "post", "delete", "patch", "head", "options", "trace"}))
    return RouteMethods{RouteMethodsKind::Verb, std::string(name)};
  if (one_of(name, {"route", "api_route", "add_url_rule", "add_api_route"}))
    return RouteMethods{RouteMethodsKind::FromCall, ""};
  if (one_of(name,
             {"websocket", "websocket_route", "add_websocket_route", "add_api_websocket_route"}))
    return RouteMethods{RouteMethodsKind::Websocket, ""};
  if (one_of(name, {"view", "add_view"})) return RouteMethods{RouteMethodsKind::Any, ""};
  return std::nullopt;
}

namespace {

constexpr std::string_view kRelativeRoute = "relative to a mount prefix that was not read";

bool absent_or_root(const std::optional<std::string>& prefix) {
  return !prefix || prefix->empty() || *prefix == "/";
}

// The files a module of the application may be, for an import in the file at `importer`
// (root-relative): `.auth` and `..pkg.auth` from the importer's package, `app.auth` from the
// root. None for a module that is only dots.
std::optional<std::string> module_files(std::string_view importer, std::string_view module) {
  std::size_t dots = 0;
  while (dots < module.size() && module[dots] == '.')
    ++dots;
  std::string_view rest = module.substr(dots);
  if (rest.empty() || rest.find_first_of("/\\") != std::string_view::npos) return std::nullopt;
  std::string folder;
  if (dots > 0) {
    const std::size_t slash = importer.rfind('/');
    folder =
        slash == std::string_view::npos ? std::string() : std::string(importer.substr(0, slash));
    for (std::size_t up = 1; up < dots; ++up) {
      if (folder.empty()) return std::nullopt;
      const std::size_t above = folder.rfind('/');
      folder = above == std::string::npos ? std::string() : folder.substr(0, above);
    }
  }
  std::string relative(rest);
  std::ranges::replace(relative, '.', '/');
  const std::string base = folder.empty() ? relative : folder + "/" + relative;
  return std::string(kPythonModuleFiles) + base + ".py\n" + base + "/__init__.py";
}

// An import's dotted origin (`import_aliases`: the module, a dot and the name) as the module
// and the name.
std::pair<std::string, std::string> split_origin(std::string_view origin) {
  const std::size_t dot = origin.rfind('.');
  if (dot == std::string_view::npos) return {std::string(), std::string(origin)};
  std::string module(origin.substr(0, dot));
  const std::string name(origin.substr(dot + 1));
  if (module.find_first_not_of('.') == std::string::npos) return {module + name, {}};
  return {module + "." + name, name};
}

// Where an object of another module that the file mounts lives: the module's files and the
// object's name there. `text` is how the file names it (`bp`, `auth.bp`, `app.auth.bp`).
std::optional<std::pair<std::string, std::string>> imported_object(const PyFileContext& context,
                                                                   std::string_view importer,
                                                                   std::string_view text) {
  const std::size_t first_dot = text.find('.');
  const std::string first(text.substr(0, first_dot));
  const auto alias = context.import_aliases.find(first);
  if (alias == context.import_aliases.end()) return std::nullopt;
  // The name is bound by one import and nothing else.
  std::size_t imports = 0;
  for (const PyTreeNode& entry : context.nodes) {
    if (!entry.named || node_kind(entry.node) != "identifier" ||
        text_of(context, entry.node) != first || !binds_name(entry.node))
      continue;
    TSNode statement = ts_node_parent(entry.node);
    while (!ts_node_is_null(statement) &&
           one_of(node_kind(statement), {"dotted_name", "aliased_import"}))
      statement = ts_node_parent(statement);
    if (ts_node_is_null(statement) ||
        !one_of(node_kind(statement), {"import_from_statement", "import_statement"}))
      return std::nullopt;
    ++imports;
  }
  if (imports != 1) return std::nullopt;
  std::string module;
  std::string name;
  if (first_dot == std::string_view::npos) {
    // `from .views import bp`: the origin is the module and the object's name.
    const std::size_t dot = alias->second.rfind('.');
    if (dot == std::string::npos) return std::nullopt;
    module = alias->second.substr(0, dot);
    name = alias->second.substr(dot + 1);
    if (module.find_first_not_of('.') == std::string::npos) return std::nullopt;
  } else {
    // `from . import auth` or `import app.auth`: the origin is a module; the rest of the text
    // goes down into it, the last word naming the object.
    std::string_view rest = text.substr(first_dot + 1);
    const std::size_t last = rest.rfind('.');
    name = std::string(last == std::string_view::npos ? rest : rest.substr(last + 1));
    const std::string_view middle =
        last == std::string_view::npos ? std::string_view() : rest.substr(0, last);
    const bool from_import = alias->second != first;
    module = from_import ? split_origin(alias->second).first : alias->second;
    if (!middle.empty()) module += "." + std::string(middle);
  }
  if (name.empty()) return std::nullopt;
  std::optional<std::string> files = module_files(importer, module);
  if (!files) return std::nullopt;
  return std::make_pair(std::move(*files), std::move(name));
}

}  // namespace

void note_blueprint_modules(PyFileContext& context, std::string_view path) {
  MountTable& table = context.mount_table;
  FactsReading& found = context.found;
  // Blueprints of other modules registered here, as they are or under a literal prefix that
  // replaces their own, on an application served at the root.
  for (const auto& [key, object] : table.objects) {
    if (!object.built_elsewhere) continue;
    const auto mounts = table.mounts.find(key);
    if (mounts == table.mounts.end()) continue;
    for (const Mount& mount : mounts->second) {
      if (mount.prefix_kind == PrefixKind::NotLiteral || mount.style != MountStyle::Blueprint)
        continue;
      std::vector<std::string> visiting;
      const PrefixResolution above = resolve_mount_prefixes(table, mount.parent, visiting);
      if (!above.relative.empty() || !above.notes.empty() || above.direct.size() != 1 ||
          !absent_or_root(above.direct.front()))
        continue;
      const bool prefixed = mount.prefix_kind == PrefixKind::Literal;
      std::optional<std::string> settles;
      if (prefixed && !mount.prefix_text.empty())
        settles = "routes of " + object.display +
                  ", which are not read here, are mounted under a prefix (" +
                  prefix_form(mount.prefix_keyword, mount.prefix_kind, mount.prefix_text) + "); " +
                  std::string(kRelative);
      if (auto target = imported_object(context, path, object.display))
        found.module_mounts.push_back(
            ModuleMount{.specifier = std::move(target->first),
                        .prefixes = {prefixed ? mount.prefix_text : std::string()},
                        .relative = false,
                        .style = kFlaskMountStyle,
                        .line = mount.line,
                        .note = std::move(settles),
                        .name = std::move(target->second),
                        .keeps_own_prefix = !prefixed});
    }
  }
  // The one Flask blueprint this file builds at module level and mounts nowhere; its routes are
  // served where another file registers it. Only when every route listed relative is one of it.
  std::optional<std::string> exported;
  for (const auto& [key, object] : table.objects) {
    if (object.built_elsewhere || object.framework != "flask" || !object.must_be_mounted ||
        object.assignments != 1 || object.constructions != 1)
      continue;
    // Routes under a prefix that was not read are listed without it: they are placed nowhere.
    if (object.prefix_kind == PrefixKind::NotLiteral) return;
    if (const auto mounts = table.mounts.find(key);
        mounts != table.mounts.end() && !mounts->second.empty())
      continue;
    if (exported) return;
    exported = key;
  }
  if (!exported || !table.mount_note_keys.contains(*exported) || table.mount_note_keys.size() != 1)
    return;
  const MountedObject& object = table.objects.at(*exported);
  // A name of the module itself: its key holds no scope, or the module's.
  const std::size_t at = exported->find('@');
  if (object.display.find('.') != std::string::npos ||
      (at != std::string::npos && exported->substr(at + 1) != std::to_string(context.module_scope)))
    return;
  std::vector<std::string> visiting;
  const PrefixResolution own = resolve_mount_prefixes(table, *exported, visiting);
  if (own.notes.size() != 1 || !own.direct.empty()) return;
  std::optional<std::string> own_prefix;
  if (object.prefix_kind == PrefixKind::Literal) own_prefix = object.prefix_text;
  std::vector<ExportedRoute> routes;
  for (const Fact& fact : found.facts) {
    if (fact.kind != kFactRoute || !fact.detail ||
        fact.detail->find(kRelativeRoute) == std::string::npos)
      continue;
    const std::size_t space = fact.name.find(' ');
    if (space == std::string::npos) return;
    // Listed under the blueprint's own prefix, which a registration with a prefix of its own
    // replaces: exported as the rule the route declares.
    std::optional<std::string> rule = rule_under_prefix(own_prefix, fact.name.substr(space + 1));
    if (!rule) return;
    routes.push_back({fact.name, fact.name.substr(0, space), std::move(*rule), fact.line});
  }
  if (routes.empty()) return;
  found.own_prefix = own_prefix;
  found.exports_router = true;
  found.exported_routes = std::move(routes);
  found.export_name = object.display;
  found.export_note_line = own.notes.front().line;
  found.export_note = own.notes.front().text;
}

}  // namespace zelvane::obligations::python
