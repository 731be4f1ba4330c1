/*
 * Reads Django URL configurations: it finds the path calls, follows what they include and records
 * in `context.django_includes` which calls each nested path call sits under. read_django_urlconf
 * does this for the whole file and also fills `context.included_list_names`. django_urlpatterns
 * reads that set to decide which assigned lists to check, so it must run afterwards; otherwise
 * only `urlpatterns` itself is checked. Calls are recognised by the origin of their callee, not by
 * the name written in the source.
 */
#include "languages/python/obligations/routes/routes.h"

#include <algorithm>
#include <unordered_set>

#include "languages/python/obligations/ast.h"

namespace zelvane::obligations::python {
namespace {

using syntax::child_by_field;
using syntax::node_kind;
using syntax::one_of;

// The origin of a call's callee, split into its first and last segment.
std::optional<std::pair<std::string, std::string>> callee_segments(const PyFileContext& context,
                                                                   TSNode call) {
  // Only the two ends of the origin are kept, so `django.urls.path` and `django.conf.urls.path`
  // both give ("django", "path"). A callee without a known origin gives none, and callers treat
  // that as not Django.
  auto function = py_child(call, PyField::Function);
  if (!function) return std::nullopt;
  auto origin = py_object_origin(context, *function);
  if (!origin) return std::nullopt;
  return std::make_pair(std::string(py_first_segment(*origin)),
                        std::string(py_last_segment(*origin)));
}

// Walks one included expression and links the path calls in its first 19999 nodes to `including`.
void walk_django_include(PyFileContext& context, TSNode expr, TSNode including,
                         const std::unordered_set<NodeId>& path_calls) {
  std::size_t budget = 0;
  NodeId including_id = node_id(including);
  syntax::walk_preorder(expr, [&](TSNode node) {
    if (++budget > 19999) return syntax::Walk::Stop;
    NodeId id = node_id(node);
    // The including call can lie inside the list it includes, and must not become its own parent.
    // The walk goes on below a match, so with literal lists nested as A includes B includes C, C
    // is linked to A as well as B.
    if (id != including_id && path_calls.contains(id))
      context.django_includes[id].push_back(including);
    return syntax::Walk::Into;
  });
}

}  // namespace

// Appends to both vectors in document order without clearing them, so the caller decides whether
// they start empty.
void py_route_assignment_walk(TSNode root, std::vector<TSNode>& calls,
                              std::vector<TSNode>& assignments) {
  syntax::walk_preorder(root, [&](TSNode node) {
    std::string_view kind = node_kind(node);
    if (kind == "call") calls.push_back(node);
    if (kind == "assignment" || kind == "augmented_assignment") assignments.push_back(node);
  });
}

// Also accepts the path functions, because this is the test for what may stand as an item of a
// pattern list.
bool django_include_call(const PyFileContext& context, TSNode call) {
  auto segments = callee_segments(context, call);
  return segments && segments->first == "django" &&
         one_of(segments->second, {"url", "re_path", "include", "path"});
}

// Leaves out `include`, which wraps patterns but is not itself a route that can be linked to a
// parent.
bool django_is_path_call(const PyFileContext& context, TSNode call) {
  auto segments = callee_segments(context, call);
  return segments && segments->first == "django" &&
         one_of(segments->second, {"path", "re_path", "url"});
}

// Descends through nested lists and adds a caveat at the line of each item that is not a Django
// call. `[path('a', f), *more]` gives one caveat, for `*more`; an empty list gives none. A list at
// depth 64 is no longer opened and gets the caveat itself, which bounds the recursion.
void django_urlpatterns_items(PyFileContext& context, TSNode node, std::string_view name,
                              unsigned depth) {
  std::string_view kind = node_kind(node);
  if (kind == "list" && depth < 64) {
    for (TSNode child : syntax::node_children(node))
      if (node_kind(child) != "comment") django_urlpatterns_items(context, child, name, depth + 1);
    return;
  }
  if (kind == "call" && django_include_call(context, node)) return;
  push_caveat(context, std::string(name) + " is not built from a literal list of path() calls",
              syntax::node_line(node), Family::Route);
}

void django_urlpatterns(PyFileContext& context, TSNode assignment) {
  if (!imports_module(context, "django")) return;
  auto left = py_child(assignment, PyField::Left);
  if (!left) return;
  auto name = py_dotted_text(*left, context.source);
  if (!name) return;
  // Other lists matter only if some path call includes them by name, so unrelated assignments
  // raise no caveat.
  if (*name != "urlpatterns" && !context.included_list_names.contains(*name)) return;
  if (auto right = py_child(assignment, PyField::Right))
    django_urlpatterns_items(context, *right, *name, 0);
}

// Compares the spelling of the expression with the known names; an expression without a dotted
// form, such as a call, is never a match.
bool py_context_is_route_object(const PyFileContext& context, TSNode expr) {
  auto dotted = py_dotted_text(expr, context.source);
  return dotted && context.drf_names.contains(*dotted);
}

// Returns the expression holding the included patterns: a literal list as it stands, or the first
// argument of Django's `include`. That may also be a name or a string, so callers must check the
// kind.
std::optional<TSNode> django_included_list(const PyFileContext& context, TSNode view) {
  if (node_kind(view) == "list") return view;
  if (node_kind(view) != "call") return std::nullopt;
  auto segments = callee_segments(context, view);
  if (!segments || segments->first != "django" || segments->second != "include")
    return std::nullopt;
  CallArguments arguments = py_call_arguments(context, view);
  auto patterns = py_call_argument(arguments, 0, "arg");
  if (!patterns) return std::nullopt;
  // `include((patterns, app_name))` names the patterns first.
  if (node_kind(*patterns) == "tuple")
    if (auto first = syntax::first_child_node(*patterns)) return first;
  return patterns;
}

// Collects everything in one walk and links afterwards, since a list may be filled before or after
// the call that includes it.
void read_django_urlconf(PyFileContext& context) {
  std::vector<TSNode> path_calls;
  std::vector<std::pair<std::string, TSNode>> list_appends;
  std::vector<std::pair<std::string, TSNode>> list_assignments;
  syntax::walk_preorder(context.root, [&](TSNode node) {
    std::string_view kind = node_kind(node);
    if (kind == "call") {
      if (django_is_path_call(context, node)) path_calls.push_back(node);
      if (auto parts = py_method_call_parts(context, node);
          parts && node_kind(parts->first) == "identifier" &&
          one_of(parts->second, {"append", "extend", "insert"}))
        if (auto arguments = py_child(node, PyField::Arguments))
          list_appends.emplace_back(std::string(text_of(context, parts->first)), *arguments);
    } else if (kind == "assignment" || kind == "augmented_assignment") {
      auto left = py_child(node, PyField::Left);
      auto right = py_child(node, PyField::Right);
      if (left && right && node_kind(*left) == "identifier")
        list_assignments.emplace_back(std::string(text_of(context, *left)), *right);
    }
  });
  std::unordered_set<NodeId> ids;
  for (TSNode call : path_calls)
    ids.insert(node_id(call));
  for (TSNode call : path_calls) {
    CallArguments arguments = py_call_arguments(context, call);
    std::optional<TSNode> view;
    // The view is the second positional argument, or the `view` keyword when fewer than two are
    // positional.
    if (arguments.positional.size() >= 2)
      view = arguments.positional[1];
    else
      view = py_keyword_argument(arguments, "view");
    if (!view) continue;
    auto included = django_included_list(context, *view);
    if (!included) continue;
    std::vector<TSNode> walked;
    // A name stands for every assignment and append to it in the file, whatever the scope. With
    // `api = [path('a', f)]`, `api += [path('b', g)]` and `api.append(path('c', h))`,
    // `include(api)` links all three calls. A right side that is just another name is not followed
    // further.
    if (node_kind(*included) == "identifier") {
      std::string name(text_of(context, *included));
      context.included_list_names.insert(name);
      for (const auto& [target, right] : list_assignments)
        if (target == name) walked.push_back(right);
      for (const auto& [receiver, arguments_node] : list_appends)
        if (receiver == name) walked.push_back(arguments_node);
    } else {
      walked.push_back(*included);
    }
    for (TSNode expr : walked)
      walk_django_include(context, expr, call, ids);
  }
}

}  // namespace zelvane::obligations::python
