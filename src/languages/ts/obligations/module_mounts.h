// Routes of TS/JS routers mounted from other files: `app.use("/users", require("./routes/users"))`
// in one file and `module.exports = router` in the other. Each file's reader says which modules
// it mounts where and which routes its exported router declares; this joins the two across the
// repository, so that the routes are listed under the paths they are served at.
#pragma once

#include <cstddef>
#include <vector>

#include "obligations/module_routes.h"

namespace zelvane::obligations::ts {

/// Mounts from one file to another are followed at most this many files deep.
inline constexpr std::size_t kMaxModuleMountDepth = 16;

/// Joins the routes each file's router exports with the paths other files mount it at. A file
/// mounted from a router that is itself mounted elsewhere takes the paths of that mount too, at
/// most `kMaxModuleMountDepth` files up; a cycle of mounts, or a chain deeper than that, leaves
/// the routes as they were.
ModuleMountJoin join_module_mounts(const std::vector<FileModuleRoutes>& files,
                                   const ModuleResolver& resolve);

}  // namespace zelvane::obligations::ts
