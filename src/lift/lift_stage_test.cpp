/*
 * Stages a small repository and checks both sides: the copy holds the lifted crates, and the
 * repository is untouched. The fixture has one unit crate, one crate reached only through a path
 * dependency, and several entries the copy must leave out. Returned pairs, copied files and the
 * state are checked in turn.
 */
#include "lift/lift_stage.h"

#include <gtest/gtest.h>

#include "front_door/cli_sources.h"
#include "support/file_tree.h"
#include "support/run_binary.h"

namespace zelvane::front_door {
namespace {

namespace fs = std::filesystem;
using ::zelvane::testing::read_file;
using ::zelvane::testing::ScratchDir;
using ::zelvane::testing::write_file;

TEST(LiftStage, CopiesAndLiftsTheCratesAndLeavesTheRepositoryAlone) {
  ScratchDir dir;
  // `repo` does not exist yet and fs::canonical fails on a missing path, so only the scratch
  // folder is resolved.
  const fs::path root = fs::canonical(dir.path()) / "repo";
  app_record::State state;
  state.name = "tool";
  state.commands = {"tool"};
  state.units.push_back({});
  state.units[0].name = "tool";
  state.units[0].crate = "tool-rs";
  state.units[0].path = "../tool";
  state.units[0].commands = {"tool"};
  const fs::path app = root / "rust/app";
  write_file(app / "Cargo.toml",
             "[package]\nname = \"tool-app\"\ndescription = \"Front door for tool\"\n\n"
             "[dependencies]\ntool-rs = { path = \"../tool\" }\n");
  write_file(app / "src/main.rs", std::string(cli_main_source()));
  write_file(app / "src/original.rs", "// the fallback\n");
  write_file(app / "src/units/mod.rs", cli_units_module_source(state.units));
  // Build output and git data stand in the front door only to show that the copy skips them.
  write_file(app / "target/debug/tool-app", "binary");
  write_file(app / ".git/HEAD", "ref\n");
  write_file(root / "rust/app-cases/one.toml", "bin.name = \"tool\"\n");
  // The unit depends on `common`, which must be found and staged, and back on the front door,
  // which must not turn up among the dependencies.
  write_file(root / "rust/tool/Cargo.toml",
             "[package]\nname = \"tool-rs\"\n\n[dependencies]\ncommon = { path = \"../common\" }\n"
             "app = { path = \"../app\" }\n");
  write_file(root / "rust/tool/src/port.rs", "pub fn run() {}\n");
  write_file(root / "rust/tool/target/x", "");
  write_file(root / "rust/common/Cargo.toml", "[package]\nname = \"common\"\n");
  write_file(dir.path() / "elsewhere.rs", "");
  // The link leads to a file outside the repository; the copy must leave it out rather than follow
  // it.
  fs::create_symlink(dir.path() / "elsewhere.rs", root / "rust/tool/src/link.rs");

  const fs::path folder = dir.path() / "stage";
  const Stage stage = stage_lift(root, folder, state, {root / "rust/tool"}, {"tool", {"one"}, {}});
  EXPECT_TRUE(state.lifted);
  EXPECT_EQ(
      stage.units,
      (std::vector<std::pair<fs::path, fs::path>>{{folder / "rust/tool", root / "rust/tool"}}));
  EXPECT_EQ(
      stage.dependencies,
      (std::vector<std::pair<fs::path, fs::path>>{{folder / "rust/common", root / "rust/common"}}));
  EXPECT_TRUE(fs::exists(folder / "rust/app/tests/app_cases.rs"));
  EXPECT_FALSE(fs::exists(folder / "rust/app/src/original.rs"));
  EXPECT_FALSE(fs::exists(folder / "rust/app/target"));
  EXPECT_FALSE(fs::exists(folder / "rust/app/.git"));
  EXPECT_FALSE(fs::exists(folder / "rust/tool/target"));
  // symlink_status looks at the link itself, so a copied link would be noticed wherever it led.
  EXPECT_FALSE(fs::exists(fs::symlink_status(folder / "rust/tool/src/link.rs")));
  EXPECT_EQ(read_file(folder / "rust/app-cases/one.toml"), "bin.name = \"tool\"\n");
  EXPECT_EQ(read_file(folder / "rust/tool/src/port.rs"), "pub fn run() {}\n");
  EXPECT_TRUE(fs::exists(folder / "rust/common/Cargo.toml"));

  // The repository is as it was.
  EXPECT_TRUE(fs::exists(app / "src/original.rs"));
  EXPECT_FALSE(fs::exists(app / "tests"));
  EXPECT_EQ(read_file(app / "src/main.rs"), std::string(cli_main_source()));
  EXPECT_FALSE(fs::exists(app / "zelvane.json"));
  // The lifted flag must be in the staged state file as well as in the state passed in.
  EXPECT_TRUE(app_record::parse_state(read_file(folder / "rust/app/zelvane.json")).lifted);

  EXPECT_TRUE(new_stage_folder().filename().string().starts_with("zelvane-lift-"));
  // Both calls share one process id, so only the nanoseconds tell the names apart.
  EXPECT_NE(new_stage_folder(), new_stage_folder());
}

}  // namespace
}  // namespace zelvane::front_door
