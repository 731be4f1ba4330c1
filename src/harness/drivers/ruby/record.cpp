/*
 * Runs the Ruby driver over the inputs through the given case runner, checks the recording with
 * the line check shared with PHP, and moves it to cases.jsonl. A refused or unreadable recording
 * leaves the earlier cases.jsonl in place.
 */
#include "harness/drivers/ruby/record.h"

#include <fmt/format.h>

#include "base/error.h"
#include "harness/common/utilities.h"
#include "harness/drivers/php/record.h"
#include "harness/drivers/ruby/driver.h"

namespace zelvane::harness {

namespace fs = std::filesystem;

fs::path record_ruby(const fs::path& crate_dir, const model::Manifest& manifest,
                     std::span<const json::Value> inputs, const std::optional<fs::path>& sandbox,
                     const RunRubyCases& run_cases) {
  const fs::path work_dir = crate_dir / ".zelvane";
  const fs::path recording = work_dir / "recording.jsonl";
  const fs::path cases = crate_dir / "cases.jsonl";
  // The runner decides when to build the driver command; the callback borrows this call's
  // arguments and is valid until it returns.
  run_cases(inputs, work_dir, recording, sandbox,
            [&](std::string_view mode, const fs::path& inputs_file, const fs::path& output_file) {
              return write_ruby_driver(crate_dir, manifest, mode, inputs_file, output_file, 0,
                                       RubySide::Original);
            });
  const std::optional<std::string> text = read_text_file(recording);
  if (!text) bail("reading {}", display_path(recording));
  // No work folder is passed, so left-out inputs excuse nothing: each function named in the inputs
  // needs a line.
  if (const std::optional<std::string> name = php_function_without_line(inputs, *text))
    bail(
        "cannot encode recorded result for {}: no case could be written as JSON (a binary String "
        "result?); kept the previous {}",
        *name, "cases.jsonl");
  // Runs after the checks, as it replaces the previous cases.jsonl.
  with_context([&] { fs::rename(recording, cases); },
               [&] { return fmt::format("publishing {}", display_path(cases)); });
  return cases;
}

}  // namespace zelvane::harness
