/*
 * Decides whether a crate builds in the shared cargo target folder or in its own, and keeps the
 * owners file that settles it. shared_target_dir does the work: it resolves the crate folder,
 * reads its package names, takes the lock, loads and prunes the owners, and writes them back
 * before the lock is released. A package that newly takes its name first has old build state under
 * that name removed, so cargo does not reuse what another crate left. The environment is read in
 * shared_target_location, which shared_target_for calls on each use.
 */
#include "cache/shared_target.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <map>
#include <system_error>

#include "base/error.h"
#include "base/path_text.h"
#include "base/scratch.h"
#include "cache/cargo_manifest.h"
#include "json/json.h"
#include "paths/atomic_write.h"
#include "paths/crate_folder.h"
#include "paths/guarded_read.h"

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
    // A folder that cannot be opened gives an empty list, and an error on the way ends the listing
    // with what was found.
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

// Refuses the empty name as well: joined to a `build` folder it would name that folder itself.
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
  // The least that fits is a dash and one digit: for `calc`, `calc-` has 5 characters where 6 are
  // needed, and `calculator-12` has `u` where the dash belongs.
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

using Owners = std::map<std::string, std::string>;  // ordered by the names' bytes

// The owners map in `text`; anything but a JSON object of texts reads as an empty map.
Owners parse_owners(std::string_view text) {
  Owners owners;
  try {
    const json::Value value = json::parse(text);
    if (!value.is_object()) return {};
    for (const auto& [name, folder] : value.as_object()) {
      // One entry that is not a text discards the entries read before it too.
      if (!folder.is_string()) return {};
      owners[name] = folder.as_string();
    }
  } catch (const Error&) {
    return {};
  }
  return owners;
}

// Keeps the entries whose folder still declares the name; a folder whose manifest cannot be
// read keeps its entries while its Cargo.toml exists.
void prune_owners(Owners& owners) {
  std::erase_if(owners, [](const Owners::value_type& entry) {
    const auto& [name, folder] = entry;
    if (const std::optional<std::vector<std::string>> names = read_cargo_package_name(folder)) {
      return std::find(names->begin(), names->end(), name) == names->end();
    }
    // Reached when the package names could not be read: only a Cargo.toml that is a regular file
    // keeps the entry, so a deleted crate gives up its names.
    struct stat info;
    return !(::stat((fs::path(folder) / "Cargo.toml").c_str(), &info) == 0 &&
             S_ISREG(info.st_mode));
  });
}

std::string owners_text(const Owners& owners) {
  json::Object object;
  for (const auto& [name, folder] : owners)
    object.insert_or_assign(name, folder);
  return json::to_pretty_string(object);
}

}  // namespace

SharedTarget shared_target_dir(const fs::path& target, const fs::path& crate_dir) {
  const SharedTarget local{crate_dir / "target", false};
  if (crate_dir.empty()) throw Error("cannot make an empty path absolute");
  paths::refuse_links_leaving_crate(crate_dir, "target");
  std::error_code ec;
  const fs::path absolute = fs::absolute(crate_dir, ec);
  if (ec) throw Error::from_code(ec);
  // Owners are stored and compared by this path, so spellings such as `unit/.` and `unit` must
  // come out the same.
  fs::path resolved = fs::canonical(absolute, ec);
  if (ec) resolved = absolute;

  const std::optional<std::vector<std::string>> names = read_cargo_package_name(resolved);
  if (!names || names->empty()) return local;
  with_file_context(FileAction::Creating, target, [&] { fs::create_directories(target); });

  // Held until the function returns, so that no other holder of this lock can change owners.json
  // between the read and the write below.
  const FileLock lock = lock_shared_target(target);
  const fs::path owners_path = target / "owners.json";
  std::string text;  // a missing owners file is an empty one
  try {
    text = paths::read_whole_regular_file(owners_path, paths::FinalLink::Follow);
  } catch (const Error& e) {
    if (e.os_code() != ENOENT) throw;
  }
  Owners owners = parse_owners(text);
  prune_owners(owners);
  // All names or none: a single name owned by another folder sends the crate to its own target and
  // takes nothing.
  const bool usable = std::all_of(names->begin(), names->end(), [&](const std::string& name) {
    const auto owner = owners.find(name);
    return owner == owners.end() || fs::path(owner->second) == resolved;
  });
  if (usable) {
    // Must come before the loop below, which would make the name look owned. A crate that already
    // owns its name keeps its build state, so cargo need not rebuild it.
    if (!owners.contains(names->front())) forget_package_fingerprints(target, names->front());
    const std::string folder = path_utf8(resolved);
    for (const std::string& name : *names)
      owners[name] = folder;
  }
  // Also written when the crate is refused, so that the pruning is kept.
  paths::write_file_atomically(owners_path, owners_text(owners));
  return usable ? SharedTarget{target, true} : local;
}

SharedTarget shared_target_for(const fs::path& crate_dir) {
  return shared_target_dir(shared_target_location(), crate_dir);
}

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
  return system_temp_dir() / "zelvane" / "target";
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
      // Collected first and removed after the walk, because whether a directory iterator notices
      // entries removed under it is unspecified.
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
