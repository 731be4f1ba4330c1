/*
 * Locates an Android NDK root, and the d8 and android.jar of an Android SDK, by probing the file
 * system for the files a usable install must hold. Both searches walk their sources in a fixed
 * order and hand side-by-side versions to one shared picker, which filters a folder's entries with
 * a caller's test and ranks the rest by the numbers in their names. Nothing is cached, so each
 * call reads the environment and the disk again. Failed probes count as "not there", and a search
 * throws only once it has no usable result.
 */
#include "process/android_sdk.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>
#include <system_error>

#include "base/error.h"

namespace zelvane::process {
namespace fs = std::filesystem;

namespace {

// A variable that is set but empty gives an empty path, not nullopt, so callers still take it as
// set.
std::optional<fs::path> env_path(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return fs::path(value);
}

// The error_code overload makes a missing or unreadable path answer false instead of throwing, so
// a search can move on to its next place.
bool is_folder(const fs::path& path) {
  std::error_code code;
  return fs::is_directory(path, code);
}

bool is_file(const fs::path& path) {
  std::error_code code;
  return fs::is_regular_file(path, code);
}

bool ndk_is_usable(const fs::path& root) {
  // Joined to an empty root, the path below would be relative and would probe the working
  // directory.
  return !root.empty() &&
         is_folder(root / "toolchains" / "llvm" / "prebuilt" / std::string(ndk_host_tag()) / "bin");
}

std::optional<fs::path> newest_ndk_in(const fs::path& folder) {
  return newest_version_folder(folder, [](const fs::path& entry) {
    return is_file(entry / "source.properties") && ndk_is_usable(entry);
  });
}

}  // namespace

std::string_view ndk_host_tag() {
#if defined(_WIN32)
  return "windows-x86_64";
#elif defined(__APPLE__)
  return "darwin-x86_64";
#else
  return "linux-x86_64";
#endif
}

std::vector<std::uint32_t> version_key(std::string_view name) {
  std::vector<std::uint32_t> key;
  size_t i = 0;
  while (i < name.size()) {
    if (name[i] < '0' || name[i] > '9') {
      ++i;
      continue;
    }
    std::uint64_t value = 0;
    bool fits = true;
    for (; i < name.size() && name[i] >= '0' && name[i] <= '9'; ++i) {
      value = value * 10 + static_cast<std::uint64_t>(name[i] - '0');
      // Clamping keeps the next `value * 10` within 64 bits however long the digit run is; `fits`
      // stays false, so the piece is dropped whole. 4294967295 is kept, 4294967296 is not.
      if (value > UINT32_MAX) {
        fits = false;
        value = UINT32_MAX;  // keeps reading the piece without overflowing
      }
    }
    if (fits) key.push_back(static_cast<std::uint32_t>(value));
  }
  return key;
}

std::optional<fs::path> newest_version_folder(const fs::path& folder,
                                              const std::function<bool(const fs::path&)>& accept) {
  std::vector<std::pair<std::vector<std::uint32_t>, fs::path>> kept;
  std::error_code code;
  fs::directory_iterator entries(folder, code);
  if (code) return std::nullopt;
  // A failed increment turns the iterator into the end one, so an error midway keeps the entries
  // accepted so far.
  for (auto it = entries; it != fs::directory_iterator(); it.increment(code)) {
    if (code) break;
    if (!accept(it->path())) continue;
    kept.emplace_back(version_key(it->path().filename().string()), it->path());
  }
  if (kept.empty()) return std::nullopt;
  // Keys compare number by number, so 9.0 sorts before 28.0, which text order would reverse; a key
  // that is a prefix of another sorts first, and one without numbers lowest. The sort must be
  // stable for `back()` to be the last listed among equal keys.
  std::stable_sort(kept.begin(), kept.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  return kept.back().second;
}

fs::path usable_android_ndk(const fs::path& root) {
  if (ndk_is_usable(root)) return root;
  bail("{} is not a usable Android NDK (no toolchains/llvm/prebuilt/{}/bin)", display_path(root),
       ndk_host_tag());
}

fs::path find_android_ndk(const std::optional<fs::path>& option) {
  if (option) return usable_android_ndk(*option);
  for (const char* name : {"ANDROID_NDK_HOME", "ANDROID_NDK_ROOT"}) {
    // The first variable that is set decides: an unusable path throws here instead of falling
    // through to the SDK folders.
    if (const std::optional<fs::path> root = env_path(name)) return usable_android_ndk(*root);
  }
  for (const char* name : {"ANDROID_HOME", "ANDROID_SDK_ROOT"}) {
    if (const std::optional<fs::path> sdk = env_path(name)) {
      // Unlike the NDK variables, an SDK without a usable NDK is passed over and the search goes
      // on.
      if (std::optional<fs::path> found = newest_ndk_in(*sdk / "ndk")) return *found;
    }
  }
  for (const fs::path& sdk : android_sdk_candidates()) {
    if (std::optional<fs::path> found = newest_ndk_in(sdk / "ndk")) return *found;
  }
  throw Error(
      "Android NDK not found: set ANDROID_NDK_HOME, pass `--ndk <path>`, or install one with "
      "`sdkmanager \"ndk;28.0.13004108\"`");
}

std::vector<fs::path> android_sdk_candidates() {
  std::vector<fs::path> list;
  if (const std::optional<fs::path> home = env_path("HOME")) {
    list.push_back(*home / "Android/Sdk");
    list.push_back(*home / "Library/Android/sdk");
    list.push_back(*home / "Documents/Android/Sdk");
  }
  if (const std::optional<fs::path> local = env_path("LOCALAPPDATA"))
    list.push_back(*local / "Android/Sdk");
  list.emplace_back("/usr/lib/android-sdk");
  list.emplace_back("/opt/android-sdk");
  return list;
}

std::pair<fs::path, fs::path> find_android_sdk_tools() {
  std::vector<fs::path> folders;
  for (const char* name : {"ANDROID_HOME", "ANDROID_SDK_ROOT"}) {
    if (const std::optional<fs::path> sdk = env_path(name)) folders.push_back(*sdk);
  }
  for (fs::path& candidate : android_sdk_candidates())
    folders.push_back(std::move(candidate));
  // The choice of SDK is final: if it lacks d8 or android.jar, the calls below throw without
  // trying later folders.
  const auto sdk = std::find_if(folders.begin(), folders.end(), [](const fs::path& folder) {
    return is_folder(folder / "build-tools") && is_folder(folder / "platforms");
  });
  if (sdk == folders.end()) throw Error("Android SDK not found; set ANDROID_HOME");
  const std::optional<fs::path> tools = newest_version_folder(
      *sdk / "build-tools", [](const fs::path& entry) { return is_file(entry / "d8"); });
  if (!tools) throw Error("no d8 in the SDK's build-tools; install build-tools with sdkmanager");
  const std::optional<fs::path> platform = newest_version_folder(
      *sdk / "platforms", [](const fs::path& entry) { return is_file(entry / "android.jar"); });
  if (!platform) {
    throw Error("no android.jar in the SDK's platforms; install a platform with sdkmanager");
  }
  return {*tools / "d8", *platform / "android.jar"};
}

}  // namespace zelvane::process
