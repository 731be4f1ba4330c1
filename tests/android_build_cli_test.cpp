// `zelvane build --profile android` against stand-in tools: the Android NDK, cargo and rustup
// cannot be had on this machine, so small scripts in a scratch folder answer as they do (the NDK's
// clang wrappers exist, llvm-nm lists exports, llvm-readelf lists LOAD segments, cargo writes the
// library where a cross build puts it and logs its command line and environment). The crate is a
// JNI crate that `bridge` makes for a Java class.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/file_tree.h"
#include "support/run_binary.h"

namespace zelvane::testing {
namespace {

namespace fs = std::filesystem;

void write_script(const fs::path& path, const std::string& body) {
  write_file(path, "#!/bin/sh\n" + body);
  fs::permissions(path, fs::perms::owner_all);
}

TEST(AndroidBuildCli, BuildsChecksAndInstallsEveryAbiWithStandInTools) {
  ScratchDir scratch;
  // Expected messages and logs below hold whole absolute paths and are compared as exact strings,
  // so links in the scratch path are resolved once here and every later path is built from the
  // result.
  const fs::path root = fs::canonical(scratch.path());
  write_file(root / "app/src/Calc.java",
             "package demo;\n\npublic class Calc {\n  public static int add(int a, int b) { "
             "return a + b; }\n}\n");
  ASSERT_EQ(
      run_zelvane({"bridge", (root / "app").string(), "src/Calc.java", "--name", "calc-droid"})
          .exit_code,
      0);
  const fs::path crate = root / "app/rust/calc-droid";

  const fs::path ndk = root / "ndk";
  const fs::path bin = ndk / "toolchains/llvm/prebuilt/linux-x86_64/bin";
  // Wrappers exist for API 26 alone, which is what makes `--api 27` fail below. The i686 wrapper
  // is present too, so the later x86 refusal comes from the missing Rust target and not from a
  // missing linker.
  for (const char* wrapper :
       {"aarch64-linux-android26-clang", "armv7a-linux-androideabi26-clang",
        "x86_64-linux-android26-clang", "i686-linux-android26-clang", "llvm-ar"})
    write_script(bin / wrapper, "exit 0\n");
  // llvm-nm lists what lib.rs declares, less any name in $DROP; llvm-readelf one LOAD line
  // aligned at $ALIGN.
  write_script(bin / "llvm-nm",
               fmt::format("grep -o 'extern \"system\" fn Java_[A-Za-z0-9_]*' {}/src/lib.rs | "
                           "sed 's/.* fn /0000000000001000 T /' | grep -v \"${{DROP:-^$}}\"\n",
                           crate.string()));
  // The default 0x4000 is 16384 bytes, the 16 KB that the check asks for; a case that sets ALIGN
  // to 0x1000 gets 4096 and should fail.
  write_script(bin / "llvm-readelf",
               "echo 'Program Headers:'\n"
               "echo '  LOAD           0x000000 0x0000000000000000 0x0000000000000000 0x001234 "
               "0x001234 R   '\"${ALIGN:-0x4000}\"\n");
  const fs::path tools = root / "tools";
  write_script(tools / "rustup", "cat \"$TARGETS\"\n");
  // In `build --release --target <triple> ...` the fourth argument is the triple, so the library
  // lands in `<target dir>/<triple>/release`. The four logged variables belong to three different
  // targets, so an empty column in the log shows that a build did not receive a setting meant for
  // another target.
  write_script(tools / "cargo",
               "echo \"$* | $CARGO_TARGET_AARCH64_LINUX_ANDROID_LINKER | "
               "$CC_armv7_linux_androideabi | $AR_x86_64_linux_android | "
               "$CARGO_TARGET_X86_64_LINUX_ANDROID_RUSTFLAGS\" >> \"$LOG\"\n"
               "mkdir -p \"$CARGO_TARGET_DIR/$4/release\"\n"
               "echo built > \"$CARGO_TARGET_DIR/$4/release/libcalc_droid.so\"\n");
  // The i686 target is left out so that x86 counts as not installed, and the blanks around the
  // last name check that the listing is trimmed.
  write_file(root / "targets",
             "aarch64-linux-android\narmv7-linux-androideabi\n  x86_64-linux-android  \n");
  BinaryOptions options;
  options.env["PATH"] = tools.string() + ":/usr/bin:/bin";
  options.env["ANDROID_NDK_HOME"] = ndk.string();
  options.env["CARGO_TARGET_DIR"] = (root / "target").string();
  options.env["TARGETS"] = (root / "targets").string();
  options.env["LOG"] = (root / "cargo.log").string();

  // No `--abi` is given, so the build covers the ABIs whose Rust targets are listed as installed.
  // x86 is passed over without an error here, while naming it explicitly is refused further down.
  const BinaryRun built = run_zelvane({"build", crate.string(), "--profile", "android"}, options);
  ASSERT_EQ(built.exit_code, 0) << built.err;
  std::string expected;
  for (const char* abi : {"arm64-v8a", "armeabi-v7a", "x86_64"}) {
    expected += fmt::format(
        "Built {}/jniLibs/{}/libcalc_droid.so (2 JNI entry points checked, "
        "API 26)\n",
        crate.string(), abi);
    EXPECT_EQ(read_file(crate / "jniLibs" / abi / "libcalc_droid.so"), "built\n");
  }
  EXPECT_EQ(built.out, expected);
  const std::string flags =
      "-C link-arg=-Wl,-z,max-page-size=16384 -C link-arg=-Wl,-z,common-page-size=16384";
  // Comparing the whole log fixes the order and the number of cargo calls. Row two, for armv7,
  // fills just the CC column; row three, for x86_64, fills AR and RUSTFLAGS.
  EXPECT_EQ(read_file(root / "cargo.log"),
            fmt::format("build --release --target aarch64-linux-android --manifest-path "
                        "{0}/Cargo.toml | {1}/aarch64-linux-android26-clang |  |  | \n"
                        "build --release --target armv7-linux-androideabi --manifest-path "
                        "{0}/Cargo.toml |  | {1}/armv7a-linux-androideabi26-clang |  | \n"
                        "build --release --target x86_64-linux-android --manifest-path "
                        "{0}/Cargo.toml |  |  | {1}/llvm-ar | {2}\n",
                        crate.string(), bin.string(), flags));

  // `args` are appended to the plain android build command, `env` overrides the shared
  // environment, and `err` is the message without its `error: ` prefix and final newline.
  struct Refusal {
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    std::string err;
  };
  const std::string nm_path = (bin / "llvm-nm").string();
  // Asking for x86 twice must name i686 once, and arm64-v8a, being installed, must not be named.
  // `--ndk` wins over the valid ANDROID_NDK_HOME. `n_1add` is the JNI spelling of `n_add`, since
  // an underscore in a Java name is written `_1`.
  const std::vector<Refusal> refusals = {
      {{"--api", "25"},
       {},
       "--api 25 is too low: the generated Java runtime needs API 26+ (java.util.Optional, "
       "java.util.function, ThreadLocal.withInitial)"},
      {{"--api", "27"},
       {},
       fmt::format("no NDK linker for API 27 at {}/aarch64-linux-android27-clang; this NDK does "
                   "not ship that API level, lower `--api` (minimum 26)",
                   bin.string())},
      {{"--abi", "arm64"},
       {},
       "unknown Android ABI `arm64`; use one of arm64-v8a, armeabi-v7a, x86_64, x86"},
      {{"--abi", "x86", "--abi", "x86", "--abi", "arm64-v8a"},
       {},
       "Rust targets for Android are not installed: rustup target add i686-linux-android"},
      {{"--ndk", (root / "app").string()},
       {},
       fmt::format("{}/app is not a usable Android NDK (no toolchains/llvm/prebuilt/linux-x86_64/"
                   "bin)",
                   root.string())},
      {{"--abi", "x86_64"},
       {{"DROP", "n_1add"}},
       fmt::format("the x86_64 library {}/target/x86_64-linux-android/release/libcalc_droid.so "
                   "does not export Java_zelvane_CalcDroidNative_n_1add",
                   root.string())},
      {{"--abi", "x86_64"},
       {{"ALIGN", "0x1000"}},
       fmt::format("checking {}/target/x86_64-linux-android/release/libcalc_droid.so: 1 LOAD "
                   "segment is not 16 KB aligned:   LOAD           0x000000 0x0000000000000000 "
                   "0x0000000000000000 0x001234 0x001234 R   0x1000",
                   root.string())},
  };
  for (const Refusal& refusal : refusals) {
    std::vector<std::string> args = {"build", crate.string(), "--profile", "android"};
    args.insert(args.end(), refusal.args.begin(), refusal.args.end());
    // A fresh copy for each case keeps DROP or ALIGN from leaking into the next one.
    BinaryOptions with = options;
    for (const auto& [name, value] : refusal.env)
      with.env[name] = value;
    const BinaryRun run = run_zelvane(args, with);
    EXPECT_EQ(run.exit_code, 2) << refusal.err;
    EXPECT_EQ(run.err, "error: " + refusal.err + "\n");
  }
  // An armeabi-v7a library is not checked for alignment; rustup absent goes straight to cargo.
  BinaryOptions no_rustup = options;
  no_rustup.env["ALIGN"] = "0x1000";
  // x86 was refused above because rustup did not list its target; with rustup gone the same ABI
  // builds, and its 4 KB alignment passes as well.
  fs::remove(tools / "rustup");
  const BinaryRun v7 = run_zelvane(
      {"build", crate.string(), "--profile", "android", "--abi", "armeabi-v7a", "--abi", "x86"},
      no_rustup);
  EXPECT_EQ(v7.exit_code, 0) << v7.err;
}

}  // namespace
}  // namespace zelvane::testing
