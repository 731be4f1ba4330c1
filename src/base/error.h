// The one error type of the system: a chain of context messages over a root cause, and the
// wrappers that word file failures the same way everywhere.
#pragma once

#include <fmt/format.h>

#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace zelvane {

class Error : public std::exception {
 public:
  /// A root cause with its own message.
  explicit Error(std::string message);

  /// A root cause from an operating-system error number: "<system message> (os error N)".
  static Error os(int code);
  /// The same for the calling thread's current `errno`.
  static Error last_os_error();
  /// A root cause from a standard error code; system and generic codes become OS errors.
  static Error from_code(const std::error_code& code);

  /// Adds `message` as the new outermost context.
  Error& add_context(std::string message);

  /// The messages, outermost first, ending with the root cause.
  std::vector<std::string> messages() const;
  /// The plain form: the outermost message only.
  const std::string& outermost() const { return chain_.back(); }
  /// The alternate form: every message, outermost first, joined by ": ".
  const std::string& render() const { return rendered_; }
  /// The OS error number of the root cause, when it is an OS error.
  std::optional<int> os_code() const { return os_code_; }

  const char* what() const noexcept override { return rendered_.c_str(); }

 private:
  std::vector<std::string> chain_;  // root cause first
  std::string rendered_;
  std::optional<int> os_code_;
};

/// Throws an Error whose message is formatted like fmt::format.
template <typename... Args>
[[noreturn]] void bail(fmt::format_string<Args...> format, Args&&... args) {
  throw Error(fmt::format(format, std::forward<Args>(args)...));
}

/// Runs `op`; when it fails with an Error (or a std::system_error, which becomes one), adds
/// the message that `make_message()` returns as the outermost context and rethrows. The
/// message is built only on failure.
template <typename Op, typename MakeMessage>
decltype(auto) with_context(Op&& op, MakeMessage&& make_message) {
  try {
    return std::forward<Op>(op)();
  } catch (Error& e) {
    e.add_context(make_message());
    throw;
  } catch (const std::system_error& e) {
    throw Error::from_code(e.code()).add_context(make_message());
  }
}

/// A path as shown in messages: its text, with bytes that are not UTF-8 replaced by U+FFFD.
std::string display_path(const std::filesystem::path& path);

/// The program's wordings for file failures.
enum class FileAction {
  Reading,             // "reading {}"
  Parsing,             // "parsing {}"
  Writing,             // "writing {}"
  Creating,            // "creating {}"
  Removing,            // "removing {}"
  Opening,             // "opening {}"
  Locking,             // "locking {}"
  Replacing,           // "replacing {}"
  Resolving,           // "resolving {}"
  ResolvingUnitCrate,  // "resolving {} (run `zelvane bridge` first)"
  Copying,             // "copying {}"
  BackingUp,           // "backing up {}"
  Installing,          // "installing {}"
  NoFolder,            // "no folder {}"
};

/// The wording of `action` with `path` filled in.
std::string file_action_message(FileAction action, const std::filesystem::path& path);

/// Runs `op` with the wording of `action` for `path` as context on failure.
template <typename Op>
decltype(auto) with_file_context(FileAction action, const std::filesystem::path& path, Op&& op) {
  return with_context(std::forward<Op>(op), [&] { return file_action_message(action, path); });
}

/// Runs `op` with "replacing {} with {}" as context: the replaced path, then its replacement.
template <typename Op>
decltype(auto) with_replacing_context(const std::filesystem::path& replaced,
                                      const std::filesystem::path& replacement, Op&& op) {
  return with_context(std::forward<Op>(op), [&] {
    return fmt::format("replacing {} with {}", display_path(replaced), display_path(replacement));
  });
}

}  // namespace zelvane
