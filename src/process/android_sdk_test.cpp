/*
 * Exercises the NDK search, the list of SDK folders and the search for d8 and android.jar on small
 * folder trees built in a scratch directory. The tests that touch the environment hold an EnvGuard
 * while they change it. Within a test the cases build on each other: variables and files set for
 * one expectation stay in force for the next, so reordering the steps changes what is proved.
 */
#include "process/android_sdk.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "base/error.h"
#include "support/env_guard.h"
#include "support/file_tree.h"
#include "support/run_binary.h"

namespace zelvane::process {
namespace {

namespace fs = std::filesystem;
using testing::EnvGuard;
using testing::ScratchDir;
using testing::write_file;

// Stand-in NDKs and SDKs: the folders and files the lookups test for, nothing else.
void make_ndk(const fs::path& root, bool properties = true) {
  // The folder carries this host's tag, so the tree fits whichever machine runs the test. `bin`
  // stays empty.
  fs::create_directories(root / "toolchains/llvm/prebuilt" / std::string(ndk_host_tag()) / "bin");
  if (properties) write_file(root / "source.properties", "Pkg.Revision = 28.0.13004108\n");
}

// Clears every variable the lookups read, so that this machine's own SDK does not count.
void clear_android_env(EnvGuard& env, const fs::path& home) {
  // HOME is pointed at a scratch folder rather than unset, so a test can later put an NDK below
  // it.
  for (const char* name :
       {"ANDROID_NDK_HOME", "ANDROID_NDK_ROOT", "ANDROID_HOME", "ANDROID_SDK_ROOT", "LOCALAPPDATA"})
    env.unset(name);
  env.set("HOME", home.string());
}

// Gives the rendered message of an `Error`. An action that does not throw reaches the last return,
// and an exception of another type passes through to the test.
std::string error_of(const std::function<void()>& action) {
  try {
    action();
  } catch (const Error& error) {
    return error.render();
  }
  return "";
}

TEST(AndroidVersionKey, ReadsTheNumbersOfAName) {
  using Key = std::vector<std::uint32_t>;
  EXPECT_EQ(version_key("28.0.13004108"), (Key{28, 0, 13004108}));
  EXPECT_EQ(version_key("android-35"), (Key{35}));
  // The digits in "rc1" count as a fourth number, so as a vector this key sorts after {35, 0, 0}.
  EXPECT_EQ(version_key("35.0.0-rc1"), (Key{35, 0, 0, 1}));
  EXPECT_EQ(version_key("ndk-bundle"), Key{});
  // 99999999999 does not fit in 32 bits (the largest is 4294967295). It is dropped, not clamped,
  // and the 2 moves up into its place.
  EXPECT_EQ(version_key("1.99999999999.2"), (Key{1, 2}));
}

TEST(AndroidNdk, OptionThenVariablesThenSideBySideVersions) {
  ScratchDir scratch;
  EnvGuard env;
  clear_android_env(env, scratch.path() / "home");
  const fs::path good = scratch.path() / "good";
  const fs::path other = scratch.path() / "other";
  const fs::path bad = scratch.path() / "bad";
  make_ndk(good);
  make_ndk(other);
  fs::create_directories(bad);
  const std::string unusable = bad.string() +
                               " is not a usable Android NDK (no toolchains/llvm/prebuilt/" +
                               std::string(ndk_host_tag()) + "/bin)";

  EXPECT_EQ(error_of([] { find_android_ndk(std::nullopt); }),
            "Android NDK not found: set ANDROID_NDK_HOME, pass `--ndk <path>`, or install one "
            "with `sdkmanager \"ndk;28.0.13004108\"`");
  const fs::path sdk = scratch.path() / "sdk";
  // Two complete versions, then three with higher numbers that each lack something. The expected
  // answer is therefore 28.0.13004108, the newest usable one, not the highest name.
  make_ndk(sdk / "ndk/27.1.12297006");
  make_ndk(sdk / "ndk/28.0.13004108");
  make_ndk(sdk / "ndk/29.0.1", false);                   // no source.properties
  fs::create_directories(sdk / "ndk/30.0.1");            // no toolchain
  write_file(sdk / "ndk/31.0.0", "a file, not an NDK");  // a file
  env.set("ANDROID_HOME", sdk.string());
  EXPECT_EQ(find_android_ndk(std::nullopt), sdk / "ndk/28.0.13004108");

  // ANDROID_HOME still leads to a usable 28.0.13004108, so this shows that the variable naming an
  // NDK directly goes first.
  env.set("ANDROID_NDK_ROOT", other.string());
  EXPECT_EQ(find_android_ndk(std::nullopt), other);
  // A bad ANDROID_NDK_HOME is an error of its own: the search does not fall back to the good NDK
  // that ANDROID_NDK_ROOT still names.
  env.set("ANDROID_NDK_HOME", bad.string());
  EXPECT_EQ(error_of([] { find_android_ndk(std::nullopt); }), unusable);
  env.set("ANDROID_NDK_HOME", "");
  EXPECT_NE(error_of([] { find_android_ndk(std::nullopt); }), "");
  env.set("ANDROID_NDK_HOME", other.string());
  EXPECT_EQ(find_android_ndk(good), good);
  // The same holds for the option: a bad path fails although ANDROID_NDK_HOME is good.
  EXPECT_EQ(error_of([&] { find_android_ndk(bad); }), unusable);

  // Only a bundle in a home candidate: its empty key still makes it the newest.
  clear_android_env(env, scratch.path() / "home");
  make_ndk(scratch.path() / "home/Android/Sdk/ndk/ndk-bundle");
  EXPECT_EQ(find_android_ndk(std::nullopt), scratch.path() / "home/Android/Sdk/ndk/ndk-bundle");
}

TEST(AndroidSdk, CandidatesFollowTheVariablesThatAreSet) {
  EnvGuard env;
  env.unset("HOME");
  // Only the paths are compared, so none of these folders has to exist.
  env.set("LOCALAPPDATA", "/local");
  EXPECT_EQ(
      android_sdk_candidates(),
      (std::vector<fs::path>{"/local/Android/Sdk", "/usr/lib/android-sdk", "/opt/android-sdk"}));
  env.set("HOME", "/h");
  env.unset("LOCALAPPDATA");
  EXPECT_EQ(
      android_sdk_candidates(),
      (std::vector<fs::path>{"/h/Android/Sdk", "/h/Library/Android/sdk", "/h/Documents/Android/Sdk",
                             "/usr/lib/android-sdk", "/opt/android-sdk"}));
}

TEST(AndroidSdk, NewestD8AndAndroidJarOfTheFirstCompleteSdk) {
  ScratchDir scratch;
  EnvGuard env;
  clear_android_env(env, scratch.path() / "home");
  EXPECT_EQ(error_of([] { find_android_sdk_tools(); }), "Android SDK not found; set ANDROID_HOME");
  const fs::path partial = scratch.path() / "partial";
  // This SDK has the newest build-tools of the test but no platforms folder. If completeness were
  // not checked first, its 36.0.0 would win over 35.0.0.
  fs::create_directories(partial / "build-tools/36.0.0");
  write_file(partial / "build-tools/36.0.0/d8");
  const fs::path sdk = scratch.path() / "sdk";
  for (const char* version : {"34.0.0", "35.0.0"})
    write_file(sdk / "build-tools" / version / "d8");
  fs::create_directories(sdk / "build-tools/36.0.0-rc1");  // without d8
  for (const char* level : {"android-34", "android-35"})
    write_file(sdk / "platforms" / level / "android.jar");
  env.set("ANDROID_HOME", partial.string());  // no platforms: skipped
  env.set("ANDROID_SDK_ROOT", sdk.string());
  EXPECT_EQ(find_android_sdk_tools(), std::make_pair(sdk / "build-tools/35.0.0/d8",
                                                     sdk / "platforms/android-35/android.jar"));

  // Once chosen, an SDK without the tool fails rather than trying the next one.
  fs::create_directories(partial / "platforms");
  // An empty platforms folder is enough for this SDK to be chosen, though ANDROID_SDK_ROOT still
  // names one with both tools.
  EXPECT_EQ(error_of([] { find_android_sdk_tools(); }),
            "no android.jar in the SDK's platforms; install a platform with sdkmanager");
  // Only the file goes. The build-tools folder stays, so the SDK is still chosen, and with both
  // tools now absent the message is about d8.
  fs::remove_all(partial / "build-tools/36.0.0/d8");
  EXPECT_EQ(error_of([] { find_android_sdk_tools(); }),
            "no d8 in the SDK's build-tools; install build-tools with sdkmanager");
}

}  // namespace
}  // namespace zelvane::process
