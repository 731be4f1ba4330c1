// What an exports reader returns for one file to the obligations scan, the same for every
// language: the exports, the exports known but not listed, the relative star re-exports, the
// parts not read, the places that fail on purpose and the number of syntax errors.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zelvane::obligations {

/// One exported name.
struct SurfaceExport {
  std::string name;
  std::optional<std::string> detail;
  std::uint32_t line = 0;  // 1-based
};

/// A text tied to a line of the file.
struct LineNote {
  std::uint32_t line = 0;  // 1-based
  std::string text;
};

/// A place where the file throws, exits with a failure code or rejects.
struct ErrorPathSite {
  std::string function;  // the innermost enclosing name, or "(module)"
  std::string text;      // the statement or call, whitespace squeezed
  std::uint32_t line = 0;
};

/// What one file offers as exports.
struct FileSurface {
  std::vector<SurfaceExport> exports;
  std::vector<LineNote> caveats;         // exports that exist but are not listed
  std::vector<LineNote> star_reexports;  // specifiers of relative star re-exports
  std::vector<LineNote> gaps;            // parts of the file not read
  std::vector<ErrorPathSite> error_paths;
  std::uint64_t syntax_errors = 0;
};

/// Each name once, at the place it first appears: a later export of a name already present
/// replaces its detail and line there.
std::vector<SurfaceExport> upsert_by_name(std::vector<SurfaceExport> exports);

}  // namespace zelvane::obligations
