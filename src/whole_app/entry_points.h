// Where an application is entered, as its manifests and folder conventions name it: the
// commands it installs and the front controller or web project that serves it.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "model/language.h"
#include "model/report.h"
#include "paths/guarded_read.h"

namespace zelvane::whole_app {

/// The text of `root/relative` without a leading byte-order mark; the empty text when the file
/// is missing, cannot be read, is not valid UTF-8 or is a link leading out of `root`.
std::string read_repo_text_or_empty(const std::filesystem::path& root,
                                    const std::filesystem::path& relative);

/// `read_repo_text_or_empty` below a root resolved beforehand, for many reads.
std::string read_repo_text_or_empty(const paths::ResolvedRoot& root,
                                    const std::filesystem::path& relative);

/// The entry points that `package.json`, `pyproject.toml` and the conventions of `language`
/// (Go `cmd/` folders, gemspec executables, composer `bin` and front controllers, C# project
/// files) name, each of kind "cli" or "server", in that order. Never fails: what cannot be read
/// or parsed contributes nothing.
std::vector<model::EntryPoint> find_entry_points(const std::filesystem::path& root,
                                                 Language language);

}  // namespace zelvane::whole_app
