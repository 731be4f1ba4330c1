/*
 * Builds a crate for Android or for this machine, depending on the profile. Either way it prints
 * what was built, then offers the same result as JSON through `offer_report`; failures leave as
 * exceptions, so the return value is 0.
 */
#include "diffing/build_command.h"

#include <fmt/format.h>

#include "base/console.h"
#include "base/error.h"
#include "diffing/android_build.h"
#include "harness/build_port.h"
#include "json/write.h"
#include "process/rust_toolchains.h"

namespace zelvane::diffing {

int build_command(const cli::Build& options) {
  if (options.profile == TargetProfile::Android) {
    const std::filesystem::path crate_dir =
        options.crate_dir.is_absolute() ? std::filesystem::path(options.crate_dir)
                                        : std::filesystem::current_path() / options.crate_dir;
    const AndroidBuildReport report = build_android_crate(crate_dir, options);
    for (const AndroidLibrary& library : report.libraries) {
      print_out(fmt::format("Built {} ({} JNI entry points checked, API {})\n",
                            library.path.string(), library.entry_points, report.api));
    }
    offer_report(json::to_string(android_report_json(report)));
    return 0;
  }
  // The Android branch has already returned, so one of these options here would have no effect;
  // refusing it tells the user before a build starts.
  if (!options.abi.empty() || options.api || options.ndk || options.jni_libs)
    bail("`--abi`, `--api`, `--ndk` and `--jni-libs` need `--profile android`");
  std::filesystem::path built;
  try {
    built = harness::build_crate(options.crate_dir);
  } catch (const Error& e) {
    // A cargo that is too old for the crate's rust-version gets told which toolchain to pick.
    const std::string text = e.render();
    // Only a recognised rust-version refusal is rewritten with the note; other errors are rethrown
    // unchanged.
    if (const std::optional<std::string> note = process::rust_version_note_for(text))
      throw Error(text + "\n" + *note);
    throw;
  }
  print_out(fmt::format("Built {}\n", built.string()));
  offer_report(json::to_string(json::Object{{"artifact", built.string()}}));
  return 0;
}

}  // namespace zelvane::diffing
