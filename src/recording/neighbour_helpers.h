// Small selections other subsystems run over folders, package sets, recorded HTTP cases and
// repository walks: top-level Python package folders, wildcard response headers, SDK and NDK
// folders and Java sources.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "paths/walk.h"

namespace zelvane::recording {

/// The folders that hold top-level packages: for each package folder (repository-relative, "/"
/// separated) not rejected by `is_ignored` (given "<folder>/__init__.py") whose parent is not
/// itself a package folder, that parent ("" for the top folder).
std::set<std::string> python_import_roots(
    const std::set<std::string>& package_folders,
    const std::function<bool(std::string_view relative)>& is_ignored);

/// The lower-cased (ASCII only) names of the response headers whose recorded value holds
/// "[..]", over the response header tables (name -> value) of the recorded cases.
std::set<std::string> wildcard_response_headers(
    std::span<const std::map<std::string, std::string>> response_headers);

/// The entries of `folder`, in listing order, that hold a regular file `file_name` (a folder of
/// that name does not count). Entries that cannot be read are passed over.
std::vector<std::filesystem::path> entries_holding_file(const std::filesystem::path& folder,
                                                        std::string_view file_name);

/// True when `folder` holds a file "source.properties" and a folder
/// "toolchains/llvm/prebuilt/windows-x86_64/bin".
bool read_source_properties(const std::filesystem::path& folder);

/// The entries of `folder`, in listing order, that `read_source_properties` accepts.
std::vector<std::filesystem::path> usable_ndk_entries(const std::filesystem::path& folder);

/// True when the last component of `path` has the extension "java" exactly.
bool has_java_extension(const std::filesystem::path& path);

/// The paths the walk yields (folders and files alike) whose extension is exactly "java", in
/// walk order; entries the walk cannot read are passed over.
std::vector<std::filesystem::path> java_source_paths(paths::WalkBuilder walk);

}  // namespace zelvane::recording
