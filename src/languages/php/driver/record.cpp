#include "languages/php/driver/record.h"

#include <fmt/format.h>

#include <algorithm>
#include <vector>

#include "base/error.h"
#include "harness/common/protocol.h"
#include "harness/common/utilities.h"
#include "harness/drivers/shared_steps.h"
#include "languages/php/driver/driver.h"
#include "paths/crate_layout.h"
#include "paths/file_io.h"

namespace zelvane::harness {

namespace fs = std::filesystem;

namespace {

// The command of a record run of the PHP driver on the original; a guided one when `guided` is
// given.
BuildDriverCommand php_record_command(const fs::path& crate_dir, const model::Manifest& manifest,
                                      const RecordRequest* guided = nullptr) {
  return [&crate_dir, &manifest, guided](std::string_view mode, const fs::path& inputs_file,
                                         const fs::path& output_file) {
    process::Command command =
        write_php_driver(crate_dir, manifest, mode, inputs_file, output_file, 0, PhpSide::Original);
    set_guided_env(command, guided != nullptr ? *guided : RecordRequest{});
    return command;
  };
}

}  // namespace

std::shared_ptr<EarlyDriver> start_php_record_early(const fs::path& crate_dir,
                                                    const model::Manifest& manifest) {
  return start_driver_early(work_dir_of(crate_dir), php_record_command(crate_dir, manifest));
}

fs::path record_php(const fs::path& crate_dir, const model::Manifest& manifest,
                    std::span<const json::Value> inputs, const std::optional<fs::path>& sandbox,
                    const RunPhpCases& run_cases, const RecordRequest* guided) {
  const fs::path work_dir = work_dir_of(crate_dir);
  const fs::path recording = work_dir / "recording.jsonl";
  const fs::path cases = paths::CrateLayout(crate_dir).cases();
  run_cases(inputs, work_dir, recording, sandbox, php_record_command(crate_dir, manifest, guided));
  if (const std::optional<std::string> name =
          function_without_line_in_file(inputs, recording, work_dir))
    bail(
        "cannot encode recorded result for {}: no case could be written as JSON (a binary string "
        "result?); kept the previous {}",
        *name, paths::CrateLayout::kCasesFile);
  with_context([&] { fs::rename(recording, cases); },
               [&] { return fmt::format("publishing {}", display_path(cases)); });
  return cases;
}

}  // namespace zelvane::harness
