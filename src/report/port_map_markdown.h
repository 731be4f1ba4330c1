// PORT_MAP.md and the `map` command: the port map as Markdown meant to be committed, or as JSON.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "cli/commands.h"
#include "report/port_map.h"

namespace zelvane::report {

/// "-" for no names, else each name in backticks, joined by ", ".
std::string code_name_list(const std::vector<std::string>& names);

/// The Markdown of the map; `repo_arg` is the repository as the user gave it, `for_file` picks
/// the closing line of rust/PORT_MAP.md over the one for standard output.
std::string render_port_map_markdown(const PortMap& map, std::string_view repo_arg, bool for_file);

/// Runs `zelvane map`: prints the Markdown or JSON, or writes rust/PORT_MAP.md. With `--check`
/// answers 1 when a recording is outdated or cannot be trusted.
int map_cli(const cli::Map& options);

}  // namespace zelvane::report
