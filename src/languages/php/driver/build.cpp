#include "languages/php/driver/build.h"

#include <chrono>

#include "base/error.h"
#include "cache/built_library.h"
#include "harness/build_port.h"

namespace zelvane::harness {

namespace fs = std::filesystem;

fs::path build_php_extension(const fs::path& crate_dir, const model::Manifest& manifest) {
  const auto start = std::chrono::system_clock::now();
  const fs::path built = cargo_build_release(crate_dir, manifest);
  if (!built.has_filename()) bail("library has no file name");
  const fs::path folder = crate_dir / "php";
  with_file_context(FileAction::Creating, folder, [&] { fs::create_directories(folder); });
  const fs::path installed = folder / built.filename();
  cache::install_built_library(built, installed, crate_dir, start);
  return installed;
}

}  // namespace zelvane::harness
