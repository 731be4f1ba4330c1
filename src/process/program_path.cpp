/*
 * Locates programs and bundled files by probing the disk on each call, with nothing cached. Both
 * searches return the first candidate that passes_file_test accepts, and an empty optional means
 * nothing was found or a needed folder could not be read.
 */
#include "process/program_path.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <system_error>

namespace zelvane::process {

bool passes_file_test(const std::filesystem::path& path, FileTest test) {
  struct stat info {};
  // stat follows symbolic links, so a link to a regular file passes and a folder does not.
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  // AT_EACCESS checks the effective user and group, as starting a program does.
  return test == FileTest::Exists || ::faccessat(AT_FDCWD, path.c_str(), X_OK, AT_EACCESS) == 0;
}

std::optional<std::filesystem::path> search_path_list(std::string_view path_list,
                                                      std::string_view name,
                                                      const std::filesystem::path& base,
                                                      FileTest test) {
  for (;;) {
    const size_t colon = path_list.find(':');
    const std::filesystem::path folder(path_list.substr(0, colon));
    // An absolute folder replaces base, and an empty entry means base itself: "/usr/bin::tools"
    // with base /w tries /usr/bin, /w, then /w/tools.
    const std::filesystem::path candidate = (base / folder) / name;
    if (passes_file_test(candidate, test)) return candidate;
    if (colon == std::string_view::npos) return std::nullopt;
    path_list.remove_prefix(colon + 1);
  }
}

std::optional<std::filesystem::path> child_base_folder(
    const std::optional<std::filesystem::path>& cwd) {
  // Returned before the current folder is asked for, so an absolute cwd works even if that folder
  // is gone.
  if (cwd && cwd->is_absolute()) return *cwd;
  std::error_code error;
  std::filesystem::path current = std::filesystem::current_path(error);
  if (error) return std::nullopt;
  return cwd ? current / *cwd : current;
}

std::optional<std::filesystem::path> bundled_dependency(const std::filesystem::path& relative) {
  // How far above the program its tree's `deps/` can be: build/<preset>/zelvane is two.
  constexpr int kLevels = 3;
  std::error_code error;
  std::filesystem::path dir = std::filesystem::read_symlink("/proc/self/exe", error).parent_path();
  if (error) return std::nullopt;
  // An installed program (PREFIX/bin/zelvane) has its dependencies in PREFIX/lib/zelvane/deps.
  if (std::filesystem::path installed = dir.parent_path() / "lib/zelvane/deps" / relative;
      dir.filename() == "bin" && passes_file_test(installed, FileTest::Exists))
    return installed;
  // From /src/app/build/x/zelvane this tries deps in /src/app/build/x, /src/app/build, /src/app
  // and /src. The root folder itself is not tried.
  for (int level = 0; level <= kLevels && dir.has_relative_path(); ++level) {
    std::filesystem::path candidate = dir / "deps" / relative;
    if (passes_file_test(candidate, FileTest::Exists)) return candidate;
    dir = dir.parent_path();
  }
  return std::nullopt;
}

}  // namespace zelvane::process
