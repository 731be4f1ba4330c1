// Reading one file of a TS/JS unit for the bridge: the exports that cross with their types made
// concrete, the ones that stay in TS/JS with their reasons, and the type parameter names.
#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "front_end/common/unit_walk.h"
#include "front_end/front_end.h"
#include "front_end/front_row.h"
#include "model/manifest.h"

namespace zelvane::ts {

/// What one file of a TS/JS unit adds to the bridge's lists.
using TsUnitFile = front_end::BridgedFile;

/// Reads the file `path` (relative to `root`) with its text; `modules` is shared by the files of
/// one unit. Never fails on what it cannot read: that is left out. Throws Error only when a
/// module cannot be parsed at all. `parsed`, when given, is the file as the analysis parsed it;
/// it is taken in place of a parse of its own only when it holds exactly `text`; `listed`, the
/// functions the analysis's export listing read from that parse, then stands in for a reading
/// of the module's functions of its own.
TsUnitFile read_ts_unit_file(const std::filesystem::path& root, std::span<const std::string> keep,
                             std::span<const std::string> as_json, TsModuleCache& modules,
                             const std::string& path, std::string_view text,
                             front_end::ParsedFile* parsed = nullptr,
                             std::vector<model::ExportedFn>* listed = nullptr);

}  // namespace zelvane::ts
