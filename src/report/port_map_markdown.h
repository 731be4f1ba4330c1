// PORT_MAP.md: the port map as Markdown meant to be committed.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "report/port_map.h"

namespace zelvane::report {

/// "-" for no names, else each name in backticks, joined by ", ".
std::string code_name_list(const std::vector<std::string>& names);

/// The Markdown of the map; `repo_arg` is the repository as the user gave it, `for_file` picks
/// the closing line of rust/PORT_MAP.md over the one for standard output.
std::string render_port_map_markdown(const PortMap& map, std::string_view repo_arg, bool for_file);

}  // namespace zelvane::report
