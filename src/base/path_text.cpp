#include "base/path_text.h"

#include "base/error.h"
#include "base/utf8.h"

namespace zelvane {

std::string path_utf8(const std::filesystem::path& path) {
  if (!is_valid_utf8(path.native())) throw Error("path contains invalid UTF-8 characters");
  return path.native();
}

std::optional<std::string> path_last_name(const std::filesystem::path& path) {
  std::filesystem::path name = path.filename();
  if (name.empty()) name = path.parent_path().filename();
  if (name.empty() || name == "." || name == ".." || name == path.root_path()) return std::nullopt;
  return utf8_lossy(name.native());
}

}  // namespace zelvane
