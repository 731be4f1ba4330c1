// The walks of each calling site: which names each one skips on top of what every walk skips,
// and the test of a repository-relative path for skipped folders.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "paths/walk.h"

namespace zelvane::paths {

/// A rule that skips any entry (file or folder) whose name is one of `names`.
SkipRule skip_entries_named(std::vector<std::string> names);
/// A rule that skips folders (not links) whose name is one of `names`.
SkipRule skip_folders_named(std::vector<std::string> names);

/// The shared walk: skips no names of its own.
WalkBuilder repo_walk_default(const std::filesystem::path& root);
/// Whole-app replay: skips any entry named in `names`.
WalkBuilder walk_repo_files_for_app(const std::filesystem::path& root,
                                    std::vector<std::string> names);
/// HTTP cases from documentation: skips any entry named in `names`.
WalkBuilder walk_repo_files_for_http(const std::filesystem::path& root,
                                     std::vector<std::string> names);
/// Language detection by project markers: build and dependency folders, except below `src`.
WalkBuilder walk_repo_files_for_markers(const std::filesystem::path& root);
/// Lift: any entry named `node_modules`, `target`, `rust` or `.git`.
WalkBuilder walk_repo_files_for_lift(const std::filesystem::path& root);
/// Recording: any entry named `.git`, `target`, `__pycache__` or `node_modules`.
WalkBuilder walk_repo_files_for_recording(const std::filesystem::path& root);
/// Whole-app entry points: any entry named `node_modules`, `bin` or `obj`.
WalkBuilder walk_repo_files_for_whole_app(const std::filesystem::path& root);
/// Obligations inventory: folders `node_modules` and `.git`; folders `target` always when
/// `skip_target`, else only where is_build_or_sample_dir says so.
WalkBuilder walk_repo_files_for_obligations(const std::filesystem::path& root, bool skip_target);
/// TypeScript/JavaScript sources: folders for which is_build_or_sample_dir holds.
WalkBuilder walk_repo_files_for_typescript(const std::filesystem::path& root);
/// Python, PowerShell, C, Go, PHP, Java, Ruby, Swift, C# and Kotlin sources: each language's
/// build, dependency and sample folders.
WalkBuilder walk_repo_files_for_python(const std::filesystem::path& root);
WalkBuilder walk_repo_files_for_powershell(const std::filesystem::path& root);
WalkBuilder walk_repo_files_for_c(const std::filesystem::path& root);
WalkBuilder walk_repo_files_for_go(const std::filesystem::path& root);
WalkBuilder walk_repo_files_for_php(const std::filesystem::path& root);
WalkBuilder walk_repo_files_for_java(const std::filesystem::path& root);
WalkBuilder walk_repo_files_for_ruby(const std::filesystem::path& root);
WalkBuilder walk_repo_files_for_swift(const std::filesystem::path& root);
WalkBuilder walk_repo_files_for_csharp(const std::filesystem::path& root);
WalkBuilder walk_repo_files_for_kotlin(const std::filesystem::path& root);

/// True for the sample and dependency folder names (`fixtures`, `examples`, `playground`,
/// `node_modules`, `__fixtures__`, `__snapshots__`) anywhere, and for the build output names
/// (`out`, `dist`, `build`, `target`, `coverage`) when `parent` is given and is the root or holds
/// a `package.json` file.
bool is_build_or_sample_dir(const std::filesystem::path& root,
                            const std::optional<std::filesystem::path>& parent,
                            std::string_view name);

/// True when a folder on `relative` (a repository-relative path with `/` separators; its last
/// component, the file name, is not tested) is `node_modules` or `.git`, or is a skipped build
/// folder by `is_skipped_build_folder`, which receives the path up to and including that folder.
bool path_has_ignored_component(
    std::string_view relative,
    const std::function<bool(std::string_view folder)>& is_skipped_build_folder);

}  // namespace zelvane::paths
