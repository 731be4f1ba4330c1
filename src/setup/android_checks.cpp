/*
 * Turns lookups for Rust targets, the NDK, adb and the SDK build tools into doctor rows. Each
 * check passes its outcome to one of two helpers, `ok` or `missing`; both set `required` to false,
 * so a row made here cannot turn the doctor's exit status to 1. The two Rust target checks each
 * run rustup for themselves, and the checks share no changing state, which suits the doctor's use
 * of one thread per check.
 */
#include "setup/android_checks.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/text.h"
#include "base/utf8.h"
#include "process/android_sdk.h"
#include "process/probes.h"
#include "process/process.h"

namespace zelvane::setup {
namespace {

constexpr std::string_view kWasmTarget = "wasm32-unknown-unknown";
constexpr std::array<std::string_view, 3> kAndroidTargets = {
    "aarch64-linux-android", "armv7-linux-androideabi", "x86_64-linux-android"};
constexpr std::string_view kNoRustup = "`rustup` not found or did not run";

// The installed Rust targets, or nothing when rustup does not run.
std::optional<std::vector<std::string>> installed_targets() {
  // A non-zero exit and an Error thrown by the run both give nothing, so callers cannot tell an
  // absent rustup from a failing one; `kNoRustup` is worded to cover both.
  process::Command command("rustup");
  command.args_from({"target", "list", "--installed"});
  try {
    const process::CapturedOutput output =
        process::run_with_capture(command, process::kShortRunTimeout);
    if (!output.status.success()) return std::nullopt;
    std::vector<std::string> targets;
    const std::string text = utf8_lossy(output.stdout);
    size_t start = 0;
    while (start < text.size()) {
      size_t end = text.find('\n', start);
      // The last line may lack a newline. Taking the end of the text as its end keeps that target,
      // and `start` then passes the size and ends the loop.
      if (end == std::string::npos) end = text.size();
      // Callers compare whole names, so a line such as "  wasm32-unknown-unknown  " must lose its
      // blanks to match. An empty line becomes an empty entry, which equals no target.
      targets.emplace_back(trim_line_blanks(std::string_view(text).substr(start, end - start)));
      start = end + 1;
    }
    return targets;
  } catch (const Error&) {
    return std::nullopt;
  }
}

DoctorCheck missing(std::string name, std::string detail, std::string fix) {
  return DoctorCheck{.name = std::move(name),
                     .status = DoctorStatus::Missing,
                     .required = false,
                     .detail = std::move(detail),
                     .fix = std::move(fix)};
}

// Status stays at the struct's default, which the tests expect to be Ok, and no fix is set.
DoctorCheck ok(std::string name, std::string detail) {
  return DoctorCheck{.name = std::move(name), .required = false, .detail = std::move(detail)};
}

}  // namespace

DoctorCheck check_wasm_target() {
  const std::string fix = fmt::format("rustup target add {}", kWasmTarget);
  const std::optional<std::vector<std::string>> targets = installed_targets();
  if (!targets) return missing(std::string(kWasmTarget), std::string(kNoRustup), fix);
  if (std::find(targets->begin(), targets->end(), kWasmTarget) != targets->end())
    return ok(std::string(kWasmTarget), fmt::format("{} installed", kWasmTarget));
  return missing(std::string(kWasmTarget), fmt::format("{} not installed", kWasmTarget), fix);
}

DoctorCheck check_android_ndk() {
  try {
    return ok("Android NDK", display_path(process::find_android_ndk(std::nullopt)));
  } catch (const Error& error) {
    // The lookup fails by throwing, and its rendered text becomes the detail, so the row says what
    // was not found.
    return missing("Android NDK", error.render(),
                   "sdkmanager \"ndk;28.0.13004108\"  (or set ANDROID_NDK_HOME to an installed "
                   "NDK)");
  }
}

DoctorCheck check_android_targets() {
  const std::optional<std::vector<std::string>> targets = installed_targets();
  if (!targets) {
    return missing("Android Rust targets", std::string(kNoRustup),
                   "install Rust with rustup (https://rustup.rs) to add Android targets");
  }
  // Only absent targets are collected. With aarch64 and x86_64 installed, the fix is `rustup
  // target add armv7-linux-androideabi`; several names are joined with spaces there so that each
  // is its own argument.
  std::vector<std::string_view> absent;
  for (std::string_view target : kAndroidTargets) {
    if (std::find(targets->begin(), targets->end(), target) == targets->end())
      absent.push_back(target);
  }
  if (!absent.empty()) {
    return missing("Android Rust targets",
                   fmt::format("not installed: {}", fmt::join(absent, ", ")),
                   fmt::format("rustup target add {}", fmt::join(absent, " ")));
  }
  return ok("Android Rust targets", fmt::format("{} installed", fmt::join(kAndroidTargets, ", ")));
}

DoctorCheck check_adb() {
  constexpr std::array<std::string_view, 1> kArgs = {"version"};
  if (const std::optional<std::string> line = process::probe_tool_version("adb", kArgs))
    return ok("Android adb", std::string(trim_line_blanks(*line)));
  return missing("Android adb",
                 "`adb` not found or did not run; recording and diffing on a device needs it",
                 "sdkmanager \"platform-tools\"  (or install Android Studio's SDK tools), then put "
                 "its platform-tools folder on PATH");
}

DoctorCheck check_android_build_tools() {
  try {
    // One call finds both files, so a missing android.jar makes the whole row missing even when d8
    // is there.
    const auto [d8, jar] = process::find_android_sdk_tools();
    return ok("Android build-tools", fmt::format("{} and {}", display_path(d8), display_path(jar)));
  } catch (const Error& error) {
    return missing(
        "Android build-tools",
        fmt::format("{}; `record --profile android` on a device needs them", error.render()),
        "sdkmanager \"build-tools;35.0.0\" \"platforms;android-35\"");
  }
}

}  // namespace zelvane::setup
