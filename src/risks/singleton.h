// Reads of app state through a singleton accessor (`Registry.getInstance()`), which a port
// cannot reproduce because the state lives in the running app.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zelvane::risks {

/// Whether a dotted callee reaches a singleton: its last segment is "getInstance" or "instance"
/// and the segment before it starts with a capital; a name without a dot only when it is
/// "getInstance".
bool is_singleton_accessor(std::string_view name);

/// "reads app state (`{}`)" for the first name that is a singleton accessor; none otherwise.
std::optional<std::string> find_singleton_access(const std::vector<std::string>& names);

}  // namespace zelvane::risks
