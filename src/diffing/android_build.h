// `build --profile android`: the Rust port of a Java or Kotlin unit compiled with the Android
// NDK into one JNI library per ABI, each checked for the JNI entry points that src/lib.rs
// declares and, on the 64-bit ABIs, for 16 KB aligned segments, then installed under jniLibs/.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "cli/commands.h"
#include "json/value.h"

namespace zelvane::diffing {

/// One Android ABI and the names its toolchains give it.
struct AndroidAbi {
  std::string_view name;
  std::string_view clang_prefix;
  std::string_view rust_target;
  bool check_alignment;
};

/// The lowest API level the generated Java runtime runs on.
inline constexpr std::uint32_t kMinAndroidApi = 26;

/// The ABI named exactly `text`. Throws "unknown Android ABI `{}`; use one of ...".
const AndroidAbi& parse_android_abi(std::string_view text);

/// The `Java_...` names of the `extern "system" fn` declarations of a lib.rs, in file order.
std::vector<std::string> jni_entry_points(std::string_view lib_rs);

struct AndroidLibrary {
  std::string abi;
  std::filesystem::path path;
  std::uint64_t entry_points = 0;
};

struct AndroidBuildReport {
  std::filesystem::path ndk;
  std::uint32_t api = kMinAndroidApi;
  std::vector<AndroidLibrary> libraries;
};

/// The JSON form: `ndk`, `api`, `libraries` (each `abi`, `path`, `entry_points`).
json::Value android_report_json(const AndroidBuildReport& report);

/// Builds, checks and installs the crate's JNI library for each ABI asked for.
AndroidBuildReport build_android_crate(const std::filesystem::path& crate_dir,
                                       const cli::Build& options);

}  // namespace zelvane::diffing
