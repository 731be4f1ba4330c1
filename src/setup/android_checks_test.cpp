/*
 * Runs the Android and wasm checks against a made-up machine: shell scripts play rustup and adb,
 * and a scratch folder plays the SDK. Each test first calls `stand_in_tools`, which replaces PATH
 * and HOME and clears the Android variables, and then adds the pieces a case needs. The expected
 * texts are exact, so rewording a detail or fix in the checks means changing it here too. The
 * scripts need a POSIX shell at /bin/sh.
 */
#include "setup/android_checks.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/env_guard.h"
#include "support/file_tree.h"
#include "support/run_binary.h"

namespace zelvane::setup {
namespace {

namespace fs = std::filesystem;
using testing::EnvGuard;
using testing::ScratchDir;
using testing::write_file;

// PATH holding only stand-in rustup and adb scripts (or none), and no Android variables.
void stand_in_tools(EnvGuard& env, const fs::path& bin, const std::string& rustup_lines, bool adb) {
  fs::create_directories(bin);
  // An empty string writes no script at all, which gives the case of a machine without rustup.
  if (!rustup_lines.empty()) {
    // Callers pass a backslash and an n, not a line break; the script's printf turns them into
    // one.
    write_file(bin / "rustup", "#!/bin/sh\nprintf '" + rustup_lines + "'\n");
    fs::permissions(bin / "rustup", fs::perms::owner_all);
  }
  if (adb) {
    write_file(bin / "adb", "#!/bin/sh\necho 'Android Debug Bridge version 1.0.41'\necho x\n");
    fs::permissions(bin / "adb", fs::perms::owner_all);
  }
  // The scripts still run with this bare PATH, because they name /bin/sh by its full path and use
  // commands built into the shell.
  env.set("PATH", bin.string());
  // This folder is not created, so nothing can be found below HOME.
  env.set("HOME", (bin / "home").string());
  for (const char* name :
       {"ANDROID_NDK_HOME", "ANDROID_NDK_ROOT", "ANDROID_HOME", "ANDROID_SDK_ROOT", "LOCALAPPDATA"})
    env.unset(name);
}

TEST(AndroidDoctorRows, RustupTargetsAndAdb) {
  ScratchDir scratch;
  EnvGuard env;
  stand_in_tools(env, scratch.path() / "none", "", false);
  const DoctorCheck wasm = check_wasm_target();
  const DoctorCheck targets = check_android_targets();
  EXPECT_EQ(wasm.status, DoctorStatus::Missing);
  EXPECT_EQ(wasm.detail, "`rustup` not found or did not run");
  EXPECT_EQ(wasm.fix, "rustup target add wasm32-unknown-unknown");
  // Both rows report the same cause, but their fixes differ: the wasm row still gives the target
  // command, the Android row says to install rustup.
  EXPECT_EQ(targets.detail, wasm.detail);
  EXPECT_EQ(targets.fix, "install Rust with rustup (https://rustup.rs) to add Android targets");
  const DoctorCheck adb = check_adb();
  EXPECT_EQ(adb.status, DoctorStatus::Missing);
  EXPECT_FALSE(adb.required);

  // The blanks around the wasm name check that lines are trimmed, and armv7 is left out so that
  // exactly one Android target is absent.
  stand_in_tools(env, scratch.path() / "some",
                 "aarch64-linux-android\\n  wasm32-unknown-unknown  \\nx86_64-linux-android\\n",
                 true);
  EXPECT_EQ(check_wasm_target().status, DoctorStatus::Ok);
  EXPECT_EQ(check_wasm_target().fix, std::nullopt);
  const DoctorCheck partial = check_android_targets();
  EXPECT_EQ(partial.detail, "not installed: armv7-linux-androideabi");
  EXPECT_EQ(partial.fix, "rustup target add armv7-linux-androideabi");
  // The adb script prints two lines, and the row keeps the first.
  EXPECT_EQ(check_adb().detail, "Android Debug Bridge version 1.0.41");

  stand_in_tools(env, scratch.path() / "all",
                 "aarch64-linux-android\\narmv7-linux-androideabi\\nx86_64-linux-android\\n",
                 false);
  const DoctorCheck all = check_android_targets();
  EXPECT_EQ(all.status, DoctorStatus::Ok);
  EXPECT_EQ(all.detail,
            "aarch64-linux-android, armv7-linux-androideabi, x86_64-linux-android installed");
  EXPECT_EQ(check_wasm_target().detail, "wasm32-unknown-unknown not installed");
}

TEST(AndroidDoctorRows, NdkAndBuildToolsSayWhatTheLookupsFind) {
  ScratchDir scratch;
  EnvGuard env;
  stand_in_tools(env, scratch.path() / "bin", "", false);
  const fs::path sdk = scratch.path() / "sdk";
  fs::create_directories(sdk / "ndk/28.0.13004108/toolchains/llvm/prebuilt/linux-x86_64/bin");
  write_file(sdk / "ndk/28.0.13004108/source.properties");
  write_file(sdk / "build-tools/35.0.0/d8");
  // With an empty platforms folder d8 is present but android.jar is not, so the build-tools row
  // stays missing until the jar is written below.
  fs::create_directories(sdk / "platforms");
  env.set("ANDROID_HOME", sdk.string());
  EXPECT_EQ(check_android_ndk().detail, (sdk / "ndk/28.0.13004108").string());
  const DoctorCheck tools = check_android_build_tools();
  EXPECT_EQ(tools.status, DoctorStatus::Missing);
  EXPECT_EQ(tools.detail,
            "no android.jar in the SDK's platforms; install a platform with sdkmanager; `record "
            "--profile android` on a device needs them");
  EXPECT_EQ(tools.fix, "sdkmanager \"build-tools;35.0.0\" \"platforms;android-35\"");
  write_file(sdk / "platforms/android-35/android.jar");
  EXPECT_EQ(check_android_build_tools().detail,
            (sdk / "build-tools/35.0.0/d8").string() + " and " +
                (sdk / "platforms/android-35/android.jar").string());

  // This folder holds no toolchains. ANDROID_NDK_HOME wins over the NDK that ANDROID_HOME still
  // offers, and the lookup fails instead of falling back to it.
  env.set("ANDROID_NDK_HOME", scratch.path().string());
  const DoctorCheck ndk = check_android_ndk();
  EXPECT_EQ(ndk.status, DoctorStatus::Missing);
  EXPECT_EQ(ndk.detail, scratch.path().string() +
                            " is not a usable Android NDK (no "
                            "toolchains/llvm/prebuilt/linux-x86_64/bin)");
  EXPECT_EQ(ndk.fix,
            "sdkmanager \"ndk;28.0.13004108\"  (or set ANDROID_NDK_HOME to an installed NDK)");
}

}  // namespace
}  // namespace zelvane::setup
