/*
 * Checks the source list and the recording flow of a Python unit without running any real Python
 * driver. The tests pass lambdas as the runner: they inspect the setup they get, write a made-up
 * recording, write nothing or throw. What is then checked is the state left on disk, namely
 * `cases.jsonl`, the work recording and the leftover source lists. The fixture saves a manifest
 * into a scratch crate first, because `record_python` reads it from there.
 */
#include "languages/python/driver/record.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/error.h"
#include "bridge/manifest.h"
#include "support/env_guard.h"
#include "support/file_tree.h"
#include "support/run_binary.h"

namespace zelvane::harness {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::ScratchDir;
using testing::write_file;

// Five entries name three files, out of order and with repeats both among the exports and between
// exports and classes, so a list that is not sorted or not de-duplicated across both fails the
// comparisons below.
model::Manifest python_manifest(const fs::path& root) {
  model::Manifest manifest;
  manifest.root = root;
  manifest.unit = "pkg";
  manifest.language = Language::Python;
  manifest.kind = model::BindingKind::Pyo3;
  manifest.crate_name = "pkg-rs";
  manifest.exports = {{.name = "f", .file = "pkg/b.py"},
                      {.name = "g", .file = "pkg/a.py"},
                      {.name = "h", .file = "pkg/b.py"}};
  manifest.classes = {{.name = "C", .file = "pkg/c.py"}, {.name = "D", .file = "pkg/a.py"}};
  return manifest;
}

// The names in the crate's work folder that start with `prefix`. The folder must exist, as
// `directory_iterator` throws otherwise.
std::vector<std::string> work_files(const fs::path& crate, std::string_view prefix) {
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(crate / ".zelvane"))
    if (entry.path().filename().string().starts_with(prefix))
      names.push_back(entry.path().filename().string());
  return names;
}

TEST(PythonUnitSources, ListsEachFileOnceSortedUnderTheRoot) {
  ScratchDir scratch;
  const fs::path crate = scratch.path() / "crate";
  // This root need not exist: the source files are only joined onto it as text and are not opened.
  const model::Manifest manifest = python_manifest("/repo");
  const fs::path first = write_unit_sources_json(crate, manifest, "coverage-sources");
  const fs::path second = write_unit_sources_json(crate, manifest, "coverage-sources");
  // Same crate, stem and process, so only the running number in the name can keep the two files
  // apart.
  EXPECT_NE(first, second);
  EXPECT_EQ(first.parent_path(), crate / ".zelvane");
  EXPECT_TRUE(first.filename().string().starts_with("coverage-sources-"));
  EXPECT_EQ(read_file(first), R"(["/repo/pkg/a.py","/repo/pkg/b.py","/repo/pkg/c.py"])");

  model::Manifest empty = manifest;
  empty.exports.clear();
  empty.classes.clear();
  // A unit without exports and classes still gets a valid, empty JSON array.
  EXPECT_EQ(read_file(write_unit_sources_json(crate, empty, "diff-sources")), "[]");
}

class PythonRecordTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(crate());
    bridge::save_unit_manifest(python_manifest(scratch_.path() / "repo"), crate());
  }
  fs::path crate() const { return scratch_.path() / "crate"; }

  ScratchDir scratch_;
};

TEST_F(PythonRecordTest, HandsTheRunnerItsFilesAndPublishesItsOutput) {
  const std::vector<json::Value> inputs = {json::Value(json::Object{{"fn", "f"}})};
  const std::optional<fs::path> sandbox = scratch_.path() / "repo";
  int runs = 0;
  const fs::path cases = record_python(
      crate(), inputs, sandbox,
      [&](std::span<const json::Value> given, const fs::path& work_dir, const fs::path& out_path,
          const std::optional<fs::path>& given_sandbox, const PythonRecordSetup& setup) {
        ++runs;
        EXPECT_EQ(given.size(), 1u);
        EXPECT_EQ(given_sandbox, sandbox);
        EXPECT_EQ(work_dir, crate() / ".zelvane");
        EXPECT_EQ(out_path, crate() / ".zelvane" / "recording.jsonl");
        EXPECT_EQ(setup.crate_dir, crate());
        EXPECT_EQ(setup.driver, crate() / ".zelvane" / "driver.py");
        EXPECT_TRUE(fs::exists(setup.driver));
        EXPECT_TRUE(setup.interpreter == "python3" || setup.interpreter == "python");
        EXPECT_EQ(setup.coverage.folder, crate() / ".zelvane" / "coverage");
        // Read inside the runner because the list is removed once `record_python` returns.
        EXPECT_EQ(read_file(setup.coverage.sources_file),
                  "[\"" + (scratch_.path() / "repo/pkg/a.py").string() + "\",\"" +
                      (scratch_.path() / "repo/pkg/b.py").string() + "\",\"" +
                      (scratch_.path() / "repo/pkg/c.py").string() + "\"]");
        // Stands in for the driver's output; without a file at `out_path` the publishing step
        // would fail.
        write_file(out_path, "{\"fn\": \"f\", \"args\": [], \"ok\": 1, \"post\": true}\n");
      });
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(cases, crate() / "cases.jsonl");
  EXPECT_EQ(read_file(cases), "{\"fn\": \"f\", \"args\": [], \"ok\": 1, \"post\": true}\n");
  // The recording was renamed, not copied, so nothing stays behind under the work name.
  EXPECT_FALSE(fs::exists(crate() / ".zelvane" / "recording.jsonl"));
  EXPECT_TRUE(work_files(crate(), "coverage-sources").empty());
}

// python3 is tried first; a run that fails because python3 does not work is run again with
// python.
TEST_F(PythonRecordTest, ARunThatFailsForWantOfPython3RunsAgainWithPython) {
  ScratchDir bin;
  // A python3 that can be started but exits with 1 even for `--version`, which is how a broken
  // installation looks to the check after the failed run.
  write_file(bin.path() / "python3", "#!/bin/sh\nexit 1\n");
  fs::permissions(bin.path() / "python3", fs::perms::owner_all);
  testing::EnvGuard env;
  // The folder above becomes the whole search path, so a working python3 of the machine cannot be
  // found instead.
  env.set("PATH", bin.path().string());
  std::vector<std::string> tried;
  record_python(crate(), {}, std::nullopt,
                [&](auto, auto&, const fs::path& out_path, auto&, const PythonRecordSetup& setup) {
                  tried.push_back(setup.interpreter);
                  // Fails for python3 alone, so the second run succeeds and its output is the one
                  // published.
                  if (setup.interpreter == "python3") throw Error("python failed (exit code: 1)");
                  write_file(out_path, "{}\n");
                });
  EXPECT_EQ(tried, (std::vector<std::string>{"python3", "python"}));
  EXPECT_EQ(read_file(crate() / "cases.jsonl"), "{}\n");
}

// A failed run keeps the previous recording and leaves no source list behind; a run that wrote
// no output cannot be published.
TEST_F(PythonRecordTest, AFailedRunLeavesTheRecordingAsItWas) {
  write_file(crate() / "cases.jsonl", "old\n");
  const RunPythonCases failing = [](auto, auto&, auto&, auto&, auto&) {
    throw Error("python failed (exit code: 1):\nboom");
  };
  try {
    record_python(crate(), {}, std::nullopt, failing);
    ADD_FAILURE() << "no error";
  } catch (const Error& e) {
    // The exact text shows that the runner's error arrives without the "publishing" context, which
    // is added to the rename alone.
    EXPECT_EQ(e.render(), "python failed (exit code: 1):\nboom");
  }
  EXPECT_EQ(read_file(crate() / "cases.jsonl"), "old\n");
  EXPECT_TRUE(work_files(crate(), "coverage-sources").empty());

  // Returns normally but leaves no `recording.jsonl`, so the error comes from the rename.
  const RunPythonCases silent = [](auto, auto&, auto&, auto&, auto&) {};
  try {
    record_python(crate(), {}, std::nullopt, silent);
    ADD_FAILURE() << "no error";
  } catch (const Error& e) {
    // Only the start is compared, because the rest is the system's own wording of the failure.
    EXPECT_TRUE(e.render().starts_with("publishing " + (crate() / "cases.jsonl").string() + ": "))
        << e.render();
  }
  EXPECT_EQ(read_file(crate() / "cases.jsonl"), "old\n");
  EXPECT_TRUE(work_files(crate(), "coverage-sources").empty());
}

TEST_F(PythonRecordTest, RefusesACrateWithoutAManifestBeforeRunning) {
  // The manifest is read before the runner is called, so its absence has to stop the recording
  // with `ran` still false.
  fs::remove(crate() / "zelvane.json");
  bool ran = false;
  EXPECT_THROW(record_python(crate(), {}, std::nullopt,
                             [&](auto, auto&, auto&, auto&, auto&) { ran = true; }),
               Error);
  EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace zelvane::harness
