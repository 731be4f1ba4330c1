#include "cache/shared_target.h"

#include <cstdlib>
#include <system_error>

#include "base/error.h"

namespace zelvane::cache {

namespace fs = std::filesystem;

namespace {

std::optional<std::string> env_value(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

// Folders cargo keeps state in: every subfolder of the target folder, each followed by its own
// subfolders (`debug`, `release`, `<platform>/release`, ...).
std::vector<fs::path> profile_folders(const fs::path& target) {
  std::vector<fs::path> folders;
  const auto subfolders = [](const fs::path& folder) {
    std::vector<fs::path> found;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
      std::error_code type_ec;
      if (it->is_directory(type_ec)) found.push_back(it->path());
    }
    return found;
  };
  for (const fs::path& folder : subfolders(target)) {
    folders.push_back(folder);
    for (fs::path& inner : subfolders(folder))
      folders.push_back(std::move(inner));
  }
  return folders;
}

bool is_plain_package_name(std::string_view name) {
  if (name.empty()) return false;
  for (const char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

// True for `<package>-<hex digits>`, the name cargo gives a package's state folders.
bool is_hashed_folder_of(std::string_view name, std::string_view package) {
  if (!name.starts_with(package) || name.size() < package.size() + 2 ||
      name[package.size()] != '-') {
    return false;
  }
  for (const char c : name.substr(package.size() + 1)) {
    const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!hex) return false;
  }
  return true;
}

}  // namespace

fs::path shared_target_location() {
  if (const std::optional<std::string> dir = env_value("CARGO_TARGET_DIR"); dir && !dir->empty()) {
    std::error_code ec;
    fs::path absolute = fs::absolute(*dir, ec);
    return ec ? fs::path(*dir) : absolute;
  }
  for (const char* name : {"LOCALAPPDATA", "HOME", "USERPROFILE"}) {
    if (const std::optional<std::string> base = env_value(name)) {
      return fs::path(*base) / "zelvane" / "target";
    }
  }
  std::error_code ec;
  fs::path temp = fs::temp_directory_path(ec);
  if (ec) temp = "/tmp";
  return temp / "zelvane" / "target";
}

FileLock lock_shared_target(const fs::path& target) {
  return FileLock::acquire(target / "owners.lock");
}

void forget_package_fingerprints(const fs::path& target, std::string_view package) {
  // The name comes from a manifest: one that could reach outside a state folder is left alone.
  if (!is_plain_package_name(package)) return;
  std::error_code ec;
  for (const fs::path& profile : profile_folders(target)) {
    fs::remove_all(profile / "build" / package, ec);
    for (const char* state : {".fingerprint", "build"}) {
      std::vector<fs::path> doomed;
      for (fs::directory_iterator it(profile / state, ec), end; !ec && it != end;
           it.increment(ec)) {
        std::error_code type_ec;
        if (it->is_directory(type_ec) &&
            is_hashed_folder_of(it->path().filename().native(), package)) {
          doomed.push_back(it->path());
        }
      }
      for (const fs::path& folder : doomed)
        fs::remove_all(folder, ec);
    }
  }
}

}  // namespace zelvane::cache
