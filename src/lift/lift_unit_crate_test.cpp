/*
 * Converts small crates written into a scratch folder and compares the manifest, the source tree
 * and the returned list of deletions with exact expectations. One crate has no `zelvane.json`, so
 * only its manifest may change; the other has one and goes through the whole conversion. Both
 * start from the same manifest text, so the different outcomes come from the files around it.
 */
#include "lift/lift_unit_crate.h"

#include <gtest/gtest.h>

#include "paths/file_io.h"
#include "support/file_tree.h"
#include "support/run_binary.h"

namespace zelvane::front_door {
namespace {

namespace fs = std::filesystem;
using ::zelvane::testing::ScratchDir;
using ::zelvane::testing::write_file;

// Mixes binding parts (build script, crate type, napi, napi-build) with parts that must stay (the
// name and its comment, the edition, serde).
constexpr const char* kManifest =
    "[package]\n"
    "name = \"users-rs\"  # the unit\n"
    "build = \"build.rs\"\n"
    "edition = \"2021\"\n"
    "\n"
    "[lib]\n"
    "crate-type = [\"cdylib\", \"rlib\"]\n"
    "\n"
    "[dependencies]\n"
    "napi = \"2\"\n"
    "serde = \"1\"\n"
    "\n"
    "[build-dependencies]\n"
    "napi-build = \"2\"\n";

TEST(LiftUnitCrate, ManifestLosesOnlyItsBindingParts) {
  ScratchDir dir;
  write_file(dir.path() / "Cargo.toml", kManifest);
  write_file(dir.path() / "build.rs", "fn main() {}");
  write_file(dir.path() / "src/lib.rs", "mod js;");
  EXPECT_TRUE(lift_unit_crate(dir.path()).empty()) << "no unit manifest: nothing deleted";
  // `[lib]` and `[build-dependencies]` held nothing but binding entries, so their headers go too;
  // `[dependencies]` stays because serde is left in it.
  EXPECT_EQ(paths::read_file_bytes(dir.path() / "Cargo.toml"),
            "[package]\n"
            "name = \"users-rs\"  # the unit\n"
            "edition = \"2021\"\n"
            "\n"
            "[dependencies]\n"
            "serde = \"1\"\n");
  EXPECT_TRUE(fs::exists(dir.path() / "build.rs"));
  EXPECT_EQ(paths::read_file_bytes(dir.path() / "src/lib.rs"), "mod js;");

  // Here both tables also hold an entry unrelated to the binding, so each header survives with
  // that entry.
  write_file(dir.path() / "Cargo.toml",
             "[package]\nname = \"x\"\n[lib]\nname = \"x\"\ncrate-type = [\"cdylib\"]\n"
             "[build-dependencies]\nnapi-build = \"2\"\ncc = \"1\"\n");
  lift_unit_crate(dir.path());
  EXPECT_EQ(paths::read_file_bytes(dir.path() / "Cargo.toml"),
            "[package]\nname = \"x\"\n[lib]\nname = \"x\"\n[build-dependencies]\ncc = \"1\"\n");
}

TEST(LiftUnitCrate, BridgedCrateKeepsWhatPortReachesAndLosesItsBindings) {
  ScratchDir dir;
  const fs::path crate = dir.path();
  write_file(crate / "Cargo.toml", kManifest);
  // An empty object is enough to mark the crate as a bridged unit.
  write_file(crate / "zelvane.json", "{}");
  // Covers a grouped import with a nested path, and a `super::` path back to port itself, which
  // the expected set leaves out.
  write_file(crate / "src/port.rs",
             "use crate::{wire, model::Item};\nfn f() { super::port::g(); }\n");
  // Only model names util, so util is found only by following the modules already reached.
  write_file(crate / "src/model/mod.rs", "use crate::util::helper;\n");
  write_file(crate / "src/util.rs", "");
  write_file(crate / "src/wire.rs", "");
  write_file(crate / "src/js.rs", "");
  write_file(crate / "src/pyconv.rs", "");
  write_file(crate / "src/lib.rs", "#[napi] fn glue() {}\npub mod port;\n");
  write_file(crate / "build.rs", "");
  write_file(crate / "index.d.ts", "");
  write_file(crate / "python/pkg/b.py", "");
  write_file(crate / "python/a.py", "");
  write_file(crate / "users.linux-x64-gnu.node", "");
  write_file(crate / "sub/inner.node", "");

  EXPECT_EQ(reachable_modules(crate / "src"), (std::set<std::string>{"model", "util", "wire"}));
  const std::vector<fs::path> deleted = lift_unit_crate(crate);
  // The deletions come in path order, although `python/pkg/b.py` was written before `python/a.py`.
  EXPECT_EQ(deleted,
            (std::vector<fs::path>{crate / "build.rs", crate / "index.d.ts", crate / "python/a.py",
                                   crate / "python/pkg/b.py", crate / "src/js.rs",
                                   crate / "src/pyconv.rs", crate / "users.linux-x64-gnu.node"}));
  EXPECT_EQ(paths::read_file_bytes(crate / "src/lib.rs"),
            "pub mod model;\npub mod port;\npub mod util;\npub mod wire;\n");
  EXPECT_FALSE(fs::exists(crate / "python"));
  EXPECT_TRUE(fs::exists(crate / "src/wire.rs"));
  // A `.node` file goes only from the top level of the crate, not from a subfolder like this one.
  EXPECT_TRUE(fs::exists(crate / "sub/inner.node"));
}

}  // namespace
}  // namespace zelvane::front_door
