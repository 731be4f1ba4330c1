// The message of a failure, for tests that check the exact wording of an error.
#pragma once

#include <functional>
#include <string>

namespace zelvane::testing {

/// The full message (every context, outermost first) of the Error that `op` throws, or
/// "no error" when it returns.
std::string error_of(const std::function<void()>& op);

}  // namespace zelvane::testing
