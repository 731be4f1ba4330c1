// Changing environment variables for one test and putting them back afterwards.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zelvane::testing {

/// Remembers variables before a test changes them and restores them when it goes out of scope.
class EnvGuard {
 public:
  EnvGuard() = default;
  EnvGuard(const EnvGuard&) = delete;
  EnvGuard& operator=(const EnvGuard&) = delete;
  ~EnvGuard();

  /// Sets `name` to `value` for the rest of the test.
  void set(const std::string& name, const std::string& value);
  /// Removes `name` for the rest of the test.
  void unset(const std::string& name);

 private:
  void remember(const std::string& name);
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

}  // namespace zelvane::testing
