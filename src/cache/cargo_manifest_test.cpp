/*
 * Checks what the two manifest readers make of a Cargo.toml, using a real file on disk. The
 * fixture writes each manifest text over the previous one in a scratch crate folder and hands that
 * folder to the reader, so one test can run many cases in a row. The expectations keep an absent
 * result apart from an empty list, since the two mean different things to a caller.
 */
#include "cache/cargo_manifest.h"

#include <gtest/gtest.h>

#include "support/file_tree.h"
#include "support/run_binary.h"

namespace zelvane::cache {
namespace {

namespace fs = std::filesystem;
using testing::write_file;
using Names = std::optional<std::vector<std::string>>;

class CargoManifest : public ::testing::Test {
 protected:
  Names names(const std::string& manifest) {
    write_file(crate_ / "Cargo.toml", manifest);
    return read_cargo_package_name(crate_);
  }
  testing::ScratchDir scratch_;
  // Built from `scratch_`, so it has to stay declared after it: members are initialised in
  // declaration order.
  fs::path crate_ = fs::canonical(scratch_.path()) / "crate";
};

TEST_F(CargoManifest, PackageAndLibraryNames) {
  EXPECT_EQ(names("[package]\nname = \"calc\"\n"), Names({"calc"}));
  EXPECT_EQ(names("[package]\nname = \"my-unit\"\n"), Names({"my-unit", "my_unit"}));
  // A library name that is written out is taken as it stands. It equals the package name here, so
  // one name comes back and no `my_unit`.
  EXPECT_EQ(names("[package]\nname = \"my-unit\"\n[lib]\nname = \"my-unit\"\n"),
            Names({"my-unit"}));
  EXPECT_EQ(names("[package]\nname = \"calc\"\n[lib]\nname = \"calc_core\"\n"),
            Names({"calc", "calc_core"}));
  EXPECT_EQ(names("[package]\nversion = \"1\"\n"), std::nullopt);
  EXPECT_EQ(names("[package]\nname = 3\n"), std::nullopt);
  EXPECT_EQ(names("[package\nname = \"calc\"\n"), std::nullopt);
  // The reader is called directly after this, because `names` would write the file again.
  fs::remove(crate_ / "Cargo.toml");
  EXPECT_EQ(read_cargo_package_name(crate_), std::nullopt);
}

TEST_F(CargoManifest, APathDependencyInsideTheCrateTakesNoNames) {
  fs::create_directories(crate_ / "inner");
  fs::create_directories(scratch_.path() / "other");
  const std::string package = "[package]\nname = \"calc\"\n";
  EXPECT_EQ(names(package + "[dependencies]\ninner = { path = \"inner\" }\n"),
            Names(std::vector<std::string>{}));
  EXPECT_EQ(names(package + "[dev-dependencies.inner]\npath = \"./inner\"\n"),
            Names(std::vector<std::string>{}));
  EXPECT_EQ(names(package + "[target.'cfg(windows)'.dependencies]\ninner = { path = \"inner\" }\n"),
            Names(std::vector<std::string>{}));
  // The folder `missing` is never created, so a path counts as inside the crate whether or not it
  // exists.
  EXPECT_EQ(names(package + "[build-dependencies]\nnot-yet = { path = \"missing\" }\n"),
            Names(std::vector<std::string>{}));
  EXPECT_EQ(names(package + "[dependencies]\nother = { path = \"../other\" }\nserde = \"1\"\n"),
            Names({"calc"}));
  // A `path` that is not a string is passed over, and the crate keeps its name.
  EXPECT_EQ(names(package + "[dependencies]\nodd = { path = 5 }\n"), Names({"calc"}));
}

TEST_F(CargoManifest, LibraryKinds) {
  const auto kinds = [&](const std::string& manifest) {
    write_file(crate_ / "Cargo.toml", "[package]\nname = \"m\"\n" + manifest);
    return read_library_kinds(crate_);
  };
  EXPECT_EQ(kinds(""), Names({"lib"}));
  EXPECT_EQ(kinds("[lib]\npath = \"src/lib.rs\"\n"), Names({"lib"}));
  EXPECT_EQ(kinds("[lib]\ncrate-type = [\"cdylib\", \"rlib\"]\n"), Names({"cdylib", "rlib"}));
  // An empty array is an answer of its own: it gives an empty list, not the default `lib` of a
  // manifest that sets no `crate-type`.
  EXPECT_EQ(kinds("[lib]\ncrate-type = []\n"), Names(std::vector<std::string>{}));
  EXPECT_EQ(kinds("[lib]\ncrate-type = \"cdylib\"\n"), std::nullopt);
  EXPECT_EQ(kinds("[lib\n"), std::nullopt);
}

}  // namespace
}  // namespace zelvane::cache
