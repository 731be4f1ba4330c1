#include "harness/record_driver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>

#include "base/error.h"
#include "harness/dropped.h"
#include "json/read.h"
#include "process/probes.h"
#include "support/file_tree.h"
#include "support/run_binary.h"

namespace zelvane::harness {
namespace {

namespace fs = std::filesystem;

TEST(RecordDriver, NodeUnitIsRecordedAndACrashingInputDropped) {
  if (!process::probe_tool_version("node", std::array<std::string_view, 1>{"--version"}))
    GTEST_SKIP() << "node is not installed";
  testing::ScratchDir scratch;
  const fs::path module = scratch.path() / "repo" / "math.mjs";
  testing::write_file(module,
                      "export function add(a, b) { return a + b; }\n"
                      "export function boom() { process.exit(3); }\n");
  const fs::path crate = scratch.path() / "rust" / "math";
  model::Manifest manifest;
  manifest.root = scratch.path() / "repo";
  manifest.unit = "math.mjs";
  manifest.crate_name = "math";
  const auto call = [&](std::string_view fn, json::Array args) {
    return json::Value(
        json::Object{{"fn", fn}, {"args", std::move(args)}, {"module", module.string()}});
  };
  const std::vector<json::Value> inputs = {call("add", {1, 2}), call("boom", {}),
                                           call("add", {3, 4})};

  const fs::path cases = record_with_driver(RecordRequest{crate}, manifest, inputs);

  EXPECT_EQ(cases, crate / "cases.jsonl");
  const std::vector<json::Line> lines = json::parse_lines(testing::read_file(cases));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(*lines[0].value.find("ok"), json::Value(3));
  EXPECT_EQ(*lines[1].value.find("ok"), json::Value(7));
  const std::optional<DroppedFile> dropped = read_dropped_cases(crate / ".zelvane");
  ASSERT_TRUE(dropped.has_value());
  ASSERT_EQ(dropped->dropped.size(), 1u);
  EXPECT_EQ(dropped->dropped[0].kind, kDroppedEndedProcess);
  EXPECT_EQ(dropped->dropped[0].function, "boom");
  EXPECT_EQ(fs::file_size(crate / ".zelvane" / "register.mjs"), 82u);
}

TEST(RecordDriver, ListFilesRecursiveGivesFilesNotFolders) {
  testing::ScratchDir scratch;
  EXPECT_TRUE(list_files_recursive(scratch.path() / "missing").empty());
  testing::write_file(scratch.path() / "a.rs");
  testing::write_file(scratch.path() / "sub" / "b.rs");
  testing::write_file(scratch.path() / "sub" / "deeper" / "c.rs");
  std::vector<fs::path> files = list_files_recursive(scratch.path());
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (std::vector<fs::path>{scratch.path() / "a.rs", scratch.path() / "sub" / "b.rs",
                                          scratch.path() / "sub" / "deeper" / "c.rs"}));
  // A link back up is followed a bounded number of times, never for ever.
  fs::create_directory_symlink(scratch.path(), scratch.path() / "sub" / "loop");
  EXPECT_GT(list_files_recursive(scratch.path()).size(), 3u);
}

TEST(RecordDriver, ResolveFromIsCanonicalOrAnError) {
  testing::ScratchDir scratch;
  fs::create_directories(scratch.path() / "deps");
  EXPECT_EQ(resolve_from_path(scratch.path() / "deps" / ".." / "deps"),
            fs::canonical(scratch.path() / "deps"));
  try {
    resolve_from_path(scratch.path() / "nowhere");
    ADD_FAILURE() << "no error";
  } catch (const Error& e) {
    EXPECT_TRUE(e.render().starts_with("resolving " + (scratch.path() / "nowhere").string()))
        << e.render();
  }
}

TEST(RecordDriver, UnitTempDirOnlyForCommandsWithoutAFolder) {
  process::Command with_dir("node");
  with_dir.current_dir("/tmp");
  EXPECT_EQ(unit_temp_dir(with_dir), std::nullopt);
  process::Command without("node");
  const std::optional<fs::path> dir = unit_temp_dir(without);
  ASSERT_TRUE(dir.has_value());
  EXPECT_EQ(without.cwd, dir);
  EXPECT_TRUE(fs::is_directory(*dir));
  fs::remove_all(*dir);
}

}  // namespace
}  // namespace zelvane::harness
