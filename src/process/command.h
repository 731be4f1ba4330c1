// A command to run: program, arguments, environment changes, working folder and the settings of
// its three standard streams.
#pragma once

#include <filesystem>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/unique_fd.h"

namespace zelvane::process {

/// Where one standard stream of a child goes.
class Stdio {
 public:
  enum class Kind { Inherit, Null, Piped, Fd };

  /// The stream this program has.
  static Stdio inherit() { return Stdio(Kind::Inherit); }
  /// /dev/null.
  static Stdio null() { return Stdio(Kind::Null); }
  /// A new pipe whose other end the caller takes from the `Child`.
  static Stdio piped() { return Stdio(Kind::Piped); }
  /// A copy of `fd`, which the caller opened close-on-exec (for example a file).
  static Stdio from_fd(UniqueFd fd);
  /// A copy of this program's standard error (for a child whose output must not reach
  /// standard output). Throws Error when no descriptor is left.
  static Stdio parent_stderr();
  /// The file at `path`, created or truncated, for writing; a link there is refused, not
  /// followed. Throws Error ("creating {}: ...").
  static Stdio create_file(const std::filesystem::path& path);

  Kind kind() const { return kind_; }
  /// The descriptor of a `from_fd` setting, else -1.
  int fd() const { return fd_ ? fd_->get() : -1; }

 private:
  explicit Stdio(Kind kind) : kind_(kind) {}
  Kind kind_;
  std::shared_ptr<const UniqueFd> fd_;
};

/// An environment for children, sorted by name and made once for many of them: "NAME=value"
/// entries, each name once, in the byte order of the names.
struct SortedEnvironment {
  std::vector<std::string> entries;
};

/// A program with its arguments, environment changes, working folder and stream settings.
/// Every stream is inherited unless set; the run modes of process.h set what they need.
struct Command {
  /// One environment change: set to a value, or removed when `value` is empty.
  struct EnvChange {
    std::string name;
    std::optional<std::string> value;
  };

  std::string program;
  std::vector<std::string> args;
  std::vector<EnvChange> env;  // applied in order on top of this program's environment
  /// When set, the environment the changes apply to, in place of this program's: each name's
  /// last change replaces or removes its entry, or adds one where its name falls, so that the
  /// child sees its environment sorted by name. Shared, never copied, by the commands that hold
  /// it.
  std::shared_ptr<const SortedEnvironment> sorted_env;
  std::optional<std::filesystem::path> cwd;
  Stdio stdin_setting = Stdio::inherit();
  Stdio stdout_setting = Stdio::inherit();
  Stdio stderr_setting = Stdio::inherit();

  Command() = default;
  explicit Command(std::string program_name) : program(std::move(program_name)) {}
  explicit Command(const char* program_name) : program(program_name) {}
  explicit Command(const std::filesystem::path& program_path) : program(program_path.native()) {}

  Command& arg(std::string value) {
    args.push_back(std::move(value));
    return *this;
  }
  Command& arg(const std::filesystem::path& value) { return arg(value.native()); }
  Command& arg(const char* value) { return arg(std::string(value)); }
  Command& arg(std::string_view value) { return arg(std::string(value)); }
  template <typename Range>
  Command& args_from(const Range& values) {
    for (const auto& value : values)
      arg(value);
    return *this;
  }
  Command& args_from(std::initializer_list<std::string_view> values) {
    for (const auto value : values)
      arg(value);
    return *this;
  }
  Command& set_env(std::string name, std::string value) {
    env.push_back({std::move(name), std::move(value)});
    return *this;
  }
  Command& set_env(std::string name, const char* value) {
    return set_env(std::move(name), std::string(value));
  }
  Command& set_env(std::string name, const std::filesystem::path& value) {
    return set_env(std::move(name), value.native());
  }
  Command& remove_env(std::string name) {
    env.push_back({std::move(name), std::nullopt});
    return *this;
  }
  Command& current_dir(std::filesystem::path dir) {
    cwd = std::move(dir);
    return *this;
  }
  Command& set_stdin(Stdio setting) {
    stdin_setting = std::move(setting);
    return *this;
  }
  Command& set_stdout(Stdio setting) {
    stdout_setting = std::move(setting);
    return *this;
  }
  Command& set_stderr(Stdio setting) {
    stderr_setting = std::move(setting);
    return *this;
  }

  /// The value `name` has in the child's environment: this program's, after the changes.
  std::optional<std::string> child_env(std::string_view name) const;
};

/// The program and its arguments as text (bytes that are not UTF-8 replaced), joined by single
/// spaces, without quoting. Messages show it in backticks.
std::string command_display(const Command& command);

}  // namespace zelvane::process
