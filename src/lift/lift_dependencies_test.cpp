/*
 * Checks the search for path dependencies on a small repository whose manifests hold one example
 * of each kind of entry: followed, repeated, circular, missing, outside and malformed.
 */
#include "lift/lift_dependencies.h"

#include <gtest/gtest.h>

#include "support/file_tree.h"
#include "support/run_binary.h"

namespace zelvane::front_door {
namespace {

namespace fs = std::filesystem;
using ::zelvane::testing::ScratchDir;
using ::zelvane::testing::write_file;

TEST(LiftDependencies, FollowsPathDependenciesInsideTheRepositoryOnce) {
  ScratchDir dir;
  // The search compares resolved paths with the repository root, so the root must be resolved as
  // well.
  const fs::path top = fs::canonical(dir.path());
  const fs::path repo = top / "repo";
  const fs::path rust = repo / "rust";
  // The path of `outside` climbs from repo/rust/unit to the folder above repo. That crate exists,
  // so only the check against the repository root keeps it out.
  write_file(rust / "unit/Cargo.toml",
             "[package]\nname = \"unit\"\n"
             "[dependencies]\n"
             "shared = { path = \"../shared\" }\n"
             "serde = { version = \"1\" }\n"
             "plain = \"1\"\n"
             "missing = { path = \"../missing\" }\n"
             "outside = { path = \"../../../outside\" }\n"
             "[dependencies.table-form]\npath = \"../table-form\"\n");
  write_file(rust / "shared/Cargo.toml",
             "[package]\nname = \"shared\"\n"
             "[dev-dependencies]\nhelper = { path = \"../nested/helper\" }\n"
             "back = { path = \"../unit\" }\n"
             "[build-dependencies]\nagain = { path = \"../table-form\" }\n");
  // The header lacks its closing bracket, so the manifest does not parse. The folder is still
  // listed because others point to it, but broken-dep is never reached.
  write_file(rust / "table-form/Cargo.toml", "[package\nbroken = { path = \"../broken-dep\" }\n");
  write_file(rust / "broken-dep/Cargo.toml", "[package]\nname = \"x\"\n");
  write_file(rust / "nested/helper/Cargo.toml", "[package]\nname = \"helper\"\n");
  write_file(top / "outside/Cargo.toml", "[package]\nname = \"outside\"\n");
  // A starting folder without a Cargo.toml adds nothing and causes no error.
  fs::create_directories(repo / "app");

  EXPECT_EQ(local_path_dependencies({rust / "unit", repo / "app"}, repo),
            (std::vector<fs::path>{rust / "nested/helper", rust / "shared", rust / "table-form"}));
  // A crate that is itself a starting crate is never listed, and nothing is found twice.
  EXPECT_EQ(local_path_dependencies({rust / "shared", rust / "unit"}, repo),
            (std::vector<fs::path>{rust / "nested/helper", rust / "table-form"}));
  EXPECT_TRUE(local_path_dependencies({repo / "app"}, repo).empty());
}

}  // namespace
}  // namespace zelvane::front_door
