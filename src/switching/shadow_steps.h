// The steps the languages' shadow writers share: where a module goes and how it is written there,
// the unit's source files, and the kill switch in a module's mode line.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/manifest.h"

namespace zelvane::switching {

/// The go.mod step that lets the user's module import a Go shadow package: the module folder
/// of the original, and the modules to require and replace there. `shadow_module` is empty when
/// the package was written into a folder of the user's choice rather than a module of its own.
struct GoModuleStep {
  std::filesystem::path module_folder;
  /// The "go" version the user's go.mod must be raised to, when it declares an older one.
  std::string raise_go;
  std::string original;
  std::string shadow_module;
  std::filesystem::path shadow_folder;
  std::string port_module;
  std::filesystem::path port_folder;
};

/// What `shadow` wrote: the file, and the names it shadows ("class X" for a TS or Python class).
struct ShadowOutcome {
  std::filesystem::path path;
  std::vector<std::string> exports;
  std::optional<GoModuleStep> go_step;
};

/// The unit a shadow module is written for.
struct ShadowTarget {
  /// The crate folder, resolved.
  const std::filesystem::path& crate;
  const model::Manifest& manifest;
  /// Where the user asked for the module; none for its default place.
  const std::optional<std::filesystem::path>& out;
  /// The unit's own switch, which `insert_kill_switch` puts in the mode line.
  const std::string& switch_variable;

  /// The module's path: `out` made absolute when given, else `fallback`.
  std::filesystem::path path_or(const std::filesystem::path& fallback) const;
};

/// `crate_name` without its trailing "-rs" parts.
std::string crate_base_name(std::string_view crate_name);

/// `crate_base_name` with each '-' made '_'.
std::string crate_module_name(std::string_view crate_name);

/// The files of every export, class and kept export, in byte order without repeats.
std::vector<std::string> source_list(const model::Manifest& m);

/// The place of `file` in `sources`; 0 when it is not there.
size_t source_index(const std::vector<std::string>& sources, const std::string& file);

/// The exports that change their arguments or print.
std::vector<std::string> effectful_names(const model::Manifest& m);

/// `to` as a go.mod replacement seen from `from`: "./…" or "../…" when one lies within reach of
/// the other, else the absolute path.
std::string go_mod_relative(const std::filesystem::path& from, const std::filesystem::path& to);

/// Writes `text` to `target`. A module inside the crate is written through its folder held open
/// from the crate down, so a link put in place of a folder after the check cannot redirect the
/// write. `wrapped`: a failed write names the file.
void write_module(const std::filesystem::path& crate, const std::filesystem::path& target,
                  std::string_view text, bool wrapped);

/// A module written inside the crate (no --out) is written only inside it: refuses a link on its
/// way that leads out of the crate.
void refuse_crate_links(const std::filesystem::path& crate, const std::filesystem::path& target);

/// Checks that nothing is at `target` and makes its folder.
void prepare_target(const std::filesystem::path& crate, const std::filesystem::path& target);

/// `text` with the mode line of each language made to honour `switch_variable`=original.
std::string insert_kill_switch(std::string text, const std::string& switch_variable);

}  // namespace zelvane::switching
