// Per-process scratch folders in the system's temporary folder, one per call.
#pragma once

#include <filesystem>
#include <string_view>

namespace zelvane {

/// The system's temporary folder (`TMPDIR`, else /tmp).
std::filesystem::path system_temp_dir();

/// Makes the folder `<temp>/zelvane-app-<label>-<pid>-<n>`, `n` counting the folders made by
/// this process from 0. A leftover at that path from an earlier process with the same id is
/// removed first. The folder is created for the user alone, and creation fails rather than reuse
/// whatever another user puts at the path in the meantime. The caller owns the folder and
/// removes it. Throws "creating {}" with the path.
std::filesystem::path make_app_temp_dir(std::string_view label);

/// A scratch folder made by make_app_temp_dir and removed with its contents when it goes out of
/// scope.
class ScratchDir {
 public:
  explicit ScratchDir(std::string_view label) : path_(make_app_temp_dir(label)) {}
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  ~ScratchDir();

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace zelvane
