/*
 * Replays a crate's recorded cases through the entry of a written package and turns the outcome
 * into a sentence for the user. Two early returns cover packages that cannot be checked, either
 * for want of cases or for want of a binary for this host. After them the replay gives a
 * "Verified" note or ends in an exception.
 */
#include "packaging/package_smoke.h"

#include <fmt/format.h>

#include <algorithm>
#include <system_error>

#include "base/error.h"
#include "base/scratch.h"
#include "harness/common/protocol.h"
#include "harness/diff_driver.h"
#include "paths/crate_layout.h"
#include "paths/file_io.h"

namespace zelvane::packaging {
namespace fs = std::filesystem;

// Chosen by the preprocessor, so the key follows the platform this program was built for and
// nothing is detected at run time.
std::string host_npm_platform_key() {
#if defined(__APPLE__)
#if defined(__aarch64__)
  return "darwin-arm64";
#else
  return "darwin-x64";
#endif
#elif defined(_WIN32)
  return "win32-x64-msvc";
#elif defined(__aarch64__)
  return "linux-arm64-gnu";
#else
  return "linux-x64-gnu";
#endif
}

std::string smoke_test_package(const fs::path& crate_dir, const model::Manifest& manifest,
                               const fs::path& out) {
  if (!fs::is_regular_file(paths::CrateLayout(crate_dir).cases())) {
    return fmt::format(
        "Not verified: {} has no recorded cases, so nothing was run through the package; run "
        "`zelvane record {}` and package again.",
        display_path(crate_dir), harness::shell_quote_path(crate_dir));
  }
  if (manifest.kind == model::BindingKind::Napi) {
    std::string ident = manifest.crate_name;
    // The binary's file name takes the crate name with underscores: `my-port` on linux-x64-gnu is
    // looked up as npm/linux-x64-gnu/my_port.linux-x64-gnu.node.
    std::replace(ident.begin(), ident.end(), '-', '_');
    const std::string key = host_npm_platform_key();
    if (!fs::is_regular_file(out / "npm" / key / fmt::format("{}.{}.node", ident, key))) {
      return fmt::format(
          "Not verified: the package holds no binary for this machine, so the recorded cases "
          "were not run through it; `zelvane build {}` and package again.",
          harness::shell_quote_path(crate_dir));
    }
  }
  const fs::path entry = out / "index.cjs";
  model::DiffOutcome replay;
  {
    const ScratchDir temp("package-smoke");
    const fs::path shim = temp.path() / "mode-new.cjs";
    paths::write_file_bytes(shim, "process.env.ZELVANE_MODE = 'new'\n");
    harness::DiffRequest request;
    request.crate_dir = crate_dir;
    // Node's `-r` runs the shim before the entry, so the mode is set by the time the entry loads.
    request.node_args = {"-r", shim.string()};
    request.module = entry;
    replay = with_context([&] { return harness::diff_command_driver(request); },
                          [&] {
                            return fmt::format(
                                "running the recorded cases through {}: the package does not load "
                                "without the original",
                                display_path(entry));
                          });
  }
  // An empty cases file passes the check at the top, so a replay of zero cases must not count as
  // verified.
  if (replay.total > 0 && replay.failed == 0 && replay.missing.empty()) {
    return fmt::format(
        "Verified: all {} recorded cases ran through {} with no fallback to the original "
        "(ZELVANE_MODE=new).",
        replay.total, display_path(entry));
  }
  std::string lacks;
  for (const std::string& name : replay.missing) {
    // Missing names a and b give " and lacks a, b"; with none the text stays empty and drops out
    // of the message.
    lacks += lacks.empty() ? " and lacks " : ", ";
    lacks += name;
  }
  bail(
      "the package answers {} of {} recorded cases differently from the original{}: run "
      "`zelvane diff {} --module {}` for the first differences, fix the port and package again",
      replay.failed, replay.total, lacks, harness::shell_quote_path(crate_dir),
      harness::shell_quote_path(entry));
}

}  // namespace zelvane::packaging
