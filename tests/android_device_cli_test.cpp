// `record` and `diff` with `--profile android` against stand-in tools: no Android SDK, adb or
// device can be had on this machine, so small scripts answer as they do. The stand-in adb keeps
// a device in a scratch folder (push and pull copy into and out of it, `shell mkdir` and
// `shell rm -rf` act on it, `getprop` answers $ABI) and, for the driver's shell line, puts
// $RESULT where the driver writes its output and prints $DRIVER_OUT and the exit marker; d8
// writes a classes.dex. The JVM driver itself is compiled by the real javac; `jar` is the JDK's.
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

constexpr const char* kAdb = R"(echo "$*" >> "$ADB_LOG"
if [ "$1" = "-s" ]; then shift 2; fi
case "$1" in
devices) printf 'List of devices attached\n%s\n' "$DEVICES" ;;
push) cp "$2" "$DEVICE$3" ;;
pull) cp "$DEVICE$2" "$3" ;;
shell)
  case "$2" in
  mkdir) mkdir -p "$DEVICE$3" && echo "$3" > "$DEVICE.scratch" ;;
  rm) rm -rf "$DEVICE$4" ;;
  getprop) echo "$ABI" ;;
  *)
    dir=$(cat "$DEVICE.scratch")
    ls "$DEVICE$dir" >> "$ADB_LOG"
    case "$2" in
    *"'record'"*) cp "$RESULT" "$DEVICE$dir/out.jsonl" ;;
    *) cp "$RESULT" "$DEVICE$dir/diff.json" ;;
    esac
    printf '%s\n' "$DRIVER_OUT"
    echo "ZV_EXIT=${EXIT:-0}" ;;
  esac ;;
*) echo "unexpected adb call" >&2; exit 9 ;;
esac
)";

struct Device {
  fs::path root;
  fs::path crate;
  BinaryOptions options;
};

// A Java unit bridged as a JNI crate, recorded once on this machine, and the stand-in tools.
Device make_device(const fs::path& root) {
  write_file(root / "app/src/Calc.java",
             "package demo;\n\npublic class Calc {\n  public static int add(int a, int b) { "
             "return a + b; }\n}\n");
  Device device{.root = root, .crate = root / "app/rust/calc-device", .options = {}};
  EXPECT_EQ(
      run_zelvane({"bridge", (root / "app").string(), "src/Calc.java", "--name", "calc-device"})
          .exit_code,
      0);
  const BinaryRun host = run_zelvane({"record", device.crate.string(), "--count", "3"});
  EXPECT_EQ(host.exit_code, 0) << host.err;
  fs::copy_file(device.crate / "cases.jsonl", root / "recorded.jsonl");

  const fs::path tools = root / "tools";
  write_script(tools / "adb", kAdb);
  const fs::path sdk = root / "sdk";
  write_script(sdk / "build-tools/34.0.0/d8",
               "echo \"$*\" >> \"$D8_LOG\"\n"
               "while [ $# -gt 0 ]; do [ \"$1\" = --output ] && echo dex > \"$2/classes.dex\"; "
               "shift; done\nexit 0\n");
  write_file(sdk / "platforms/android-34/android.jar", "jar");
  fs::create_directories(root / "device/data/local/tmp");
  device.options.env = {
      {"PATH", tools.string() + ":" + std::getenv("PATH")},
      {"ANDROID_HOME", sdk.string()},
      {"ADB_LOG", (root / "adb.log").string()},
      {"D8_LOG", (root / "d8.log").string()},
      {"DEVICE", (root / "device").string()},
      {"DEVICES", "emulator-5554\tdevice\nR58N\tunauthorized"},
      {"ABI", "x86_64"},
      {"RESULT", (root / "recorded.jsonl").string()},
      {"DRIVER_OUT", "ZV_EXIT=0"},
  };
  device.options.unset_env = {"ANDROID_SERIAL", "ANDROID_SDK_ROOT"};
  return device;
}

TEST(AndroidDeviceCli, RecordsAndDiffsOnTheOnlyReadyDevice) {
  ScratchDir scratch;
  Device device = make_device(fs::canonical(scratch.path()));
  const fs::path& root = device.root;

  const BinaryRun recorded = run_zelvane(
      {"record", device.crate.string(), "--profile", "android", "--count", "3"}, device.options);
  ASSERT_EQ(recorded.exit_code, 0) << recorded.err;
  EXPECT_NE(recorded.out.find("Recorded "), std::string::npos) << recorded.out;
  EXPECT_EQ(read_file(device.crate / "cases.jsonl"), read_file(root / "recorded.jsonl"));
  const fs::path work = device.crate / ".zelvane/android-device/record";
  for (const char* file : {"driver.jar", "targets.json", "cases.json", "out.jsonl"})
    EXPECT_TRUE(fs::is_regular_file(work / file)) << file;
  EXPECT_EQ(read_file(work / "targets.json"), R"({"add":["demo.Calc","add"]})");
  EXPECT_EQ(read_file(work / "cases.json").front(), '[');
  // The scratch folder is gone from the device after the run.
  EXPECT_TRUE(fs::is_empty(root / "device/data/local/tmp"));

  const std::string scratch_dir = read_file(root / "device.scratch");
  ASSERT_EQ(scratch_dir.back(), '\n');
  const std::string dir = scratch_dir.substr(0, scratch_dir.size() - 1);
  EXPECT_TRUE(dir.starts_with("/data/local/tmp/zelvane-")) << dir;
  const std::string expected_log = fmt::format(
      "devices\n"
      "-s emulator-5554 shell mkdir {0}\n"
      "-s emulator-5554 push {1}/driver.jar {0}/driver.jar\n"
      "-s emulator-5554 push {1}/targets.json {0}/targets.json\n"
      "-s emulator-5554 push {1}/cases.json {0}/cases.json\n"
      "-s emulator-5554 shell CLASSPATH='{0}/driver.jar' app_process -Dfile.encoding=UTF-8 "
      "'/system/bin' 'zelvane.ZelvaneDriver' 'record' '{0}/targets.json' '{0}/cases.json' "
      "'{0}/out.jsonl' '0' 2>&1; echo ZV_EXIT=$?\n"
      "cases.json\ndriver.jar\ntargets.json\n"
      "-s emulator-5554 pull {0}/out.jsonl {1}/out.jsonl\n"
      "-s emulator-5554 shell rm -rf {0}\n",
      dir, work.string());
  EXPECT_EQ(read_file(root / "adb.log"), expected_log);
  const std::string d8 = read_file(root / "d8.log");
  EXPECT_TRUE(
      d8.starts_with(fmt::format("--min-api 26 --lib {}/platforms/android-34/android.jar "
                                 "--output {}/dex ",
                                 (root / "sdk").string(), work.string())))
      << d8;
  EXPECT_NE(d8.find(".class"), std::string::npos) << d8;
}

}  // namespace
}  // namespace zelvane::testing
