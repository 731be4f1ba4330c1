/*
 * Runs a JVM crate's driver on an Android device through adb and brings the recorded cases back.
 * The host side builds the driver, dexes it and packs it into a jar inside a work folder. The jar,
 * targets and cases are then pushed to a scratch folder on the device, the driver is started
 * there, and its result file is pulled. The device object owns that scratch folder, so it must
 * outlive the transfers and the run. Failures travel as exceptions, and the driver's own exit
 * status is read from a marker line in its output.
 */
#include "harness/android_device.h"

#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>

#include "base/error.h"
#include "base/text.h"
#include "base/utf8.h"
#include "harness/common/protocol.h"
#include "json/write.h"
#include "paths/crate_folder.h"
#include "paths/crate_layout.h"
#include "paths/file_io.h"
#include "process/android_sdk.h"
#include "process/process.h"

namespace zelvane::harness {
namespace {

namespace fs = std::filesystem;
using std::chrono::seconds;

constexpr seconds kShortAdb{10};
constexpr seconds kTransfer{60};
constexpr seconds kDriverRun{1800};

// Shared by the whole process, so two picks get different folder names even when the clock gives
// both the same time.
std::atomic<std::uint64_t> picked_devices{0};

// Prefers standard error and falls back to standard output when the former is blank after
// trimming.
std::string failure_text(const process::CapturedOutput& out) {
  std::string text(trim(utf8_lossy(out.stderr)));
  if (text.empty()) text = std::string(trim(utf8_lossy(out.stdout)));
  return text;
}

// Joins the host process id, the time and the counter. A clock set before the epoch is clamped to
// 0, which keeps a minus sign out of the name.
std::string scratch_dir_name() {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count();
  return fmt::format("/data/local/tmp/zelvane-{}-{}-{}", ::getpid(), nanos < 0 ? 0 : nanos,
                     picked_devices.fetch_add(1));
}

void run_sdk_tool(const process::Command& command, std::string_view label) {
  const process::CapturedOutput out =
      with_context([&] { return process::run_with_capture(command, process::kLongRunTimeout); },
                   [&] { return fmt::format("running {}", label); });
  if (!out.status.success()) bail("{} failed: {}", label, failure_text(out));
}

fs::path dex_driver(const std::vector<fs::path>& files, const fs::path& work) {
  const auto [d8, android_jar] = process::find_android_sdk_tools();
  const fs::path dex = work / "dex";
  // Emptied first, so a classes.dex left from an earlier build cannot end up in the jar if d8
  // writes none.
  fs::remove_all(dex);
  fs::create_directories(dex);
  process::Command dexer(d8);
  dexer.arg("--min-api").arg("26").arg("--lib").arg(android_jar).arg("--output").arg(dex);
  for (const fs::path& file : files)
    dexer.arg(file);
  run_sdk_tool(dexer, "d8 (dex driver)");
  const fs::path jar = work / "driver.jar";
  process::Command packer("jar");
  packer.arg("cf").arg(jar).arg("-C").arg(dex).arg("classes.dex");
  run_sdk_tool(packer, "jar (package driver)");
  return jar;
}

}  // namespace

// Call this before build_device_driver, which takes the optional's value without a check of its
// own.
void require_jvm_crate(const model::Manifest& manifest) {
  if (!driver_row(manifest.language).device_driver.get()) {
    bail("--profile android needs a JVM crate (Java or Kotlin), not {}",
         display_name(manifest.language));
  }
}

fs::path prepare_android_work_dir(const fs::path& crate_dir, std::string_view mode) {
  // Cleared without following a link put in place of the folder or of one above it.
  paths::CrateFolder(crate_dir, paths::CrateLayout::work_relative() / "android-device")
      .remove_tree(std::string(mode));
  return paths::crate_work_folder(crate_dir,
                                  paths::CrateLayout::work_relative() / "android-device" / mode);
}

fs::path build_device_driver(const fs::path& crate_dir, const model::Manifest& manifest,
                             DeviceSide side, const fs::path& work) {
  // Held until the function returns, so the lock also covers dexing, which reads the files the
  // driver build has just listed.
  FileLock lock = harness::lock_driver_dir(crate_dir);
  const DeviceDriver driver =
      driver_row(manifest.language).device_driver.get().value()(crate_dir, manifest, side);
  const fs::path jar = dex_driver(driver.files, work);
  paths::write_file_bytes(work / "targets.json", driver.targets);
  return jar;
}

std::string adb_push(const AndroidDevice& device, const fs::path& local, std::string_view name) {
  const std::string remote = device.remote(name);
  run_adb(device.serial(), {"push", local.string(), remote}, fmt::format("push {}", name),
          kTransfer);
  return remote;
}

void adb_pull(const std::string& serial, const std::string& remote, const fs::path& local) {
  run_adb(serial, {"pull", remote, local.string()}, fmt::format("pull {}", remote), kTransfer);
}

void android_device_run(const std::string& serial, std::string_view classpath,
                        const std::vector<std::pair<std::string, std::string>>& properties,
                        std::string_view mode, const std::vector<std::string>& arguments) {
  const std::string out =
      run_adb(serial, {"shell", device_driver_line(classpath, properties, mode, arguments)},
              fmt::format("driver ({})", mode), kDriverRun);
  // The remote line ends in an echo, so the shell can succeed although the driver failed. The
  // marker decides instead, and "missing" or an empty status counts as failure too, because
  // anything other than "0" does.
  const std::string status = device_exit_status(out);
  if (status != "0") bail("the Android driver failed (exit {}):\n{}", status, trim(out));
}

AndroidDevice::AndroidDevice(std::string serial, std::string dir)
    : serial_(std::move(serial)), dir_(std::move(dir)) {}

AndroidDevice::~AndroidDevice() {
  // An exception leaving a destructor would end the program, so a failed adb call is swallowed
  // here.
  try {
    run_adb(serial_, {"shell", "rm", "-rf", dir_}, "device cleanup", kShortAdb);
  } catch (...) {
    // a cleanup that fails never fails the run
  }
}

std::string AndroidDevice::remote(std::string_view name) const {
  return fmt::format("{}/{}", dir_, name);
}

std::vector<std::string> ready_device_serials(std::string_view output) {
  std::vector<std::string> serials;
  // The tab is part of the suffix. It rejects the heading line and states such as "offline", and
  // also lines with details after the state.
  constexpr std::string_view kReady = "\tdevice";
  while (!output.empty()) {
    const std::size_t end = output.find('\n');
    std::string_view line = output.substr(0, end);
    // On a last line without a newline, `end` is npos: the substr above took all that was left,
    // and emptying the view ends the loop.
    output = end == std::string_view::npos ? std::string_view() : output.substr(end + 1);
    // The carriage return has to go first, or "emulator-5554\tdevice\r" would fail the suffix
    // test.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!line.ends_with(kReady)) continue;
    const std::string_view serial = trim(line.substr(0, line.size() - kReady.size()));
    if (!serial.empty()) serials.emplace_back(serial);
  }
  return serials;
}

// Walks the lines from the end, so the latest marker wins. For "ZV_EXIT=0\nboom\nZV_EXIT=1\n" the
// first step sees the empty text after the final newline, and the next sees "ZV_EXIT=1" and
// returns "1". A marker with nothing after it gives an empty string, not "missing".
std::string device_exit_status(std::string_view output) {
  std::size_t end = output.size();
  while (true) {
    // With `end` at 0, `end - 1` would wrap around and search the whole text again; this happens
    // for empty output and for output that starts with a newline.
    const std::size_t start = end == 0 ? std::string_view::npos : output.rfind('\n', end - 1);
    const std::size_t from = start == std::string_view::npos ? 0 : start + 1;
    const std::string_view line = trim(output.substr(from, end - from));
    if (line.size() >= 8 && line.starts_with("ZV_EXIT=")) return std::string(line.substr(8));
    if (start == std::string_view::npos) return "missing";
    end = start;
  }
}

std::string device_shell_quote(std::string_view word) {
  std::string quoted = "'";
  for (char c : word) {
    // Nothing can be escaped inside single quotes, so the quote is closed, an escaped one is added
    // and a new quote is opened: it's becomes 'it'\''s'.
    if (c == '\'')
      quoted += "'\\''";
    else
      quoted += c;
  }
  quoted += '\'';
  return quoted;
}

std::string device_driver_line(std::string_view classpath,
                               const std::vector<std::pair<std::string, std::string>>& properties,
                               std::string_view mode, const std::vector<std::string>& arguments) {
  // The name CLASSPATH= stays outside the quotes, since the shell would take a fully quoted word
  // for a command instead of an assignment.
  std::vector<std::string> words{"CLASSPATH=" + device_shell_quote(classpath), "app_process",
                                 "-Dfile.encoding=UTF-8"};
  for (const auto& [key, value] : properties)
    words.push_back(device_shell_quote(fmt::format("-D{}={}", key, value)));
  words.push_back(device_shell_quote("/system/bin"));
  words.push_back(device_shell_quote("zelvane.ZelvaneDriver"));
  words.push_back(device_shell_quote(mode));
  for (const std::string& argument : arguments)
    words.push_back(device_shell_quote(argument));
  // Standard error is merged in so that a failure message can show it. The semicolon makes the
  // echo run after a failing driver as well, and $? is then the status of app_process.
  return fmt::format("{} 2>&1; echo ZV_EXIT=$?", fmt::join(words, " "));
}

std::string run_adb(const std::optional<std::string>& serial, const std::vector<std::string>& args,
                    std::string_view label, seconds limit) {
  process::Command command("adb");
  // adb takes -s as a global option, so it must precede the subcommand in `args`.
  if (serial) command.arg("-s").arg(*serial);
  command.args_from(args);
  const process::CapturedOutput out =
      with_context([&] { return process::run_with_capture(command, limit); },
                   [&] { return fmt::format("running adb ({}); is adb on PATH?", label); });
  if (!out.status.success()) bail("adb {} failed: {}", label, failure_text(out));
  return utf8_lossy(out.stdout);
}

std::unique_ptr<AndroidDevice> pick_android_device(const std::optional<std::string>& option) {
  std::string serial;
  const char* from_env = std::getenv("ANDROID_SERIAL");
  // A serial from the option or the environment is used without consulting the device list, so an
  // unknown one first shows up when the mkdir below fails.
  if (option) {
    serial = *option;
  } else if (from_env != nullptr && !trim(from_env).empty()) {
    serial = from_env;
  } else {
    const std::vector<std::string> serials =
        ready_device_serials(run_adb(std::nullopt, {"devices"}, "device list", kShortAdb));
    if (serials.empty()) bail("no connected Android device; connect one or pass --device <serial>");
    if (serials.size() > 1) {
      bail("{} Android devices connected ({}); pass --device <serial>", serials.size(),
           fmt::join(serials, ", "));
    }
    serial = serials.front();
  }
  std::string dir = scratch_dir_name();
  // Without -p, mkdir fails on an existing folder, so a run never shares one. The owning object is
  // created only after this succeeds, so a failed mkdir triggers no removal.
  run_adb(serial, {"shell", "mkdir", dir}, "device scratch directory", kShortAdb);
  return std::make_unique<AndroidDevice>(std::move(serial), std::move(dir));
}

fs::path android_record(const fs::path& crate_dir, const model::Manifest& manifest,
                        const std::vector<json::Value>& inputs,
                        const std::optional<std::string>& device_option) {
  require_jvm_crate(manifest);
  // Lives to the end of the function, so the scratch folder is still there for the pull and is
  // removed on errors as well.
  const std::unique_ptr<AndroidDevice> device = pick_android_device(device_option);
  const fs::path work = prepare_android_work_dir(crate_dir, "record");
  const fs::path jar = build_device_driver(crate_dir, manifest, DeviceSide::Original, work);
  // Joins the inputs into one JSON array by hand; no inputs give "[]".
  std::string cases = "[";
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    if (i > 0) cases += ",";
    cases += json::to_string(inputs[i]);
  }
  cases += "]";
  paths::write_file_bytes(work / "cases.json", cases);

  const std::string remote_jar = adb_push(*device, jar, "driver.jar");
  const std::string remote_targets = adb_push(*device, work / "targets.json", "targets.json");
  const std::string remote_cases = adb_push(*device, work / "cases.json", "cases.json");
  const std::string remote_out = device->remote("out.jsonl");
  android_device_run(device->serial(), remote_jar, {}, "record",
                     {remote_targets, remote_cases, remote_out, "0"});
  // Pulled into the work folder first, so the crate's installed cases are replaced only after the
  // run and the transfer have succeeded.
  adb_pull(device->serial(), remote_out, work / "out.jsonl");
  const fs::path installed = paths::CrateLayout(crate_dir).cases();
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(now).count();
  // Passes the host's current time as the stamp, split into whole seconds and the rest:
  // 5'000'000'007 ns becomes 5 s and 7 ns.
  paths::copy_file_stamped(
      work / "out.jsonl", installed,
      paths::FileTime{.seconds = nanos / 1'000'000'000,
                      .nanoseconds = static_cast<uint32_t>(nanos % 1'000'000'000)});
  return installed;
}

}  // namespace zelvane::harness
