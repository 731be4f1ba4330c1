/*
 * Turns django URL entries into route findings or caveats. `read_path` classifies the view
 * argument first: an entry that leads to other entries yields no route itself, while one with a
 * view, or with no view argument, is listed once per prefix. Prefixes are found by walking upwards
 * from a call to the entries that include it, through `context.django_includes`, which must be
 * filled before entries are read. `read_path` and `include_is_read_here` share
 * `lists_only_entries` as the test for a nested list whose entries speak for themselves, so a
 * change to it affects both.
 */
#include "languages/python/obligations/routes/django_entries.h"

#include <algorithm>
#include <cctype>
#include <map>

#include "languages/python/obligations/ast.h"
#include "languages/python/obligations/routes/routes.h"

namespace zelvane::obligations::python {
namespace {

using syntax::child_by_field;
using syntax::node_kind;
using syntax::one_of;

// Also ends loops between names, such as `a = b` with `b = a`: the call at depth 5 answers
// `Other`.
constexpr unsigned kMaxTargetDepth = 5;
constexpr unsigned kMaxIncludeDepth = 8;
// Counted before duplicates are removed, so fewer distinct prefixes may remain when the cap is
// hit.
constexpr std::size_t kMaxPrefixes = 64;

std::optional<std::string> callee_origin(const PyFileContext& context, TSNode call) {
  auto function = child_by_field(call, "function");
  if (!function) return std::nullopt;
  return py_object_origin(context, *function);
}

bool origin_is_django_decorator(const PyFileContext& context, TSNode call) {
  auto origin = callee_origin(context, call);
  // The dots on both sides demand a `decorators` segment with a name below it, as in
  // `django.views.decorators.csrf.csrf_exempt`.
  return origin && py_first_segment(*origin) == "django" &&
         origin->find(".decorators.") != std::string::npos;
}

// Whether a module-level statement assigns a literal list to `name`.
bool assigned_literal_list(const PyFileContext& context, std::string_view name) {
  for (TSNode statement : syntax::node_children(context.root)) {
    if (node_kind(statement) != "expression_statement") continue;
    auto assignment = syntax::first_child_node(statement);
    // `urlpatterns += [...]` counts here, though `module_assignment_value` skips augmented
    // assignments.
    if (!assignment || !one_of(node_kind(*assignment), {"assignment", "augmented_assignment"}))
      continue;
    auto left = child_by_field(*assignment, "left");
    auto right = child_by_field(*assignment, "right");
    if (left && right && node_kind(*left) == "identifier" && text_of(context, *left) == name &&
        node_kind(*right) == "list")
      return true;
  }
  return false;
}

std::optional<TSNode> view_argument(const CallArguments& arguments) {
  // `path("a/", view=index)` has one positional argument and falls through to the keyword.
  if (arguments.positional.size() >= 2) return arguments.positional[1];
  return py_keyword_argument(arguments, "view");
}

std::optional<TSNode> route_argument(const CallArguments& arguments) {
  return py_call_argument(arguments, 0, "route");
}

// Whether every element of a pattern list (a literal list, or a name assigned one) is a django
// URL entry of its own.
bool lists_only_entries(const PyFileContext& context, TSNode node) {
  std::optional<TSNode> list;
  if (node_kind(node) == "list") {
    list = node;
  } else if (node_kind(node) == "identifier") {
    std::string_view name = text_of(context, node);
    // The two lookups can disagree: the list may come from `+=` or a later statement, while the
    // value found is that of the first plain assignment. The answer is then no.
    if (!assigned_literal_list(context, name)) return false;
    list = module_assignment_value(context, name);
    if (!list || node_kind(*list) != "list") return false;
  } else {
    return false;
  }
  // An empty list passes, as no element fails.
  for (TSNode element : syntax::node_children(*list))
    if (node_kind(element) != "comment" && !django_is_path_call(context, element)) return false;
  return true;
}

void mounted_caveat(PyFileContext& context, std::string_view entry, TSNode view,
                    std::uint32_t line) {
  push_caveat(context,
              "routes are mounted under a prefix (" + std::string(entry) + " view " +
                  py_short_quote(text_of(context, view)) + "); listed paths under it are relative",
              line, Family::Route);
}

}  // namespace

UrlTarget classify_url_target(const PyFileContext& context, TSNode node, unsigned depth) {
  using Kind = UrlTarget::Kind;
  if (depth >= kMaxTargetDepth) return {};
  std::string_view kind = node_kind(node);
  if (kind == "list") return {Kind::Patterns, node};
  if (kind == "call") {
    if (is_django_include(context, node)) {
      CallArguments arguments = py_call_arguments(context, node);
      auto argument = py_call_argument(arguments, 0, "arg");
      if (!argument) return {Kind::ModuleRef};
      // `include((patterns, "shop"))` holds its patterns in the tuple's first element. A string
      // such as "shop.urls" is reported as `Patterns` too, and `lists_only_entries` turns it down
      // later.
      return {Kind::Patterns, first_tuple_element(*argument)};
    }
    if (auto parts = py_method_call_parts(context, node); parts && parts->second == "as_view")
      return {Kind::View};
    if (origin_is_django_decorator(context, node)) return {Kind::View};
    // A decorator with arguments is called twice: in `cache_page(60)(index)` the callee is itself
    // a call, and the django origin belongs to that inner call.
    if (auto function = child_by_field(node, "function");
        function && node_kind(*function) == "call" &&
        origin_is_django_decorator(context, *function))
      return {Kind::View};
    return {};
  }
  if (kind == "tuple") {
    TSNode first = first_tuple_element(node);
    // Getting the tuple itself back means that it has no element.
    if (ts_node_eq(first, node)) return {Kind::ModuleRef};
    return {Kind::Patterns, first};
  }
  if (kind == "lambda") return {Kind::View};
  if (kind == "attribute") {
    std::string_view text = text_of(context, node);
    // `admin.site.urls` becomes `ModuleRef` by its last segment, `views.index` becomes `View`.
    return {names_url_module(py_last_segment(text)) ? Kind::ModuleRef : Kind::View};
  }
  if (kind == "identifier") {
    std::string_view name = text_of(context, node);
    // Tested before the value is followed, so that the name stays the node; `lists_only_entries`
    // looks up its list again.
    if (assigned_literal_list(context, name)) return {Kind::Patterns, node};
    if (auto value = module_assignment_value(context, name)) {
      UrlTarget target = classify_url_target(context, *value, depth + 1);
      // `View` is not final, because it is also the fallback for unknown names. With `shop_urls =
      // load` and `load` not assigned here, the value gives `View`, but the ending of `shop_urls`
      // makes it `Patterns`.
      if (target.kind != Kind::View) return target;
    }
    // A name assigned a view, or not assigned at module level.
    return names_url_module(name) ? UrlTarget{Kind::Patterns, node} : UrlTarget{Kind::View};
  }
  if (kind == "parenthesized_expression") {
    auto inner = syntax::first_child_node(node);
    if (!inner) return {};
    return classify_url_target(context, *inner, depth + 1);
  }
  return {};
}

void read_path(PyFileContext& context, TSNode call) {
  add_detector(context, Family::Route, "django");
  CallArguments arguments = py_call_arguments(context, call);
  std::uint32_t line = syntax::node_line(call);
  auto view = view_argument(arguments);
  bool has_view = false;
  // An entry without a view argument is still listed, with no view in its detail.
  if (view) {
    UrlTarget target = classify_url_target(context, *view, 0);
    switch (target.kind) {
      case UrlTarget::Kind::View:
        has_view = true;
        break;
      case UrlTarget::Kind::ModuleRef:
      case UrlTarget::Kind::Patterns:
        if (is_django_include(context, *view)) return;
        // A list made up of URL entries needs no caveat, since its elements are calls that can be
        // read by themselves.
        if (target.kind == UrlTarget::Kind::Patterns && lists_only_entries(context, target.node))
          return;
        mounted_caveat(context, "path()", *view, line);
        return;
      case UrlTarget::Kind::Other:
        mounted_caveat(context, "path()", *view, line);
        return;
    }
  }
  auto route_node = route_argument(arguments);
  auto route = route_node ? py_string_value(*route_node, context.source) : std::nullopt;
  if (!route) {
    push_caveat(context, "route path is not a string literal", line, Family::Route);
    return;
  }
  // A call that no entry includes gets one empty prefix, so the loop runs once. If it is included
  // but no including entry has a usable route, the list is empty and nothing is added.
  for (const std::string& prefix : django_path_prefixes(context, call, 0)) {
    std::string full = prefix + *route;
    // The slash is added after joining: prefix "shop/" and route "cart/" give "/shop/cart/", and
    // an empty route without a prefix gives "/".
    if (full.empty() || full.front() != '/') full = "/" + full;
    std::string detail = "path literal \"" + *route + "\"";
    if (!prefix.empty()) detail += " under \"" + prefix + "\"";
    if (has_view) detail += "; view " + py_short_quote(text_of(context, *view));
    push_found(context, "ANY " + full, std::nullopt, std::move(detail), line, Family::Route);
  }
}

// Lists no route. A regular expression cannot serve as a literal prefix either, so even a literal
// list of entries under it gets the second caveat, unlike in `read_path`.
void read_re_path(PyFileContext& context, TSNode call) {
  std::uint32_t line = syntax::node_line(call);
  push_caveat(context, "route is a regular expression", line, Family::Route);
  CallArguments arguments = py_call_arguments(context, call);
  auto view = view_argument(arguments);
  if (!view) return;
  if (is_django_include(context, *view)) return;
  if (classify_url_target(context, *view, 0).kind == UrlTarget::Kind::View) return;
  mounted_caveat(context, "re_path()", *view, line);
}

bool include_is_read_here(const PyFileContext& context, TSNode include) {
  // Climbs to the entry around the call: the parent is its argument list or, for
  // `view=include(...)`, a keyword argument inside that list.
  TSNode arguments = ts_node_parent(include);
  if (!ts_node_is_null(arguments) && node_kind(arguments) == "keyword_argument")
    arguments = ts_node_parent(arguments);
  if (ts_node_is_null(arguments) || node_kind(arguments) != "argument_list") return false;
  TSNode entry = ts_node_parent(arguments);
  if (ts_node_is_null(entry) || node_kind(entry) != "call") return false;
  auto origin = callee_origin(context, entry);
  // The whole last segment must be `path`, which rules out `re_path()` and its regular expression.
  if (!origin || py_first_segment(*origin) != "django" || py_last_segment(*origin) != "path")
    return false;
  UrlTarget target = classify_url_target(context, include, 0);
  return target.kind == UrlTarget::Kind::Patterns && lists_only_entries(context, target.node);
}

bool is_django_include(const PyFileContext& context, TSNode node) {
  if (node_kind(node) != "call") return false;
  // Judged by the callee's origin, not its spelling, so another package's `include` is not taken
  // for django's.
  auto origin = callee_origin(context, node);
  return origin && py_first_segment(*origin) == "django" && py_last_segment(*origin) == "include";
}

namespace {

// Prefix lists already computed in one call of `django_path_prefixes`, by call and depth: a
// list included from many places is resolved once, not once per path to it.
using PrefixMemo = std::map<std::pair<NodeId, unsigned>, std::vector<std::string>>;

// Builds prefixes from the outside in: for an entry included under "shop/", itself included under
// "api/", the recursive call returns "api/" and the result is "api/shop/".
std::vector<std::string> path_prefixes(const PyFileContext& context, TSNode call, unsigned depth,
                                       PrefixMemo& memo) {
  auto entry = context.django_includes.find(node_id(call));
  // Comes before the depth test, so an outermost entry reached at level 8 still gives its empty
  // prefix. Past the limit the empty list drops the whole chain instead of reporting a shortened
  // prefix, which also ends include cycles.
  if (entry == context.django_includes.end()) return {""};
  if (depth >= kMaxIncludeDepth) return {};
  // Depth is part of the key because the same call reached deeper has fewer levels left and may
  // give fewer prefixes.
  auto known = memo.find({node_id(call), depth});
  if (known != memo.end()) return known->second;
  std::vector<std::string> prefixes;
  for (TSNode including : entry->second) {
    auto origin = callee_origin(context, including);
    if (!origin || py_last_segment(*origin) != "path") continue;
    CallArguments arguments = py_call_arguments(context, including);
    auto route_node = route_argument(arguments);
    auto route = route_node ? py_string_value(*route_node, context.source) : std::nullopt;
    if (!route) continue;
    for (const std::string& outer : path_prefixes(context, including, depth + 1, memo)) {
      if (prefixes.size() >= kMaxPrefixes) break;
      prefixes.push_back(outer + *route);
    }
  }
  std::sort(prefixes.begin(), prefixes.end());
  prefixes.erase(std::unique(prefixes.begin(), prefixes.end()), prefixes.end());
  memo[{node_id(call), depth}] = prefixes;
  return prefixes;
}

}  // namespace

std::vector<std::string> django_path_prefixes(const PyFileContext& context, TSNode call,
                                              unsigned depth) {
  // The memo lives for one call, so later changes to `django_includes` cannot meet stale prefixes.
  PrefixMemo memo;
  return path_prefixes(context, call, depth, memo);
}

TSNode first_tuple_element(TSNode node) {
  if (node_kind(node) != "tuple") return node;
  for (TSNode child : syntax::node_children(node))
    if (node_kind(child) != "comment") return child;
  return node;
}

std::optional<TSNode> module_assignment_value(const PyFileContext& context, std::string_view name) {
  for (TSNode statement : syntax::node_children(context.root)) {
    if (node_kind(statement) != "expression_statement") continue;
    auto assignment = syntax::first_child_node(statement);
    if (!assignment || node_kind(*assignment) != "assignment") continue;
    auto left = child_by_field(*assignment, "left");
    auto right = child_by_field(*assignment, "right");
    // A bare annotation such as `urlpatterns: list` has no right side and does not end the search.
    if (left && right && node_kind(*left) == "identifier" && text_of(context, *left) == name)
      return right;
  }
  return std::nullopt;
}

bool names_url_module(std::string_view name) {
  std::string lower(name);
  for (char& c : lower)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // A plain suffix test: `shop_urls` and `URLPATTERNS` pass, `urls_v2` does not.
  return lower.ends_with("urls") || lower.ends_with("patterns");
}

}  // namespace zelvane::obligations::python
