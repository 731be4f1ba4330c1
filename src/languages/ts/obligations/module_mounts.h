// Routes of TS/JS routers mounted from other files: `app.use("/users", require("./routes/users"))`
// in one file and `module.exports = router` in the other. Each file's reader says which modules
// it mounts where and which routes its exported router declares; this joins the two across the
// repository, so that the routes are listed under the paths they are served at.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "obligations/facts.h"

namespace zelvane::obligations::ts {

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

/// Mounts from one file to another are followed at most this many files deep.
inline constexpr std::size_t kMaxModuleMountDepth = 16;

/// Joins the routes each file's router exports with the paths other files mount it at. A file
/// mounted from a router that is itself mounted elsewhere takes the paths of that mount too, at
/// most `kMaxModuleMountDepth` files up; a cycle of mounts, or a chain deeper than that, leaves
/// the routes as they were.
ModuleMountJoin join_module_mounts(const std::vector<FileModuleRoutes>& files,
                                   const ModuleResolver& resolve);

}  // namespace zelvane::obligations::ts
