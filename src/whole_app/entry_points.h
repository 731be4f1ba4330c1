// Where an application is entered, as its manifests and folder conventions name it: the
// commands it installs and the front controller or web project that serves it.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "front_end/entry_points.h"
#include "model/language.h"
#include "model/report.h"
#include "paths/guarded_read.h"

namespace zelvane::whole_app {

using front_end::read_repo_text_or_empty;

/// The entry points that `package.json`, `pyproject.toml` and the conventions of `language`
/// (its front row's `entry_points`: Go `cmd/` folders, gemspec executables, composer `bin` and
/// front controllers, C# project files) name, each of kind "cli" or "server", in that order. Never
/// fails: what cannot be read or parsed contributes nothing.
std::vector<model::EntryPoint> find_entry_points(const std::filesystem::path& root,
                                                 Language language);

}  // namespace zelvane::whole_app
