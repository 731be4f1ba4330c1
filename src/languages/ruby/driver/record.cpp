/*
 * Records a Ruby unit by giving the case runner a callback that builds the driver command for each
 * run it asks for. The runner writes into recording.jsonl in the work folder, and only after it
 * returns is that file published, so an error thrown by the runner leaves the published cases
 * untouched.
 */
#include "languages/ruby/driver/record.h"

#include "harness/common/protocol.h"
#include "harness/drivers/shared_steps.h"
#include "languages/ruby/driver/driver.h"

namespace zelvane::harness {

namespace fs = std::filesystem;

fs::path record_ruby(const fs::path& crate_dir, const model::Manifest& manifest,
                     std::span<const json::Value> inputs, const std::optional<fs::path>& sandbox,
                     const RunDriverCases& run_cases, const RecordRequest* guided) {
  const fs::path work_dir = work_dir_of(crate_dir);
  const fs::path recording = work_dir / "recording.jsonl";
  run_cases(inputs, work_dir, recording, sandbox,
            [&](std::string_view mode, const fs::path& inputs_file, const fs::path& output_file) {
              process::Command command = write_ruby_driver(crate_dir, manifest, mode, inputs_file,
                                                           output_file, 0, RubySide::Original);
              command.set_env("ZELVANE_COVERAGE", (work_dir / "coverage").string());
              // Without a guided request a default one is passed, so this step runs for both kinds
              // of recording.
              set_guided_env(command, guided != nullptr ? *guided : RecordRequest{});
              return command;
            });
  // The message goes over with its two placeholders unfilled.
  return publish_recording(
      crate_dir, inputs, recording,
      "cannot encode recorded result for {}: no case could be written as JSON (a binary String "
      "result?); kept the previous {}");
}

}  // namespace zelvane::harness
