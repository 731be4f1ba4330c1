#include "languages/ts/driver/diff_driver.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "base/embedded.h"
#include "base/error.h"
#include "harness/common/protocol.h"
#include "harness/common/utilities.h"
#include "harness/diff_driver.h"
#include "harness/record_driver.h"
#include "harness/watched_diff.h"
#include "languages/ts/driver/shared_map.h"
#include "languages/ts/glue/loader.h"
#include "paths/atomic_write.h"
#include "paths/canonical.h"
#include "paths/crate_layout.h"
#include "paths/guarded_read.h"

namespace zelvane::harness {
namespace {

namespace fs = std::filesystem;

// The pieces of diff.mjs in the order they are joined.
constexpr std::array<Template, 7> kDiffPieces = {
    Template::kLanguagesTsDriverEncMjs,           Template::kLanguagesTsDriverErrorTypeMjs,
    Template::kLanguagesTsDriverCaptureStdoutMjs, Template::kLanguagesTsDriverPinCaseMjs,
    Template::kLanguagesTsDriverFileLinesMjs,     Template::kLanguagesTsDriverSharedResultsMjs,
    Template::kLanguagesTsDriverDiffMainMjs,
};

// Writes `bytes` to `path` through the atomic writer, unless it is a regular file (not a link)
// that holds them already: most diffs find the files of the one before, and need not sync them
// to disk again.
void write_unless_same(const std::filesystem::path& path, std::string_view bytes) {
  const std::optional<std::string> held = paths::read_regular_file(path, paths::FinalLink::Refuse);
  if (held && *held == bytes) return;
  with_file_context(FileAction::Writing, path, [&] { paths::write_file_atomically(path, bytes); });
}

// The addon index.cjs loads: `<crate>/<stem>.node`.
fs::path installed_node_library(const fs::path& crate_dir, const model::Manifest& manifest) {
  std::string stem = manifest.crate_name;
  std::replace(stem.begin(), stem.end(), '-', '_');
  return crate_dir / (stem + ".node");
}

}  // namespace

std::string node_diff_driver_text() {
  std::string text;
  for (const Template piece : kDiffPieces) {
    if (!text.empty()) text += '\n';
    text += template_text(piece);
  }
  return text;
}

std::filesystem::path write_node_diff_driver(const std::filesystem::path& work_dir) {
  std::error_code ec;
  std::filesystem::create_directories(work_dir, ec);
  if (ec) throw Error::from_code(ec);
  const std::filesystem::path path = work_dir / "diff.mjs";
  const std::string text = node_diff_driver_text();
  write_unless_same(path, text);
  write_unless_same(work_dir / kNodeSharedMapFile, node_shared_map_module());
  return path;
}

DriverSummary node_diff(const DiffRequest& request, const fs::path& crate_dir,
                        const model::Manifest& manifest) {
  const fs::path cases = paths::CrateLayout(crate_dir).cases();
  std::error_code ec;
  if (!fs::exists(cases, ec))
    bail("no {} in {} (run `zelvane record` first)", paths::CrateLayout::kCasesFile,
         display_path(crate_dir));
  fs::path module;
  if (request.module) {
    module = *request.module;
  } else {
    check_built_library(crate_dir, manifest);
    module = crate_dir / "index.cjs";
  }
  module = with_file_context(FileAction::Resolving, module,
                             [&] { return paths::canonical_path(module); });

  const fs::path work_dir = work_dir_of(crate_dir);
  const fs::path script = write_node_diff_driver(work_dir);
  const bool strip_types_flag = node_needs_strip_types_flag(work_dir);
  const std::vector<std::string> error_classes = codegen::js_unit_error_classes(manifest);
  const auto node_command = [&](const fs::path& output) {
    process::Command command(node_program());
    if (strip_types_flag)
      command.arg("--experimental-strip-types").arg("--no-warnings=ExperimentalWarning");
    command.args_from(request.node_args);
    command.arg(script).arg(module).arg(cases).arg(output);
    command.arg(request.ignore_key_order || manifest.ignore_key_order ? "sort" : "keep");
    command.arg(manifest.messages ? "messages" : "classes");
    // The modules that may declare the unit's error classes, whose constructors make the port's
    // errors of those classes as the switched-on app gets them.
    if (!error_classes.empty())
      for (const std::string& file : codegen::js_error_class_files(manifest))
        command.arg(manifest.root / file);
    pin_case_env(command, crate_dir);
    force_original_mode(command, manifest);
    if (request.module) command.set_env("ZELVANE_MODE", "new");
    return command;
  };

  // A module given in place of the crate's own is not the port of src/port.rs.
  const std::vector<std::string> stubbed =
      request.module
          ? std::vector<std::string>()
          : built_placeholders(crate_dir, manifest, installed_node_library(crate_dir, manifest));
  return run_watched_diff(crate_dir, "node", node_command, stubbed);
}

}  // namespace zelvane::harness
