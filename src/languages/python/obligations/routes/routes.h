// Small questions the route readers ask of a Python file: its calls and assignments, django's
// URL-entry calls and the lists built from them, and the objects the file made with
// rest_framework.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "languages/python/obligations/context.h"

namespace zelvane::obligations::python {

/// Appends every `call` node and every `assignment` or `augmented_assignment` node under `root`
/// (root included), in document order.
void py_route_assignment_walk(TSNode root, std::vector<TSNode>& calls,
                              std::vector<TSNode>& assignments);

/// Whether a call names one of django's URL-entry functions (`path`, `re_path`, `url`,
/// `include`).
bool django_include_call(const PyFileContext& context, TSNode call);

/// Whether a call is django's `path(...)`, `re_path(...)` or `url(...)`.
bool django_is_path_call(const PyFileContext& context, TSNode call);

/// Checks that `node` is a literal list of django URL entries (nested lists allowed, 64 levels);
/// pushes "{name} is not built from a literal list of path() calls" at each other element.
void django_urlpatterns_items(PyFileContext& context, TSNode node, std::string_view name,
                              unsigned depth);

/// Hands the value of an assignment to `urlpatterns` (or to a name known to feed it) to the
/// pattern-list check; other assignments and files without django are passed over.
void django_urlpatterns(PyFileContext& context, TSNode assignment);

/// Whether an expression names an object the file made with a call into rest_framework.
bool py_context_is_route_object(const PyFileContext& context, TSNode expr);

/// The list of URL patterns a django view argument includes: the view itself when it is a list
/// literal, or the pattern argument of django's `include(...)`; none for any other view.
std::optional<TSNode> django_included_list(const PyFileContext& context, TSNode view);

/// The django urlconf pass: links every path call that stands in a list another path call
/// includes to that including call, and records the names of the lists included by name.
void read_django_urlconf(PyFileContext& context);

}  // namespace zelvane::obligations::python
