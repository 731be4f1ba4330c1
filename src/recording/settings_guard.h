// The saved settings of a record run: the guard that puts the crate's settings files back when a
// record fails, and the pinned clock (`pinned.json` and the port's `src/port/pinned.rs`).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "harness/common/result_records.h"

namespace zelvane::recording {

inline constexpr std::string_view kPinnedFile = "pinned.json";
inline constexpr std::string_view kPinnedModule = "src/port/pinned.rs";

/// The pin a crate gets when it has none yet: the clock the original sees while it runs and the
/// seed its generator restarts from at every case.
inline constexpr harness::Pin kNewPin{.now_ms = 1700000000000, .seed = 1};

/// The saved bytes of the files a record's options may change (`zelvane.json`, `pinned.json`,
/// `src/port/pinned.rs`), or the mark that one did not exist.
class SettingsGuard {
 public:
  /// Saves the files of `crate_dir`. Throws the operating system's error of a file that exists
  /// but cannot be read.
  explicit SettingsGuard(const std::filesystem::path& crate_dir);

  /// Writes every saved file back and removes those that did not exist, going on after a
  /// failure. Throws "the settings this run changed were not put back, restore them by hand: {}"
  /// listing each failed file as "<path> (<error>)".
  void restore() const;

 private:
  struct Saved {
    std::filesystem::path path;
    std::optional<std::string> bytes;
  };
  std::vector<Saved> saved_;
};

/// Puts the settings back after `record_error` and returns the error to report: `record_error`
/// itself, or, when the restore failed, `record_error` under the restore message.
Error restore_run_settings(const SettingsGuard& guard, Error record_error);

/// The text of pinned.json: pretty JSON, `now_ms` first, with a final line feed.
std::string pinned_json_text(const harness::Pin& pin);

/// `--pin-clock` (`pin` true) or `--no-pin-clock`. Pinning keeps an existing pin or writes a new
/// one, and writes the port's `src/port/pinned.rs` when it is missing, returning its path. Throws
/// "`--pin-clock` covers TS/JS units with the napi bridge and Python units; this crate is {} with
/// {} bridge" for other units, and "writing {}" or "removing {}" over a failed file step.
std::optional<std::filesystem::path> apply_pin_clock(const std::filesystem::path& crate_dir,
                                                     bool pin);

/// The line printed after `apply_pin_clock` wrote the module at `path`.
std::string pinned_module_written_message(const std::filesystem::path& path);

/// The text of the generated `src/port/pinned.rs`.
std::string_view pinned_module_text();

}  // namespace zelvane::recording
