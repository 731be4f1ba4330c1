// Record and diff of a Java or Kotlin unit on a connected Android device: the device is picked
// through adb, the JVM driver is dexed with d8 and pushed with its inputs into a scratch folder on
// the device, started there with app_process, and its result file is pulled back.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "harness/driver_row.h"
#include "json/value.h"
#include "model/manifest.h"

namespace zelvane::harness {

/// A device picked for one run and its scratch folder there, removed again when this goes away.
class AndroidDevice {
 public:
  AndroidDevice(std::string serial, std::string dir);
  AndroidDevice(const AndroidDevice&) = delete;
  AndroidDevice& operator=(const AndroidDevice&) = delete;
  ~AndroidDevice();

  const std::string& serial() const { return serial_; }
  const std::string& dir() const { return dir_; }
  /// The scratch folder, "/" and `name`.
  std::string remote(std::string_view name) const;

 private:
  std::string serial_;
  std::string dir_;
};

/// The serials of the lines of `adb devices` that end with a tab and "device", in listing order.
std::vector<std::string> ready_device_serials(std::string_view adb_devices_output);

/// The device's exit status from the last line that, trimmed, starts with "ZV_EXIT="; "missing"
/// when there is none.
std::string device_exit_status(std::string_view output);

/// `word` in single quotes for the device's shell, each quote inside written as '\''.
std::string device_shell_quote(std::string_view word);

/// The shell line that runs the driver on the device and prints its exit status last.
std::string device_driver_line(std::string_view classpath,
                               const std::vector<std::pair<std::string, std::string>>& properties,
                               std::string_view mode, const std::vector<std::string>& arguments);

/// Runs adb (with "-s <serial>" first when there is one) and returns its standard output. Throws
/// "running adb ({label}); is adb on PATH?" over a failed start and "adb {label} failed: {...}"
/// over a non-zero exit.
std::string run_adb(const std::optional<std::string>& serial, const std::vector<std::string>& args,
                    std::string_view label, std::chrono::seconds limit);

/// The device `option` names, else ANDROID_SERIAL when not blank, else the only one ready; its
/// scratch folder is made. Throws when none or several are ready, and adb's failures.
std::unique_ptr<AndroidDevice> pick_android_device(const std::optional<std::string>& option);

/// Records the original on the device and installs the result as `<crate>/cases.jsonl`, whose
/// path it returns.
std::filesystem::path android_record(const std::filesystem::path& crate_dir,
                                     const model::Manifest& manifest,
                                     const std::vector<json::Value>& inputs,
                                     const std::optional<std::string>& device);

/// Throws "--profile android needs a JVM crate (Java or Kotlin), not {}" for a language whose
/// driver does not run on a device.
void require_jvm_crate(const model::Manifest& manifest);

/// `<crate>/.zelvane/android-device/<mode>`, emptied and made again.
std::filesystem::path prepare_android_work_dir(const std::filesystem::path& crate_dir,
                                               std::string_view mode);

/// Under the driver lock, builds the language's device driver for `side`, dexes it into
/// `<work>/driver.jar` and writes `<work>/targets.json`; returns the jar.
std::filesystem::path build_device_driver(const std::filesystem::path& crate_dir,
                                          const model::Manifest& manifest, DeviceSide side,
                                          const std::filesystem::path& work);

/// Pushes `local` into the device's scratch folder as `name`; returns the remote path.
std::string adb_push(const AndroidDevice& device, const std::filesystem::path& local,
                     std::string_view name);

/// Pulls `remote` from the device into `local`.
void adb_pull(const std::string& serial, const std::string& remote,
              const std::filesystem::path& local);

/// Runs the driver on the device; throws "the Android driver failed (exit {}):\n{}" unless the
/// driver's exit status is 0.
void android_device_run(const std::string& serial, std::string_view classpath,
                        const std::vector<std::pair<std::string, std::string>>& properties,
                        std::string_view mode, const std::vector<std::string>& arguments);

}  // namespace zelvane::harness
