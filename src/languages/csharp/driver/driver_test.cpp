/*
 * Checks two parts of the C# driver: the JSON targets that say which class and method to call on
 * each side, and the case loop that records results. The targets test compares the whole
 * serialized text, so key order and the handling of repeated names are pinned too. The case loop
 * test hands the loop a command factory that starts a Python script instead of `dotnet`, and then
 * reads back the files left in the work folder.
 */
#include "languages/csharp/driver/driver.h"

#include <gtest/gtest.h>

#include "harness/case_runner.h"
#include "json/read.h"
#include "json/write.h"
#include "support/cargo_shim.h"
#include "support/env_guard.h"
#include "support/file_tree.h"
#include "support/golden.h"
#include "support/run_binary.h"

namespace zelvane::harness {
namespace {

namespace fs = std::filesystem;

model::ExportedFn export_fn(std::string name, std::optional<std::string> prototype) {
  model::ExportedFn fn;
  fn.name = std::move(name);
  fn.prototype = std::move(prototype);
  return fn;
}

TEST(CSharpDriverTargets, NameTheOriginalAndTheGeneratedClass) {
  // The second `make` replaces the value of the first but keeps its place, so `Make2` is expected
  // at the front. `bare` has no prototype, so its method falls back to the export's name.
  const std::vector<model::ExportedFn> exports{
      export_fn("make", "Acme.Text.Slug.Make(string text)"),
      export_fn("run", "Ns.Sub.Cls.Run(System.String a)"),
      export_fn("bare", std::nullopt),
      export_fn("make", "Acme.Text.Slug.Make2()"),
  };
  EXPECT_EQ(
      json::to_string(csharp_driver_targets(exports)),
      R"({"make":{"original":"Acme.Text.Slug","rust":"Acme.Text.Rust.Slug","method":"Make2"},)"
      R"("run":{"original":"Ns.Sub.Cls","rust":"Ns.Sub.Rust.Cls","method":"Run"},)"
      R"("bare":{"original":"","rust":"Rust.","method":"bare"}})");
}

// The C# instance of the case runner over a stand-in driver that speaks the recording
// protocol: recorded lines are kept in input order, an input the driver marks invalid is
// dropped as not fitting, and the input the driver crashed on is dropped while the run goes on.
TEST(CSharpCaseLoop, RecordsAndDropsUnfitAndCrashingInputs) {
  const std::optional<fs::path> python = testing::find_program("python3");
  if (!python) GTEST_SKIP() << "python3 is not installed";
  testing::EnvGuard env;
  env.set("FAKE_LINES", "record");
  // A value inherited from the calling environment would otherwise reach the script.
  env.unset("FAKE_EXIT");
  testing::ScratchDir scratch;
  const fs::path work = scratch.path() / ".zelvane";
  fs::create_directories(work);
  const std::vector<json::Value> inputs = json::parse(R"([
    {"fn": "ok", "args": [1]}, {"fn": "unfit", "args": ["x"]}, {"fn": "err", "args": []},
    {"fn": "crash", "args": []}, {"fn": "ok", "args": [2]}])")
                                              .as_array();
  const fs::path out = work / "recording.jsonl";
  const fs::path driver = testing::source_path("src/harness/drivers/testdata/fake_driver.py");
  run_cases_csharp(inputs, work, out, std::nullopt,
                   [&](std::string_view, const fs::path& in, const fs::path& part) {
                     process::Command command(*python);
                     command.arg(driver).arg(in).arg(part);
                     return command;
                   });
  // Of five inputs the first, third and fifth remain: `err` is kept because a reported error is a
  // result, unlike `crash`, which leaves no line.
  EXPECT_EQ(testing::read_file(out),
            "{\"fn\":\"ok\",\"args\":[1],\"ok\":1,\"post\":true}\n"
            "{\"fn\":\"err\",\"args\":[],\"error\":\"bad\",\"error_type\":\"ValueError\",\"post\":"
            "true}\n"
            "{\"fn\":\"ok\",\"args\":[2],\"ok\":2,\"post\":true}\n");
  const std::string dropped = testing::read_file(work / "dropped.json");
  EXPECT_NE(dropped.find("\"unfit\""), std::string::npos) << dropped;
  EXPECT_NE(dropped.find("\"crash\""), std::string::npos) << dropped;
}

}  // namespace
}  // namespace zelvane::harness
