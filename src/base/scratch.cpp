/*
 * Makes scratch folders under the temporary folder and removes them, taking the number in each
 * name from one atomic counter so that concurrent calls get different paths.
 */
#include "base/scratch.h"

#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <system_error>

#include "base/error.h"

namespace zelvane {

namespace fs = std::filesystem;

namespace {

std::atomic<uint64_t> next_scratch_number{0};

}  // namespace

fs::path system_temp_dir() {
  std::error_code ec;
  fs::path temp = fs::temp_directory_path(ec);
  return ec ? fs::path("/tmp") : temp;
}

fs::path make_app_temp_dir(std::string_view label) {
  const fs::path path = system_temp_dir() / fmt::format("zelvane-app-{}-{}-{}", label, ::getpid(),
                                                        next_scratch_number.fetch_add(1));
  std::error_code ec;
  // The error is dropped because a leftover that survives makes the mkdir below fail, which is
  // reported.
  fs::remove_all(path, ec);
  with_file_context(FileAction::Creating, path, [&] {
    fs::create_directories(path.parent_path());
    if (::mkdir(path.c_str(), 0700) != 0) throw Error::last_os_error();
  });
  return path;
}

ScratchDir::~ScratchDir() {
  // A destructor must not throw, so a failed removal is ignored.
  std::error_code ec;
  fs::remove_all(path_, ec);
}

}  // namespace zelvane
