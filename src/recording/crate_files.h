// Which Rust files of a unit crate the source checks read, and how they name a place in them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace zelvane::recording {

/// Every `.rs` file below `folder` (links included, folders `.git`, `node_modules` and `target`
/// not entered), sorted by path component by component. Unreadable folders are skipped.
std::vector<std::filesystem::path> list_crate_rust_files(const std::filesystem::path& folder);

/// True for the support files that bridging writes under `<crate>/src`: `port/pinned.rs` and the
/// top-level `js.rs`, `lib.rs`, `wire.rs`, `pynum.rs`, `utf16.rs`, `pinned.rs`, `pyconv.rs` and
/// `rbconv.rs`.
bool is_generated_support_file(const std::filesystem::path& crate_dir,
                               const std::filesystem::path& path);

/// `paths` without the generated support files, order kept.
std::vector<std::filesystem::path> drop_generated_support_files(
    std::vector<std::filesystem::path> paths, const std::filesystem::path& crate_dir);

/// `paths` without the files under the crate's `tests`, `benches` and `examples` folders.
std::vector<std::filesystem::path> drop_test_target_files(std::vector<std::filesystem::path> paths,
                                                          const std::filesystem::path& crate_dir);

/// The port's own sources: the `.rs` files under `<crate>/src` without the support files.
std::vector<std::filesystem::path> port_source_files(const std::filesystem::path& crate_dir);

/// The texts of the files of `paths` that read as UTF-8 text, in list order.
std::vector<std::string> read_port_sources(const std::vector<std::filesystem::path>& paths);

/// "path:line" with `path` relative to `base` (the whole path when outside it) and "/"
/// separators, as in "src/port.rs:12".
std::string port_location_label(const std::filesystem::path& path,
                                const std::filesystem::path& base, std::uint64_t line);

/// `path` with "." dropped and ".." taking away the component before it, when there is one;
/// the file system is not read.
std::filesystem::path normalize_path_lexically(const std::filesystem::path& path);

}  // namespace zelvane::recording
