// Finding the Android NDK (its clang and LLVM tools build the JNI libraries) and, in the Android
// SDK, the dexer d8 and the platform's android.jar. Only the environment and the file system are
// read: an option, four environment variables and the folders where an SDK is commonly installed;
// among side-by-side versions the newest wins.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zelvane::process {

/// The NDK's prebuilt host tag of this machine ("linux-x86_64", "darwin-x86_64",
/// "windows-x86_64").
std::string_view ndk_host_tag();

/// The numbers in a folder name, in order ("28.0.13004108" gives 28, 0, 13004108; "ndk-bundle"
/// none). Pieces that do not fit 32 bits are skipped.
std::vector<std::uint32_t> version_key(std::string_view name);

/// The entry of `folder` with the newest version key among those `accept` takes; the one listed
/// last among equal keys. Nothing when none does or the folder cannot be listed.
std::optional<std::filesystem::path> newest_version_folder(
    const std::filesystem::path& folder,
    const std::function<bool(const std::filesystem::path&)>& accept);

/// `root` when `<root>/toolchains/llvm/prebuilt/<host>/bin` is a folder. Throws "{} is not a
/// usable Android NDK (no toolchains/llvm/prebuilt/{}/bin)".
std::filesystem::path usable_android_ndk(const std::filesystem::path& root);

/// The NDK: `option`, else ANDROID_NDK_HOME, ANDROID_NDK_ROOT (each used whatever it holds), else
/// the newest under `ndk` of ANDROID_HOME, ANDROID_SDK_ROOT and the SDK candidates. Throws
/// "Android NDK not found: ..." when none is found.
std::filesystem::path find_android_ndk(const std::optional<std::filesystem::path>& option);

/// The folders where an SDK is commonly installed, in the order they are tried.
std::vector<std::filesystem::path> android_sdk_candidates();

/// The SDK's newest d8 and newest android.jar, from the first SDK folder with both `build-tools`
/// and `platforms`. Throws "Android SDK not found; set ANDROID_HOME", or the message naming the
/// missing tool.
std::pair<std::filesystem::path, std::filesystem::path> find_android_sdk_tools();

}  // namespace zelvane::process
