// Reading, parsing, rendering and saving the unit manifest `<crate>/zelvane.json`.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "model/manifest.h"
#include "paths/crate_layout.h"

namespace zelvane::bridge {

/// The file name of the unit manifest inside a crate folder.
inline constexpr std::string_view kManifestFile = paths::CrateLayout::kManifestFile;

/// `manifest` as pretty JSON, keys in file order, optional keys left out as the file leaves
/// them, the root as written when it was given relative, without a final line feed. Throws "path
/// contains invalid UTF-8 characters" for a root that is not valid UTF-8.
std::string write_unit_manifest(const model::Manifest& manifest);

/// The manifest of the crate folder `crate_dir`, its root resolved. Throws "reading <path> (run
/// `zelvane bridge` first)" over the cause when the file cannot be read as UTF-8 text, and the
/// errors of `parse_unit_manifest`.
model::Manifest read_unit_manifest(const std::filesystem::path& crate_dir);

/// Parses `text`, the manifest of the crate folder `crate_dir`, and resolves a relative root
/// against that folder (kept as written in `root_as_written`). Throws "parsing <path>" over the
/// reader's message ("missing field `exports`", "duplicate field `kind`", "unknown variant
/// `napi-rs`, expected one of ...").
model::Manifest parse_unit_manifest(std::string_view text, const std::filesystem::path& crate_dir);

/// Writes `manifest` to `<crate_dir>/zelvane.json` through the atomic writer, its relative root
/// as it was read, followed by one line feed. Throws the render error unchanged, or "writing
/// <path>" over the cause; a failed write leaves the previous file in place.
void save_unit_manifest(const model::Manifest& manifest, const std::filesystem::path& crate_dir);

}  // namespace zelvane::bridge
