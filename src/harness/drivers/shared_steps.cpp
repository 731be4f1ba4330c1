#include "harness/drivers/shared_steps.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <system_error>
#include <vector>

#include "base/error.h"
#include "base/utf8.h"
#include "cache/built_library.h"
#include "harness/build_port.h"
#include "harness/common/protocol.h"
#include "harness/common/utilities.h"
#include "json/read.h"
#include "languages/php/driver/record.h"
#include "paths/crate_layout.h"
#include "paths/file_io.h"

namespace zelvane::harness {

namespace fs = std::filesystem;

fs::path recorded_cases_path(const fs::path& crate_dir) {
  const fs::path cases = paths::CrateLayout(crate_dir).cases();
  std::error_code ec;
  if (!fs::exists(cases, ec))
    bail("no {} in {} (run `zelvane record` first)", paths::CrateLayout::kCasesFile,
         display_path(crate_dir));
  return cases;
}

void run_driver_to_end(process::Command command, std::string_view label, bool messages,
                       FailureTail tail) {
  constexpr std::size_t kTailLines = 30;
  if (messages)
    command.set_env("ZELVANE_MESSAGES", "1");
  else
    command.remove_env("ZELVANE_MESSAGES");
  const process::CapturedOutput result = with_context(
      [&] { return run_captured(command); }, [&] { return fmt::format("running {}", label); });
  if (result.status.success()) return;
  std::vector<std::string> lines;
  std::vector<std::string_view> streams{result.stderr};
  if (tail == FailureTail::StderrThenStdout) streams.emplace_back(result.stdout);
  for (const std::string_view stream : streams) {
    const std::string text = utf8_lossy(stream);
    for (const std::string_view line : text_lines(text))
      lines.emplace_back(line);
  }
  if (lines.size() > kTailLines) lines.erase(lines.begin(), lines.end() - kTailLines);
  bail("{} failed ({}):\n{}", label, result.status.to_string(), fmt::join(lines, "\n"));
}

fs::path publish_recording(const fs::path& crate_dir, std::span<const json::Value> inputs,
                           const fs::path& recording, std::string_view refusal) {
  const fs::path cases = paths::CrateLayout(crate_dir).cases();
  const std::optional<std::string> text = paths::read_text_file(recording);
  if (!text) bail("reading {}", display_path(recording));
  if (const std::optional<std::string> name =
          php_function_without_line(inputs, *text, recording.parent_path()))
    throw Error(fmt::format(fmt::runtime(refusal), *name, paths::CrateLayout::kCasesFile));
  with_context([&] { fs::rename(recording, cases); },
               [&] { return fmt::format("publishing {}", display_path(cases)); });
  return cases;
}

std::optional<fs::path> library_in(const fs::path& folder, const model::Manifest& manifest) {
  std::string name = manifest.crate_name;
  std::replace(name.begin(), name.end(), '-', '_');
  for (const std::string& file : {"lib" + name + ".dylib", "lib" + name + ".so", name + ".dll"}) {
    std::error_code ec;
    if (fs::exists(fs::symlink_status(folder / file, ec))) return folder / file;
  }
  return std::nullopt;
}

fs::path install_port_library(const fs::path& crate_dir, const model::Manifest& manifest,
                              std::string_view folder_name, std::optional<std::string> file_name) {
  const auto start = std::chrono::system_clock::now();
  const fs::path built = cargo_build_release(crate_dir, manifest);
  if (!built.has_filename()) bail("library has no file name");
  const fs::path folder = crate_dir / folder_name;
  with_file_context(FileAction::Creating, folder, [&] { fs::create_directories(folder); });
  const fs::path installed = folder / (file_name ? fs::path(*file_name) : built.filename());
  cache::install_built_library(built, installed, crate_dir, start);
  return installed;
}

json::Value read_bench_timings(const fs::path& output) {
  const std::optional<std::string> text = paths::read_text_file(output);
  if (!text) bail("the bench driver wrote no timings to {}", display_path(output));
  return with_context([&] { return json::parse(*text); },
                      [&] { return fmt::format("reading {}", display_path(output)); });
}

}  // namespace zelvane::harness
