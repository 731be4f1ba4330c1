/*
 * Logs a variable's old value before each change and plays the log back on destruction.
 */
#include "support/env_guard.h"

#include <cstdlib>

namespace zelvane::testing {

EnvGuard::~EnvGuard() {
  // Newest first: after setting X to a and then to b, the log holds the original and then a, and
  // the original must be written last.
  for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
    if (it->second) {
      ::setenv(it->first.c_str(), it->second->c_str(), 1);
    } else {
      ::unsetenv(it->first.c_str());
    }
  }
}

void EnvGuard::remember(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  // An empty optional means the variable did not exist, which differs from an empty value.
  saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
}

void EnvGuard::set(const std::string& name, const std::string& value) {
  remember(name);
  ::setenv(name.c_str(), value.c_str(), 1);
}

void EnvGuard::unset(const std::string& name) {
  remember(name);
  ::unsetenv(name.c_str());
}

}  // namespace zelvane::testing
