#include "base/embedded.h"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace zelvane {

std::string_view embedded_file(std::string_view path) {
  const auto files = embedded_files();
  const auto it =
      std::lower_bound(files.begin(), files.end(), path,
                       [](const EmbeddedFile& f, std::string_view p) { return f.path < p; });
  if (it == files.end() || it->path != path) {
    throw std::logic_error("no embedded file " + std::string(path));
  }
  return it->text;
}

}  // namespace zelvane
