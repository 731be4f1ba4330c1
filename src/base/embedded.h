// Template files embedded into the program at build time (see cmake/embed.cmake).
#pragma once

#include <span>
#include <string_view>

namespace zelvane {

struct EmbeddedFile {
  std::string_view path;  // relative to src/, e.g. "analyze/templates/crates.tsv"
  std::string_view text;
};

/// Every embedded file, sorted by path.
std::span<const EmbeddedFile> embedded_files();

/// The text of the embedded file at `path`; a missing path is a build fault and throws
/// std::logic_error.
std::string_view embedded_file(std::string_view path);

}  // namespace zelvane
