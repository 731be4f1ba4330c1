// The calls that start a child process in one Python source file (`os.system` and the
// `subprocess` launchers, under any name they are imported as), with the definitions around each.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "profile/child_processes.h"
#include "syntax/syntax.h"

namespace zelvane::profile {

/// The launches in `text`, in source order; a text that does not parse gives none. The path is
/// not read.
std::vector<ChildCall> scan_python_child_calls(std::string_view text, std::string_view path = {});

/// The text of a Python `string` node up to its first interpolation, and whether it has one.
std::pair<std::string, bool> python_string_text(TSNode node, std::string_view source);

/// The (name, alias) of one name of an import: both fields of an `aliased_import` (empty when
/// absent), or the node's own text twice.
std::pair<std::string, std::string> python_import_name(TSNode node, std::string_view source);

}  // namespace zelvane::profile
