/*
 * Checks the PowerShell driver's command line and its recording path without starting pwsh. The
 * first test builds commands and compares their arguments and the files written beside them; the
 * second passes a Python script to the case runner in place of the driver. Both work in a scratch
 * folder.
 */
#include "languages/powershell/driver/driver.h"

#include <gtest/gtest.h>

#include "harness/case_runner.h"
#include "json/read.h"
#include "support/cargo_shim.h"
#include "support/env_guard.h"
#include "support/file_tree.h"
#include "support/golden.h"
#include "support/run_binary.h"

namespace zelvane::harness {
namespace {

namespace fs = std::filesystem;

// Lists the same function twice, so the tests see that neither the script arguments nor the keys
// of targets.json repeat.
model::Manifest unit(const fs::path& root) {
  model::Manifest manifest;
  manifest.root = root;
  manifest.unit = "scripts/Text.ps1";
  manifest.crate_name = "ps-text";
  model::ExportedFn fn;
  fn.name = "Get-Slug";
  fn.file = "scripts/Text.ps1";
  manifest.exports = {fn, fn};
  return manifest;
}

// The original side loads the unit's files (once each) with its kill switch on the original;
// the rust side loads only the wrapper, which must exist.
TEST(PwshDriver, CommandLoadsTheOriginalOrTheWrapper) {
  testing::ScratchDir scratch;
  const fs::path crate = scratch.path() / "rust/ps-text";
  const model::Manifest manifest = unit(scratch.path());
  // The case and output paths are passed on as given; neither file exists here.
  const process::Command original =
      write_pwsh_driver(crate, manifest, "record", "in.json", "out.jsonl", 0, PwshSide::Original);
  EXPECT_EQ(original.program, "pwsh");
  const std::vector<std::string> expected{
      "-NoProfile", "-NonInteractive",
      "-File",      (crate / ".zelvane/driver.ps1").string(),
      "record",     (crate / ".zelvane/targets.json").string(),
      "in.json",    "out.jsonl",
      "0",          (scratch.path() / "scripts/Text.ps1").string()};
  EXPECT_EQ(original.args, expected);
  EXPECT_EQ(testing::read_file(crate / ".zelvane/targets.json"), R"({"Get-Slug":{"params":[]}})");
  // The wrapper has not been written yet, so resolving its path throws.
  EXPECT_THROW(write_pwsh_driver(crate, manifest, "diff", "c", "o", 0, PwshSide::Rust), Error);
  // The wrapper's file name turns the crate name's hyphen into an underscore: ps-text gives
  // ps_text.ps1.
  testing::write_file(crate / "ps/ps_text.ps1", "");
  const process::Command rust =
      write_pwsh_driver(crate, manifest, "diff", "c", "o", 0, PwshSide::Rust);
  EXPECT_EQ(rust.args.back(), fs::canonical(crate / "ps/ps_text.ps1").string());
}

// The PowerShell instance of the case runner over a stand-in driver.
TEST(PwshCaseLoop, RecordsTheLinesOfAStandInDriver) {
  const std::optional<fs::path> python = testing::find_program("python3");
  if (!python) GTEST_SKIP() << "python3 is not installed";
  testing::EnvGuard env;
  env.set("FAKE_LINES", "record");
  env.unset("FAKE_EXIT");
  testing::ScratchDir scratch;
  const fs::path work = scratch.path() / ".zelvane";
  fs::create_directories(work);
  const std::vector<json::Value> inputs =
      json::parse(R"([{"fn": "ok", "args": ["a"]}, {"fn": "unfit"}])").as_array();
  const fs::path driver = testing::source_path("src/harness/drivers/testdata/fake_driver.py");
  run_cases_pwsh(inputs, work, work / "recording.jsonl", std::nullopt,
                 [&](std::string_view, const fs::path& in, const fs::path& part) {
                   process::Command command(*python);
                   command.arg(driver).arg(in).arg(part);
                   return command;
                 });
  // Two cases go in and one line comes out: "unfit" leaves no record.
  EXPECT_EQ(testing::read_file(work / "recording.jsonl"),
            "{\"fn\":\"ok\",\"args\":[\"a\"],\"ok\":\"a\",\"post\":true}\n");
}

}  // namespace
}  // namespace zelvane::harness
