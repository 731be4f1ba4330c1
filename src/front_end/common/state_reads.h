// Which functions read changed state, themselves or through the functions they call: the walk
// the Go package and Python module state readers share.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zelvane::front_end {

/// What one function reads itself: the first changed variable it names (none when it names
/// none), and the functions of the same package or module it calls.
using StateUses = std::pair<std::optional<std::string>, std::vector<std::string>>;

/// For each function of `uses` that reads a changed variable, itself or along the functions it
/// calls (nearest first), the note "reads app state (the {scope} variable `{name}`)".
std::map<std::string, std::string> state_read_notes(const std::map<std::string, StateUses>& uses,
                                                    std::string_view scope);

}  // namespace zelvane::front_end
