// What the scan joins across files for routers mounted from other files: what each file's
// reader says of the modules it mounts and of the router it exports, and the routes listed again
// under the paths they are served at.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "obligations/facts.h"

namespace zelvane::obligations {

/// What one file's reader said about mounts and its exported router.
struct FileModuleRoutes {
  std::string path;  // root-relative
  std::vector<ModuleMount> mounts;
  bool exports_router = false;
  std::vector<ExportedRoute> routes;
  std::optional<std::string> export_name;
  std::uint32_t export_note_line = 0;
  std::string export_note;
  std::optional<std::string> own_prefix;
  std::vector<ReExport> reexports;
  bool exports_application = false;
  std::uint8_t export_style = 0;
};

/// A route listed again under the full paths it is served at.
struct JoinedRoute {
  std::string path;  // the file that declares the route
  ExportedRoute route;
  std::vector<std::string> names;  // method, space, full path; one per mount point
};

/// A mount caveat that no longer holds, once the mounted module's routes are joined.
struct SettledMount {
  std::string path;
  std::uint32_t line = 0;
  std::string note;
};

struct ModuleMountJoin {
  std::vector<JoinedRoute> routes;
  std::vector<SettledMount> settled;
};

/// The file a relative specifier of an importing file loads; none when it loads no file of the
/// repository.
using ModuleResolver = std::function<std::optional<std::string>(std::string_view importer,
                                                                std::string_view specifier)>;

}  // namespace zelvane::obligations
