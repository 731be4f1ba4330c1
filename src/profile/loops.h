// Whether a hot function is called once per item of a loop in its main caller, and which of its
// parameters receives the item: the text patterns behind `bridge --batch function:param`.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "profile/report.h"

namespace zelvane::profile {

/// The parameter of the hot function `name` (whose parameter names are `params`, in order) that
/// receives the item of a loop in the source of `caller`, read from the 80 lines starting at the
/// caller's line. Nothing when the file cannot be read, the line lies beyond the file, the
/// window holds no call of `name`, no argument of that call is a loop variable, or the
/// matching argument has no parameter. Never fails.
std::optional<std::string> find_batch_param(const std::filesystem::path& root, const Caller& caller,
                                            std::string_view name,
                                            const std::vector<std::string>& params);

}  // namespace zelvane::profile
