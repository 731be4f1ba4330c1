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

// Replaces the mode with 0700, so that the tool under test can execute the script.
void write_script(const fs::path& path, const std::string& body) {
  write_file(path, "#!/bin/sh\n" + body);
  fs::permissions(path, fs::perms::owner_all);
}

// Each call is logged before `-s <serial>` is shifted away, which leaves the subcommand in `$1`.
// The driver's shell line arrives as one argument, so it matches none of the named commands and
// falls to `*`, where `ls` logs what had been pushed by then. The scratch path is kept in
// `$DEVICE.scratch`, beside the device folder, so it outlives the `rm -rf` and the test can read
// it. The exit marker is printed after DRIVER_OUT, and a call the script does not know exits 9.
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
  // ASSERT_* works only in functions that return void, so a failed setup step is reported here
  // with EXPECT_* and does not stop the function.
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
  // The loop shifts through the arguments until `$1` is `--output`, when `$2` is the folder that
  // gets classes.dex. The script does not create that folder, so it has to exist before d8 is
  // called.
  write_script(sdk / "build-tools/34.0.0/d8",
               "echo \"$*\" >> \"$D8_LOG\"\n"
               "while [ $# -gt 0 ]; do [ \"$1\" = --output ] && echo dex > \"$2/classes.dex\"; "
               "shift; done\nexit 0\n");
  write_file(sdk / "platforms/android-34/android.jar", "jar");
  // Tests call `fs::is_empty` on this folder, which throws if it is absent, and some runs are
  // refused before anything is created on the device.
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
  // Values from the developer's own shell would otherwise choose the device or the SDK in place of
  // the ones set above.
  device.options.unset_env = {"ANDROID_SERIAL", "ANDROID_SDK_ROOT"};
  return device;
}

TEST(AndroidDeviceCli, RecordsAndDiffsOnTheOnlyReadyDevice) {
  ScratchDir scratch;
  Device device = make_device(fs::canonical(scratch.path()));
  const fs::path& root = device.root;

  const BinaryRun recorded = run_zelvane(
      {"record", device.crate.string(), "--profile", "android", "--count", "3", "--messages"},
      device.options);
  ASSERT_EQ(recorded.exit_code, 0) << recorded.err;
  EXPECT_NE(recorded.out.find("Recorded "), std::string::npos) << recorded.out;
  EXPECT_EQ(read_file(device.crate / "cases.jsonl"), read_file(root / "recorded.jsonl"));
  // The work folder stays after the run; out.jsonl in it is the file pulled back from the device.
  const fs::path work = device.crate / ".zelvane/android-device/record";
  for (const char* file : {"driver.jar", "targets.json", "cases.json", "out.jsonl"})
    EXPECT_TRUE(fs::is_regular_file(work / file)) << file;
  // Each function name maps to the Java class and the method that the driver has to call.
  EXPECT_EQ(read_file(work / "targets.json"), R"({"add":["demo.Calc","add"]})");
  EXPECT_EQ(read_file(work / "cases.json").front(), '[');
  // The scratch folder is gone from the device after the run.
  EXPECT_TRUE(fs::is_empty(root / "device/data/local/tmp"));

  const std::string scratch_dir = read_file(root / "device.scratch");
  ASSERT_EQ(scratch_dir.back(), '\n');
  const std::string dir = scratch_dir.substr(0, scratch_dir.size() - 1);
  EXPECT_TRUE(dir.starts_with("/data/local/tmp/zelvane-")) << dir;
  // No device was named, so `devices` is asked first and the later calls carry the serial of the
  // ready one. The driver line ends with `echo ZV_EXIT=$?`, which carries its exit status back in
  // the output. The three bare file names come from `ls` and prove that the pushes were finished
  // before the driver started. No `getprop` appears, since a recording pushes no library.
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
  // Just the start of the command is compared in full; for the rest it is enough that class files
  // were passed.
  const std::string d8 = read_file(root / "d8.log");
  EXPECT_TRUE(
      d8.starts_with(fmt::format("--min-api 26 --lib {}/platforms/android-34/android.jar "
                                 "--output {}/dex ",
                                 (root / "sdk").string(), work.string())))
      << d8;
  EXPECT_NE(d8.find(".class"), std::string::npos) << d8;

  // The diff pushes the recording and the library for the device's ABI, and reads the report the
  // driver wrote.
  write_file(device.crate / "jniLibs/x86_64/libcalc_device.so", "elf");
  // Two passed of three gives the `2/3` looked for in the output, and the one failure gives exit
  // code 1.
  write_file(root / "diff.json",
             R"({"total":3,"passed":2,"failed":1,"missing":[],"mismatches":[{"fn":"add",)"
             R"("args":[1,2],"expected":{"ok":3},"actual":{"ok":4}}]})");
  fs::remove(root / "adb.log");
  BinaryOptions diff_options = device.options;
  diff_options.env["RESULT"] = (root / "diff.json").string();
  // R58N is listed as unauthorized, yet naming it is enough: the serial is used as given and
  // `devices` is not called.
  const BinaryRun diffed = run_zelvane(
      {"diff", device.crate.string(), "--profile", "android", "--device", "R58N"}, diff_options);
  // Exit code 1 means that the port differed; runs that are refused or break down end with 2.
  EXPECT_EQ(diffed.exit_code, 1) << diffed.err;
  EXPECT_NE(diffed.out.find("2/3"), std::string::npos) << diffed.out;
  const std::string next_scratch = read_file(root / "device.scratch");
  const std::string next = next_scratch.substr(0, next_scratch.size() - 1);
  const fs::path diff_work = device.crate / ".zelvane/android-device/diff";
  // The ABI is asked before the pushes because it picks the jniLibs folder. The library travels as
  // port.so and is named to the driver by a property with the crate name's hyphen turned into an
  // underscore. This command has no `--messages`, but its driver line carries the messages
  // property; the recording above was made with that flag.
  EXPECT_EQ(read_file(root / "adb.log"),
            fmt::format("-s R58N shell mkdir {0}\n"
                        "-s R58N shell getprop ro.product.cpu.abi\n"
                        "-s R58N push {1}/driver.jar {0}/driver.jar\n"
                        "-s R58N push {1}/targets.json {0}/targets.json\n"
                        "-s R58N push {2}/cases.jsonl {0}/cases.jsonl\n"
                        "-s R58N push {2}/jniLibs/x86_64/libcalc_device.so {0}/port.so\n"
                        "-s R58N shell CLASSPATH='{0}/driver.jar' app_process "
                        "-Dfile.encoding=UTF-8 '-Dzelvane.lib.calc_device={0}/port.so' "
                        "'-Dzelvane.messages=true' '/system/bin' 'zelvane.ZelvaneDriver' 'diff' "
                        "'{0}/targets.json' '{0}/cases.jsonl' '{0}/diff.json' '0' 2>&1; echo "
                        "ZV_EXIT=$?\n"
                        "cases.jsonl\ndriver.jar\nport.so\ntargets.json\n"
                        "-s R58N pull {0}/diff.json {1}/diff.json\n"
                        "-s R58N shell rm -rf {0}\n",
                        next, diff_work.string(), device.crate.string()));
  // Each run takes a scratch folder of its own, so two runs do not share files on the device.
  EXPECT_NE(next, dir);
  EXPECT_TRUE(fs::is_empty(root / "device/data/local/tmp"));
}

// Whatever the refusal, the crate's recording must stay byte for byte the same and no scratch
// folder may remain on the device. The steps after the table reuse one crate and change it as they
// go, so their order matters.
TEST(AndroidDeviceCli, RefusesBeforeTouchingTheDeviceOrTheRecording) {
  ScratchDir scratch;
  Device device = make_device(fs::canonical(scratch.path()));
  const fs::path& root = device.root;
  const std::string crate = device.crate.string();
  // Just the x86_64 library exists, so a device that reports armeabi-v7a finds none.
  write_file(device.crate / "jniLibs/x86_64/libcalc_device.so", "elf");
  const std::string recorded = read_file(device.crate / "cases.jsonl");

  // `device_picked` tells whether the run got as far as making its scratch folder on the device.
  // `name` labels failures and also selects the one row in which files are pushed.
  struct Refusal {
    std::string name;
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    std::string err;
    bool device_picked;
  };
  // A blank ANDROID_SERIAL counts as unset, so it gives the same message as two ready devices, and
  // an offline device does not count as connected. In the last row the driver prints `ZV_EXIT=0`
  // itself before the real `ZV_EXIT=3`: the run must report 3, so the last marker decides, and the
  // message keeps the driver's output whole.
  const std::vector<Refusal> refusals = {
      {"two ready devices",
       {"record", crate, "--profile", "android"},
       {{"DEVICES", "A1\tdevice\nB2\tdevice"}},
       "2 Android devices connected (A1, B2); pass --device <serial>",
       false},
      {"blank ANDROID_SERIAL",
       {"diff", crate, "--profile", "android"},
       {{"DEVICES", "A1\tdevice\nB2\tdevice"}, {"ANDROID_SERIAL", "  "}},
       "2 Android devices connected (A1, B2); pass --device <serial>",
       false},
      {"no ready device",
       {"diff", crate, "--profile", "android"},
       {{"DEVICES", "A1\toffline"}},
       "no connected Android device; connect one or pass --device <serial>",
       false},
      {"no library for the device's ABI",
       {"diff", crate, "--profile", "android"},
       {{"ABI", "armeabi-v7a"}},
       fmt::format("no {0}/jniLibs/armeabi-v7a/libcalc_device.so for the device ABI armeabi-v7a; "
                   "run `zelvane build {0} --profile android --abi armeabi-v7a` first",
                   crate),
       true},
      {"silent device ABI",
       {"diff", crate, "--profile", "android"},
       {{"ABI", ""}},
       "the device did not report ro.product.cpu.abi",
       true},
      {"driver failure",
       {"record", crate, "--profile", "android", "--count", "2"},
       {{"EXIT", "3"}, {"DRIVER_OUT", "ZV_EXIT=0\nException in thread main"}},
       "the Android driver failed (exit 3):\nZV_EXIT=0\nException in thread main\nZV_EXIT=3",
       true},
  };
  for (const Refusal& refusal : refusals) {
    // A log left by the previous row would satisfy the searches below. Removing a file that is not
    // there is no error, which covers the first row.
    fs::remove(root / "adb.log");
    BinaryOptions with = device.options;
    for (const auto& [name, value] : refusal.env)
      with.env[name] = value;
    // make_device put ANDROID_SERIAL on the list of variables to unset, so the row that sets it
    // has to take it off that list.
    if (refusal.env.contains("ANDROID_SERIAL")) std::erase(with.unset_env, "ANDROID_SERIAL");
    const BinaryRun run = run_zelvane(refusal.args, with);
    EXPECT_EQ(run.exit_code, 2) << refusal.name;
    EXPECT_EQ(run.err, "error: " + refusal.err + "\n") << refusal.name;
    const std::string log = read_file(root / "adb.log");
    // The scratch folder is made right after a device is chosen, so `shell mkdir` in the log marks
    // that point.
    EXPECT_EQ(log.find("shell mkdir") != std::string::npos, refusal.device_picked)
        << refusal.name << "\n"
        << log;
    // A missing library or a silent ABI is noticed after `getprop` and before the first push, so
    // just the driver failure gets to copy files.
    EXPECT_EQ(log.find(" push ") != std::string::npos, refusal.name == "driver failure")
        << refusal.name << "\n"
        << log;
    // This holds for the rows that made a scratch folder too: it is removed when the run fails,
    // even after the driver has run.
    EXPECT_TRUE(fs::is_empty(root / "device/data/local/tmp")) << refusal.name;
    EXPECT_EQ(read_file(device.crate / "cases.jsonl"), recorded) << refusal.name;
  }

  // A source saved after the last Android build, and a diff before any recording.
  fs::last_write_time(device.crate / "src/lib.rs",
                      fs::last_write_time(device.crate / "jniLibs/x86_64/libcalc_device.so") +
                          std::chrono::seconds(5));
  const BinaryRun stale = run_zelvane({"diff", crate, "--profile", "android"}, device.options);
  EXPECT_EQ(stale.err, fmt::format("error: {0}/jniLibs/x86_64/libcalc_device.so is older than "
                                   "the crate's sources, so diff would test the previous port; "
                                   "run `zelvane build {0} --profile android --abi x86_64` first\n",
                                   crate));
  // lib.rs is still newer than the library, so the message about cases.jsonl shows that the
  // recording is looked for before the library's age.
  fs::remove(device.crate / "cases.jsonl");
  // With the old log gone, its absence after the run proves that adb was not called at all.
  fs::remove(root / "adb.log");
  const BinaryRun unrecorded = run_zelvane({"diff", crate, "--profile", "android"}, device.options);
  EXPECT_EQ(unrecorded.err,
            fmt::format("error: no cases.jsonl in {} (run `zelvane record --profile android` "
                        "first)\n",
                        crate));
  EXPECT_FALSE(fs::exists(root / "adb.log"));

  // A crate name that makes no library name is refused before the work folder is made.
  write_file(device.crate / "cases.jsonl", recorded);
  std::string manifest = read_file(device.crate / "zelvane.json");
  const std::string name_key = "\"crate_name\": \"calc-device\"";
  // `replace` throws if the key is not found, so a change in how the manifest is laid out fails
  // here with a clear cause.
  ASSERT_NE(manifest.find(name_key), std::string::npos);
  // A hyphen can become an underscore in a library name, as `calc-device` gives
  // `libcalc_device.so`; a dot is refused.
  manifest.replace(manifest.find(name_key), name_key.size(), "\"crate_name\": \"calc.device\"");
  write_file(device.crate / "zelvane.json", manifest);
  const BinaryRun dotted = run_zelvane({"diff", crate, "--profile", "android"}, device.options);
  EXPECT_EQ(dotted.err, "error: invalid library name `calc.device`\n");
  // None of the earlier diffs in this test made the folder either, as each was refused before that
  // step.
  EXPECT_FALSE(fs::exists(device.crate / ".zelvane/android-device/diff"));

  // A link put in place of the device work folder is refused, and what it leads to is kept.
  manifest.replace(manifest.find("calc.device"), 11, "calc-device");
  write_file(device.crate / "zelvane.json", manifest);
  // The subfolder has the name that a recording uses for its work folder, so following the link
  // would lead straight to this file.
  write_file(root / "outside/record/keep", "mine");
  // The driver failure row left a real folder here, and a link cannot be created over an existing
  // path.
  fs::remove_all(device.crate / ".zelvane/android-device");
  fs::create_directory_symlink(root / "outside", device.crate / ".zelvane/android-device");
  const BinaryRun linked =
      run_zelvane({"record", crate, "--profile", "android", "--count", "2"}, device.options);
  EXPECT_EQ(linked.exit_code, 2);
  // Just a part of the message is matched, unlike the exact comparisons above; the files checked
  // next show that nothing was overwritten.
  EXPECT_NE(linked.err.find("is a link that leaves the crate"), std::string::npos) << linked.err;
  EXPECT_EQ(read_file(root / "outside/record/keep"), "mine");
  EXPECT_EQ(read_file(device.crate / "cases.jsonl"), recorded);

  // A crate of another language is refused before any device is asked for.
  fs::remove(root / "adb.log");
  write_file(root / "py/calc.py", "def add(a, b):\n    return a + b\n");
  ASSERT_EQ(run_zelvane({"bridge", (root / "py").string(), "calc.py", "--name", "calc-py-device"})
                .exit_code,
            0);
  // The device options are passed here as well, so a ready device is on offer and the crate's
  // language is the reason for the refusal.
  const BinaryRun python =
      run_zelvane({"record", (root / "py/rust/calc-py-device").string(), "--profile", "android"},
                  device.options);
  EXPECT_EQ(python.err,
            "error: --profile android needs a JVM crate (Java or Kotlin), not Python\n");
  EXPECT_FALSE(fs::exists(root / "adb.log"));
}

}  // namespace
}  // namespace zelvane::testing
