/*
 * Saves a unit's settings files so that a failed run can put them back, and switches clock pinning
 * on or off. A `SettingsGuard` has to be built before anything changes the files, because it keeps
 * the bytes it finds at that moment. `apply_pin_clock` writes or removes files that the guard
 * covers, and `restore_run_settings` undoes this while keeping the error that ended the run.
 */
#include "recording/settings_guard.h"

#include <fmt/format.h>

#include <cerrno>
#include <system_error>

#include "base/embedded.h"
#include "base/text.h"
#include "bridge/manifest.h"
#include "harness/common/protocol.h"
#include "json/read.h"
#include "json/write.h"
#include "model/language.h"
#include "paths/atomic_write.h"
#include "paths/crate_layout.h"
#include "paths/file_io.h"

namespace zelvane::recording {

namespace fs = std::filesystem;
using harness::Pin;

namespace {

// The pinned file and module that `apply_pin_clock` writes are both listed. A further settings
// file that a run changes has to be added here, or `restore` will not bring it back.
constexpr std::string_view kGuardedFiles[] = {paths::CrateLayout::kManifestFile, kPinnedFile,
                                              kPinnedModule};

// The article is part of the words because the refusal message puts them straight before "bridge",
// as in "with the PyO3 bridge".
std::string_view bridge_words(model::BindingKind kind) {
  switch (kind) {
    case model::BindingKind::Napi:
      return "the napi-rs";
    case model::BindingKind::Wasm:
      return "the wasm-bindgen";
    case model::BindingKind::Pyo3:
      return "the PyO3";
    case model::BindingKind::CAbi:
      return "the C ABI";
    case model::BindingKind::Ffi:
      return "a JSON dispatcher";
  }
  return "the";
}

// The language decides first; the bridge matters only for `NapiUnits`, where a unit with the
// wasm-bindgen bridge is refused.
bool pinning_covers(const model::Manifest& manifest) {
  switch (facts_of(manifest.language).clock_pinning) {
    case ClockPinning::EveryUnit:
      return true;
    case ClockPinning::NapiUnits:
      return manifest.kind == model::BindingKind::Napi;
    case ClockPinning::None:
      return false;
  }
  return false;
}

}  // namespace

SettingsGuard::SettingsGuard(const fs::path& crate_dir) {
  for (const std::string_view name : kGuardedFiles) {
    Saved saved{crate_dir / name, std::nullopt};
    try {
      saved.bytes = paths::read_file_bytes(saved.path);
    } catch (const Error& e) {
      // Only a missing file may count as absent. An unreadable one taken for absent would be
      // deleted by `restore`.
      if (e.os_code() != ENOENT) throw;
    }
    saved_.push_back(std::move(saved));
  }
}

// Tries each file even after one fails, then throws a single error naming all the failures.
void SettingsGuard::restore() const {
  std::vector<std::string> failures;
  for (const Saved& saved : saved_) {
    try {
      if (saved.bytes) {
        // An error here can be ignored, since the write below fails and is reported if the folder
        // is not there.
        std::error_code ignored;
        fs::create_directories(saved.path.parent_path(), ignored);
        paths::write_file_atomically(saved.path, *saved.bytes);
      } else {
        // The file did not exist when the guard was built, so putting it back means removing it.
        std::error_code code;
        fs::remove(saved.path, code);
        if (code && code != std::errc::no_such_file_or_directory) throw Error::from_code(code);
      }
    } catch (const Error& e) {
      failures.push_back(fmt::format("{} ({})", display_path(saved.path), e.render()));
    }
  }
  if (!failures.empty())
    bail("the settings this run changed were not put back, restore them by hand: {}",
         join(failures, ", "));
}

// The run's own error stays the one returned; a failed restore only adds its message as context.
Error restore_run_settings(const SettingsGuard& guard, Error record_error) {
  try {
    guard.restore();
  } catch (const Error& restore_error) {
    record_error.add_context(restore_error.render());
  }
  return record_error;
}

std::string pinned_json_text(const Pin& pin) {
  return json::to_pretty_string(json::Object{{"now_ms", pin.now_ms}, {"seed", pin.seed}}) + "\n";
}

// Switching off removes only the pinned file: a port.rs with `mod pinned;` would no longer compile
// without the module. A path is returned only when this call created the module.
std::optional<fs::path> apply_pin_clock(const fs::path& crate_dir, bool pin) {
  const fs::path pinned_path = crate_dir / kPinnedFile;
  if (!pin) {
    std::error_code code;
    if (fs::exists(pinned_path, code)) {
      with_file_context(FileAction::Removing, pinned_path, [&] {
        std::error_code removal;
        fs::remove(pinned_path, removal);
        if (removal) throw Error::from_code(removal);
      });
    }
    return std::nullopt;
  }

  const model::Manifest manifest = bridge::read_unit_manifest(crate_dir);
  // The refusal comes before the first write, so a unit that is not covered stays unchanged.
  if (!pinning_covers(manifest))
    bail(
        "`--pin-clock` covers TS/JS units with the napi bridge and Python units; this crate is {} "
        "with {} bridge",
        display_name(manifest.language), bridge_words(manifest.kind));
  // An existing pin is written back with its own time and seed, so pinning again does not change
  // them.
  const Pin kept = harness::read_pinned_json(crate_dir).value_or(kNewPin);
  with_file_context(FileAction::Writing, pinned_path,
                    [&] { paths::write_file_atomically(pinned_path, pinned_json_text(kept)); });

  const fs::path module_path = crate_dir / kPinnedModule;
  std::error_code code;
  // A module that is already there is never overwritten, which keeps edits made to it.
  if (fs::exists(module_path, code)) return std::nullopt;
  with_file_context(FileAction::Writing, module_path, [&] {
    std::error_code created;
    fs::create_directories(module_path.parent_path(), created);
    if (created) throw Error::from_code(created);
    paths::write_file_bytes(module_path, pinned_module_text());
  });
  return module_path;
}

// Nothing here edits port.rs, so the message has to name both steps left to the user.
std::string pinned_module_written_message(const fs::path& path) {
  return fmt::format(
      "Wrote {}: add `mod pinned;` to port.rs and call `pinned::now_ms()` and `pinned::random()` "
      "where the original reads the clock or draws a number",
      display_path(path));
}

std::string_view pinned_module_text() {
  return template_text(Template::kRecordingPinnedRs);
}

}  // namespace zelvane::recording
