// `zelvane map` seen from outside, on a copy of Python's colorsys module with one unit bridged:
// the map before and after recording, rust/PORT_MAP.md, JSON, and --check once the original
// changed upstream.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "base/text.h"
#include "json/read.h"
#include "support/colorsys_port.h"
#include "support/file_tree.h"
#include "support/run_binary.h"

namespace zelvane::testing {
namespace {

namespace fs = std::filesystem;

// Takes one port through its life in a scratch repository: bridge, map, record, map with
// `--write`, then an edit to the original and map again. Each step reads the files that the one
// before it left, so the blocks cannot be reordered. The row of colorsys.py is followed through
// the states not recorded, unchanged and changed, in Markdown and in JSON. Exit codes are part of
// what is tested: 0 for a current map, 1 when `--check` finds a change, 2 for a wrong argument.
TEST(MapCli, TracksAPortFromBridgeToAnUpstreamChange) {
  ScratchDir scratch;
  const fs::path repo = scratch.path() / "colors";
  if (const std::optional<std::string> skip = copy_colorsys_module(repo)) GTEST_SKIP() << *skip;
  // A second module that is never bridged: it makes the count "1 of 2 units" and is the one entry
  // of `not_ported` further down.
  write_file(repo / "shades.py", "def darker(x):\n    return x * 0.5\n");
  ASSERT_EQ(
      run_zelvane({"bridge", repo.string(), "colorsys.py", "--name", "colorsys-map"}).exit_code, 0);
  BinaryOptions in_repo;
  in_repo.cwd = repo;

  const BinaryRun bridged = run_zelvane({"map"}, in_repo);
  ASSERT_EQ(bridged.exit_code, 0) << bridged.err;
  EXPECT_TRUE(bridged.out.starts_with(
      "# Port map: colors\n\n1 of 2 units have a Rust port; none recorded yet.\n\n"))
      << bridged.out;
  EXPECT_NE(bridged.out.find("| `colorsys.py` | `rust/colorsys-map` | `rgb_to_yiq`, "),
            std::string::npos);
  EXPECT_NE(bridged.out.find("| 0 | not run | not recorded | none |\n"), std::string::npos);
  EXPECT_NE(bridged.out.find("| `shades.py` | "), std::string::npos);

  // One written input and `--count 0` give a single recorded case, the 1 in the Markdown row and
  // in `cases` below.
  write_file(scratch.path() / "in.jsonl", "{\"fn\": \"rgb_to_yiq\", \"args\": [0.2, 0.4, 0.6]}\n");
  ASSERT_EQ(run_zelvane({"record", (repo / "rust/colorsys-map").string(), "--count", "0",
                         "--inputs", (scratch.path() / "in.jsonl").string()})
                .exit_code,
            0);
  // With nothing changed upstream, `--check` beside `--write` still exits 0.
  const BinaryRun written = run_zelvane({"map", repo.string(), "--write", "--check"});
  EXPECT_EQ(written.exit_code, 0) << written.err;
  const fs::path file = repo / "rust/PORT_MAP.md";
  EXPECT_EQ(written.out, "Wrote " + file.string() + "\n");
  const std::string markdown = read_file(file);
  EXPECT_NE(markdown.find("1 of 2 units have a Rust port; no original changed since it was "
                          "recorded.\n"),
            std::string::npos)
      << markdown;
  EXPECT_NE(markdown.find("| 1 | not run | unchanged | none |\n"), std::string::npos);
  EXPECT_TRUE(markdown.ends_with("Regenerate with `zelvane map " + repo.string() +
                                 " --write`. Commit this file: when the original changes "
                                 "upstream, the next map marks every port whose recording it "
                                 "outdated.\n"));

  // A trailing comment changes the text of the module but not what its functions compute, and it
  // still counts as an upstream change.
  write_file(repo / "colorsys.py", read_file(repo / "colorsys.py") + "\n# edited upstream\n");
  // The written map goes first, so that its absence after the next run shows that `--json` without
  // `--write` creates no file.
  fs::remove(file);
  const BinaryRun json_run = run_zelvane({"map", "--json", "--check"}, in_repo);
  EXPECT_EQ(json_run.exit_code, 1);
  EXPECT_FALSE(fs::exists(file));
  const json::Value map = json::parse(json_run.out);
  const json::Object& port = map.as_object().at("ports").as_array().at(0).as_object();
  EXPECT_EQ(port.at("crate"), json::Value("rust/colorsys-map"));
  EXPECT_EQ(port.at("cases"), json::Value(1));
  // Only the presence of the key is tested, not its value.
  EXPECT_NE(port.find("changed_upstream"), nullptr);
  EXPECT_EQ(map.as_object().at("not_ported").as_array().size(), 1u);

  const BinaryRun check = run_zelvane({"map", "--check"}, in_repo);
  EXPECT_EQ(check.exit_code, 1);
  EXPECT_NE(check.out.find("; **1 changed upstream** since it was recorded"), std::string::npos);
  EXPECT_NE(check.out.find("| **changed**: `zelvane record rust/colorsys-map` |"),
            std::string::npos)
      << check.out;

  const BinaryRun file_repo = run_zelvane({"map", (repo / "shades.py").string()});
  EXPECT_EQ(file_repo.exit_code, 2);
  EXPECT_NE(file_repo.err.find("shades.py is a file; `map` takes the folder of a project's "
                               "source code"),
            std::string::npos);
}

}  // namespace
}  // namespace zelvane::testing
