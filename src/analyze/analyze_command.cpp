#include "analyze/analyze_command.h"

#include <algorithm>

#include "analyze/driver.h"
#include "analyze/plan.h"
#include "analyze/report_json.h"
#include "base/console.h"
#include "base/error.h"
#include "base/utf8.h"
#include "paths/atomic_write.h"
#include "paths/canonical.h"
#include "process/rust_toolchains.h"
#include "whole_app/shape.h"

namespace zelvane::analyze {
namespace {

// The plan's title: the last component of the canonical root, or the root as given.
std::string repo_name(const std::filesystem::path& root) {
  try {
    std::filesystem::path canonical = paths::canonical_path(root);
    std::string name = utf8_lossy(canonical.filename().native());
    if (!name.empty()) return name;
  } catch (const Error&) {
  }
  return display_path(root);
}

// The plan's wasm-bindgen units, where rustup says the target they build for is missing here:
// `build` would fail on each, so each says so and names the kind that builds with what is
// installed. The kind itself stays the plan's choice. rustup is asked once, and only when some
// unit is bridged with wasm-bindgen.
void note_missing_wasm_target(model::Report& report) {
  const auto wasm = [](const model::UnitReport& unit) {
    return unit.bridge == model::BridgeKind::WasmBindgen;
  };
  if (std::none_of(report.units.begin(), report.units.end(), wasm)) return;
  if (!process::rust_target_missing("wasm32-unknown-unknown")) return;
  for (model::UnitReport& unit : report.units) {
    if (!wasm(unit)) continue;
    unit.notes.emplace_back(
        "The wasm32-unknown-unknown target is not installed here, so `zelvane build` would fail "
        "on the wasm-bindgen crate: bridge this unit with `--kind napi`, or add the target with "
        "`rustup target add wasm32-unknown-unknown`.");
  }
}

}  // namespace

int analyze_command(const cli::Analyze& options) {
  std::error_code ec;
  bool exists = std::filesystem::exists(options.root, ec);
  if (ec)
    throw Error::from_code(ec).add_context(file_action_message(FileAction::Reading, options.root));
  if (!exists) throw Error(file_action_message(FileAction::NoFolder, options.root));

  model::Report report =
      with_context([&] { return analyze_repository(options.root, options.lang); },
                   [&] { return fmt::format("analyzing {}", display_path(options.root)); });
  note_missing_wasm_target(report);
  if (options.whole_app) report.whole_app = whole_app::detect_whole_app_shape(options.root, report);
  std::string text = options.json ? report_to_pretty_json(report)
                                  : render_plan_markdown(report, repo_name(options.root));
  if (options.out) {
    with_file_context(FileAction::Writing, *options.out,
                      [&] { paths::write_file_atomically(*options.out, text); });
  } else {
    print_out(text);
  }
  return 0;
}

}  // namespace zelvane::analyze
