// django's URL entries: one `path()`, `re_path()` or `url()` call turned into route obligations,
// with the prefixes of the entries that include its list, or into the caveats of entries whose
// routes cannot be listed.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "languages/python/obligations/context.h"

namespace zelvane::obligations::python {

/// What a django view argument is.
struct UrlTarget {
  enum class Kind : std::uint8_t { ModuleRef = 0, Patterns = 1, View = 2, Other = 4 };
  Kind kind = Kind::Other;
  /// For `Patterns`: the node holding the patterns.
  TSNode node{};
};

/// Reads one `path(route, view, ...)` entry.
void read_path(PyFileContext& context, TSNode call);

/// Reads one `re_path(regex, view, ...)` or `url(regex, view, ...)` entry.
void read_re_path(PyFileContext& context, TSNode call);

/// Classifies a view argument; `depth` counts the names and parentheses followed (at most 5).
UrlTarget classify_url_target(const PyFileContext& context, TSNode node, unsigned depth);

/// Whether an `include(...)` call is the view of a `path()` entry and includes a literal list of
/// entries of this file, whose routes are then listed with the entry's route as prefix.
bool include_is_read_here(const PyFileContext& context, TSNode include);

/// Whether a node is a call of django's `include`.
bool is_django_include(const PyFileContext& context, TSNode node);

/// The route prefixes of a `path()` call from the entries that include it (8 levels, 64
/// prefixes), sorted; the single empty prefix for a call no entry includes.
std::vector<std::string> django_path_prefixes(const PyFileContext& context, TSNode call,
                                              unsigned depth);

/// A tuple's first element that is not a comment (the tuple itself without one); another node
/// unchanged.
TSNode first_tuple_element(TSNode node);

/// The value of the first module-level assignment to the identifier `name`.
std::optional<TSNode> module_assignment_value(const PyFileContext& context, std::string_view name);

/// Whether a name reads like a URL module ("urls" or "patterns" at its end, any case).
bool names_url_module(std::string_view name);

}  // namespace zelvane::obligations::python
