/*
 * Prepares and runs the Ruby script that replays recorded cases. write_ruby_driver writes
 * driver.rb and targets.json to the crate's work folder and returns a command; run_ruby_driver
 * also runs it, once or through a BenchCount. The script gets its arguments by position: mode,
 * targets, cases, output, minimum time, source files and, for the port, the wrapper. A change to
 * that order must be made in the script as well.
 */
#include "languages/ruby/driver/driver.h"

#include <fmt/format.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/embedded.h"
#include "base/error.h"
#include "harness/bench.h"
#include "harness/common/protocol.h"
#include "harness/drivers/shared_steps.h"
#include "json/write.h"
#include "languages/ruby/front/front_end.h"
#include "languages/ruby/glue/shadow.h"
#include "languages/ruby/glue/wrapper.h"
#include "paths/atomic_write.h"
#include "paths/canonical.h"

namespace zelvane::harness {
namespace {

namespace fs = std::filesystem;

// The atomic write means that a reader sees either the old file or the complete new one; an error
// is reported with the path.
void write_work_file(const fs::path& path, std::string_view text) {
  with_file_context(FileAction::Writing, path, [&] { paths::write_file_atomically(path, text); });
}

/// The library folder of every package of the project's Ruby layout, in its order.
std::vector<fs::path> library_folders(const fs::path& root) {
  std::vector<fs::path> folders;
  try {
    // A package without a source folder of its own gives its package folder.
    for (const model::SourcePackage& package : front_end::ruby_list_sources(root).packages)
      folders.push_back(root / (package.src_dir.empty() ? package.dir : package.src_dir));
  } catch (const Error&) {
    return {};  // without the layout the driver runs with Ruby's own load path
  }
  return folders;
}

}  // namespace

// Maps each export's name to a [receiver, method] pair. For a repeated name the last export wins,
// and no exports give an empty object.
json::Value ruby_driver_targets(std::span<const model::ExportedFn> exports) {
  json::Object targets;
  for (const model::ExportedFn& fn : exports) {
    auto [receiver, method] = codegen::signature_receiver(fn);
    json::Array pair;
    pair.emplace_back(std::move(receiver));
    pair.emplace_back(std::move(method));
    targets.insert_or_assign(fn.name, json::Value(std::move(pair)));
  }
  return json::Value(std::move(targets));
}

// The codec comes first, so its definitions exist when the driver's code below it runs.
std::string ruby_driver_text() {
  return fmt::format("{}\n{}", codegen::ruby_codec_source(),
                     template_text(Template::kLanguagesRubyDriverDriverRb));
}

process::Command write_ruby_driver(const fs::path& crate_dir, const model::Manifest& manifest,
                                   std::string_view mode, const fs::path& cases,
                                   const fs::path& output, std::uint64_t min_ms, RubySide side) {
  const fs::path work_dir = work_dir_of(crate_dir);
  // An existing folder is no error here. Both files are then written anew on each call, so they
  // match the current manifest.
  with_file_context(FileAction::Creating, work_dir, [&] { fs::create_directories(work_dir); });
  const fs::path driver = work_dir / "driver.rb";
  write_work_file(driver, ruby_driver_text());
  const fs::path targets = work_dir / "targets.json";
  write_work_file(targets, json::to_string(ruby_driver_targets(manifest.exports)));

  process::Command command("ruby");
  // Sets Ruby's external and internal encodings, so that reading text does not depend on the
  // user's locale.
  command.args_from(std::vector<std::string>{"-E", "UTF-8:UTF-8"});
  // The `-I` options must stand before the script, since Ruby hands everything after the script's
  // name to the script.
  for (const fs::path& folder : library_folders(manifest.root))
    command.arg("-I" + folder.string());
  command.arg(driver).arg(mode).arg(targets).arg(cases).arg(output).arg(std::to_string(min_ms));
  std::vector<fs::path> files;
  for (const model::ExportedFn& fn : manifest.exports)
    files.push_back(manifest.root / fn.file);
  for (const model::ExportedClass& cls : manifest.classes)
    files.push_back(manifest.root / cls.file);
  // std::unique removes only neighbouring duplicates, hence the sort: b.rb, a.rb, b.rb becomes
  // a.rb, b.rb, and each file is passed once however many exports it holds.
  std::sort(files.begin(), files.end());
  files.erase(std::unique(files.begin(), files.end()), files.end());
  for (const fs::path& file : files)
    command.arg(file);
  // The original side gets neither the extra argument nor the variable. The wrapper's path is
  // resolved first, so it does not depend on the folder the command runs in.
  if (side == RubySide::Rust) {
    const fs::path wrapper = crate_dir / codegen::ruby_wrapper_path(manifest);
    const fs::path resolved = with_file_context(FileAction::Resolving, wrapper,
                                                [&] { return paths::canonical_path(wrapper); });
    command.arg(resolved);
    command.set_env("ZELVANE_WRAPPER", resolved);
  }
  return command;
}

void run_ruby_driver(const fs::path& crate_dir, const model::Manifest& manifest,
                     std::string_view mode, const fs::path& cases, const fs::path& output,
                     std::uint64_t min_ms, RubySide side, BenchCount* count) {
  process::Command command =
      write_ruby_driver(crate_dir, manifest, mode, cases, output, min_ms, side);
  const std::string label = fmt::format("ruby driver ({})", mode);
  // Holds references to `label` and `manifest`, so it may be called only while this function runs.
  const auto run = [&](const process::Command& counted) {
    run_driver_to_end(counted, label, manifest.messages, FailureTail::Stderr);
  };
  // Without a count the driver runs once. With one, the count takes over the command and uses
  // `run` to start it.
  if (count == nullptr)
    run(command);
  else
    count->run(std::move(command), run);
}

}  // namespace zelvane::harness
