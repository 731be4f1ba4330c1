/*
 * Replays a crate's recorded cases against its Rust port on an Android device and returns the
 * parsed outcome. The device is chosen first because its ABI decides which installed library is
 * tested. Once that library is known to exist and to be up to date, a driver jar is built, pushed
 * together with the targets, cases and library, and run; its result file is then pulled back and
 * parsed.
 */
#include "diffing/android_diff.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <memory>

#include "base/error.h"
#include "base/text.h"
#include "codegen/common/naming.h"
#include "diffing/android_build.h"
#include "diffing/diff_report.h"
#include "harness/android_device.h"
#include "harness/common/protocol.h"
#include "harness/diff_driver.h"
#include "paths/crate_layout.h"
#include "paths/file_io.h"

namespace zelvane::diffing {

namespace fs = std::filesystem;

model::DiffOutcome android_diff(const fs::path& crate_dir, const model::Manifest& manifest,
                                const std::optional<fs::path>& jni_libs,
                                const std::optional<std::string>& device_option) {
  harness::require_jvm_crate(manifest);
  const fs::path cases = paths::CrateLayout(crate_dir).cases();
  std::error_code ec;
  // The overload with an error code makes a file system error count as a missing file instead of
  // throwing.
  if (!fs::is_regular_file(cases, ec)) {
    bail("no {} in {} (run `zelvane record --profile android` first)",
         paths::CrateLayout::kCasesFile, display_path(crate_dir));
  }
  const std::unique_ptr<harness::AndroidDevice> device =
      harness::pick_android_device(device_option);
  // The output of getprop ends in a newline, and the ABI lookup needs an exact name, hence the
  // trim.
  const std::string abi_text(
      trim(harness::run_adb(device->serial(), {"shell", "getprop", "ro.product.cpu.abi"},
                            "device ABI", std::chrono::seconds(10))));
  if (abi_text.empty()) bail("the device did not report ro.product.cpu.abi");
  const AndroidAbi& abi = parse_android_abi(abi_text);

  std::string lib_name = manifest.crate_name;
  // Has to match the file name that the Android build gives the library, where hyphens become
  // underscores too.
  std::replace(lib_name.begin(), lib_name.end(), '-', '_');
  // The name becomes part of a file path, so only ASCII letters, digits and underscores are
  // accepted, and an empty name is refused.
  const bool valid = !lib_name.empty() && std::all_of(lib_name.begin(), lib_name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  });
  if (!valid) bail("invalid library name `{}`", lib_name);

  const fs::path library = jni_libs.value_or(crate_dir / "jniLibs") / std::string(abi.name) /
                           fmt::format("lib{}.so", lib_name);
  // Quoted for the commands suggested in the messages below, so that they can be pasted into a
  // shell.
  const std::string quoted = harness::shell_quote_path(crate_dir);
  if (!fs::is_regular_file(library, ec)) {
    bail("no {} for the device ABI {}; run `zelvane build {} --profile android --abi {}` first",
         display_path(library), abi.name, quoted, abi.name);
  }
  // Checked before any push, since an old library would run without complaint and give results for
  // code that has since changed.
  if (harness::built_library_is_stale(crate_dir, library)) {
    bail(
        "{} is older than the crate's sources, so diff would test the previous port; run "
        "`zelvane build {} --profile android --abi {}` first",
        display_path(library), quoted, abi.name);
  }

  const fs::path work = harness::prepare_android_work_dir(crate_dir, "diff");
  const fs::path jar =
      harness::build_device_driver(crate_dir, manifest, harness::DeviceSide::Port, work);
  const std::string remote_jar = harness::adb_push(*device, jar, "driver.jar");
  const std::string remote_targets =
      harness::adb_push(*device, work / "targets.json", "targets.json");
  const std::string remote_cases =
      harness::adb_push(*device, cases, paths::CrateLayout::kCasesFile);
  // The library has a fixed name on the device, whatever the crate is called; the property below
  // tells the driver its path.
  const std::string remote_lib = harness::adb_push(*device, library, "port.so");

  std::vector<std::pair<std::string, std::string>> properties{
      {fmt::format("zelvane.lib.{}", codegen::crate_ident(manifest)), remote_lib}};
  if (manifest.messages) properties.emplace_back("zelvane.messages", "true");
  const std::string remote_out = device->remote("diff.json");
  harness::android_device_run(device->serial(), remote_jar, properties, "diff",
                              {remote_targets, remote_cases, remote_out, "0"});
  // The driver writes its outcome to a file on the device, so it has to be pulled before it can be
  // read here.
  harness::adb_pull(device->serial(), remote_out, work / "diff.json");
  const std::optional<std::string> text = paths::read_text_file(work / "diff.json");
  if (!text) bail("reading {}", display_path(work / "diff.json"));
  return parse_diff_outcome(*text);
}

}  // namespace zelvane::diffing
