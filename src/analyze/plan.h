// The Markdown migration plan that `analyze` prints for a person.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "model/report.h"

namespace zelvane::analyze {

/// The plan of `report`, titled with `repo_name`.
std::string render_plan_markdown(const model::Report& report, std::string_view repo_name);

/// The "Main risks" cell: the first `limit` risks as "{title} ({count})" joined with "; ", or
/// "-" when there are none.
std::string render_plan_cell(const std::vector<model::RiskReport>& risks, std::size_t limit);

/// Each name other than `except`, in backquotes (a longer fence for a name holding backquotes,
/// `|` escaped and line breaks made spaces, as a table cell needs).
std::vector<std::string> backquoted_names(const std::vector<std::string>& names,
                                          std::string_view except);

}  // namespace zelvane::analyze
