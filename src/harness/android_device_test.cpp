/*
 * Checks the text handling around adb, and the life of a scratch folder, without a device. The
 * parsing and quoting functions are pure, so they are fed literal output and compared with exact
 * results. The last test puts a shell script named adb on PATH that logs its arguments, which
 * makes the order of device commands visible.
 */
#include "harness/android_device.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/env_guard.h"
#include "support/file_tree.h"
#include "support/run_binary.h"

namespace zelvane::harness {
namespace {

TEST(AndroidDevice, ReadyDeviceSerialsKeepOnlyDevicesInTheReadyState) {
  EXPECT_EQ(ready_device_serials("List of devices attached\n"
                                 "emulator-5554\tdevice\r\n"
                                 "R58N\tunauthorized\n"
                                 "0123\toffline\n"
                                 "  spaced  \tdevice\n"
                                 "\tdevice\n"
                                 "usb:1\tdevice product:x\n"
                                 "\n"),
            (std::vector<std::string>{"emulator-5554", "spaced"}));
  EXPECT_TRUE(ready_device_serials("").empty());
}

TEST(AndroidDevice, ExitStatusComesFromTheLastMarkerLine) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"ZV_EXIT=0\nboom\nZV_EXIT=1\n", "1"},  // the driver's own marker does not count
      {"out\n  ZV_EXIT=0  \n\n", "0"},        // trimmed, trailing blank lines skipped
      {"no marker at all", "missing"},
      {"", "missing"},
      {"ZV_EXIT=", ""},  // a marker with no status is no success either
      {"ZV_EXIT=137\r\n", "137"},
      {"xZV_EXIT=0\n", "missing"},
  };
  for (const auto& [output, status] : cases)
    EXPECT_EQ(device_exit_status(output), status) << output;
}

TEST(AndroidDevice, DriverLineQuotesEveryWordForTheDeviceShell) {
  // In the raw string the outer parentheses are delimiters, so the expected text is 'it'\''s'.
  EXPECT_EQ(device_shell_quote("it's"), R"('it'\''s')");
  EXPECT_EQ(device_driver_line("/d/driver.jar",
                               {{"zelvane.lib.a_b", "/d/port.so"}, {"zelvane.messages", "true"}},
                               "diff", {"/d/t.json", "/d/c's.jsonl", "/d/diff.json", "0"}),
            "CLASSPATH='/d/driver.jar' app_process -Dfile.encoding=UTF-8 "
            "'-Dzelvane.lib.a_b=/d/port.so' '-Dzelvane.messages=true' '/system/bin' "
            "'zelvane.ZelvaneDriver' 'diff' '/d/t.json' '/d/c'\\''s.jsonl' '/d/diff.json' '0' "
            "2>&1; echo ZV_EXIT=$?");
}

TEST(AndroidDevice, EachPickGetsItsOwnScratchFolderAndRemovesIt) {
  testing::ScratchDir scratch;
  const std::filesystem::path log = scratch.path() / "adb.log";
  testing::write_file(scratch.path() / "bin/adb", "#!/bin/sh\necho \"$*\" >> \"$ADB_LOG\"\n");
  std::filesystem::permissions(scratch.path() / "bin/adb", std::filesystem::perms::owner_all);
  testing::EnvGuard env;
  // PATH is replaced, not extended, so a real adb cannot be picked up. The script still runs
  // because its interpreter is given by absolute path.
  env.set("PATH", (scratch.path() / "bin").string());
  env.set("ADB_LOG", log.string());
  std::string first;
  std::string second;
  {
    // Both picks name the same serial, so the folder names alone must keep them apart.
    const std::unique_ptr<AndroidDevice> one = pick_android_device(std::string("S1"));
    const std::unique_ptr<AndroidDevice> two = pick_android_device(std::string("S1"));
    first = one->dir();
    second = two->dir();
  }
  const auto counter = [](const std::string& dir) {
    return std::stoull(dir.substr(dir.rfind('-') + 1));
  };
  // Compares the difference, not fixed numbers, because the counter is shared by the process and
  // earlier picks may have advanced it.
  EXPECT_EQ(counter(second), counter(first) + 1);
  // Locals are destroyed in reverse order, so the second folder is removed before the first.
  EXPECT_EQ(testing::read_file(log), "-s S1 shell mkdir " + first + "\n-s S1 shell mkdir " +
                                         second + "\n-s S1 shell rm -rf " + second +
                                         "\n-s S1 shell rm -rf " + first + "\n");
}

}  // namespace
}  // namespace zelvane::harness
