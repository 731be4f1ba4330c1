// The effect catalogue: the calls of a Python file that read the environment without naming a
// variable (temporary directories, `shutil.which`, shells, path expansion, locales), load code
// the file does not show, or run code from strings; and the one place every call of the file is
// handed to the call readers.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "languages/python/obligations/context.h"

namespace zelvane::obligations::python {

/// Reads one call of the file (called for every call, in document order).
void py_effect_catalogue(PyFileContext& context, TSNode call);

/// The dotted name back when it names something of `pathlib`.
std::optional<std::string> is_pathlib_call(std::optional<std::string> name);
/// The first positional argument of a call.
std::optional<TSNode> py_first_positional_arg(const PyFileContext& context, TSNode call);
/// The nodes without the comments among them.
std::vector<TSNode> py_without_comments(const std::vector<TSNode>& nodes);
/// The origin the file's imports bind to a local name.
std::optional<std::string> py_import_table_lookup(const PyFileContext& context,
                                                  std::string_view name);

}  // namespace zelvane::obligations::python
