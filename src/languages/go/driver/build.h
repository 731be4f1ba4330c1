// Building the Go drivers of a Go unit: each side (the original package, or the Rust wrapper in
// the crate's go/ folder) gets a folder of its own under the crate's work folder with go.mod,
// go.sum and the generated main.go, built with `go build`.
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "json/value.h"
#include "model/manifest.h"
#include "process/command.h"

namespace zelvane::harness {

/// Which package a Go driver calls: the original, the original built to measure the lines its
/// runs reach (`go build -cover` over the unit's package, for `record`), or the Rust wrapper.
enum class GoSide { Original, Measured, Rust };

/// The module that owns the unit's folder: its folder, go.mod text and module path.
struct GoModule {
  std::filesystem::path folder;
  std::string go_mod;
  std::string path;
};

/// The nearest go.mod at or above the unit's folder. Throws "no go.mod above {}" or "no
/// `module` line in {}".
GoModule find_go_module(const model::Manifest& manifest);

/// The import path of the unit's package: the module path, then the unit folder relative to
/// the module folder.
std::string go_unit_import_path(const model::Manifest& manifest);

/// "v<N>.0.0" for a module path with a major-version suffix ("/vN", or ".vN" on the host whose
/// paths carry it so), else "v0.0.0".
std::string go_dependency_version(std::string_view module_path);

/// The "go" version of the driver's go.mod: the module's own (`declared`, none when its go.mod
/// has no "go" line), or the oldest version the driver's source and the wrapper's module build
/// with when that is newer.
std::string go_driver_go_version(const std::optional<std::string>& declared);

/// The driver's go.mod text.
std::string go_driver_mod_text(std::string_view driver_module, std::string_view go_version,
                               std::string_view dependency, std::string_view version,
                               const std::filesystem::path& dependency_folder);

/// A command for `go` with GOWORK=off and GOFLAGS=-mod=mod.
process::Command go_command_env();

/// A command for the built driver with `<crate>/target/release` first on PATH.
process::Command go_driver_command(const std::filesystem::path& crate_dir,
                                   const std::filesystem::path& driver);

/// Writes the side's folder and builds its driver; returns the driver's path. Throws the
/// errors of finding the module, writing the files and "go build (...) failed (...)".
std::filesystem::path build_go_drivers(const std::filesystem::path& crate_dir,
                                       const model::Manifest& manifest, GoSide side);

/// The inputs as the Go driver takes them: objects with exactly `fn` and `args`.
std::vector<json::Value> go_record_inputs(std::span<const json::Value> inputs);

/// Turns `inputs` in place into what `go_record_inputs` gives, moving their values instead of
/// copying them; an input that already has exactly `fn` and `args`, in that order, stays as it is.
void make_go_record_inputs(std::span<json::Value> inputs);

}  // namespace zelvane::harness
