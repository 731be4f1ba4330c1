#include "base/path_text.h"

#include "base/error.h"
#include "base/utf8.h"

namespace zelvane {

std::string path_utf8(const std::filesystem::path& path) {
  if (!is_valid_utf8(path.native())) throw Error("path contains invalid UTF-8 characters");
  return path.native();
}

}  // namespace zelvane
