// Building generated crates in tests as a user on this machine would: rustup's cargo with
// RUSTUP_TOOLCHAIN naming an installed toolchain that satisfies the `rust-version` zelvane writes
// (asked of rustup). Only where none is installed, a `cargo` shim first on PATH lets the older
// toolchain build them with --ignore-rust-version, and the test says so on its standard error.
// One cargo target folder serves the whole suite, so each dependency compiles once; a crate takes
// its package name there as zelvane's own builds do, so two crates of one name never share it.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/run_binary.h"

namespace zelvane::testing {

struct CargoForTests {
  /// Why crates cannot be built here; none when they can.
  std::optional<std::string> skip;
  /// CARGO_TARGET_DIR set to the suite's target folder, and PATH with cargo's folder first and
  /// RUSTUP_TOOLCHAIN set to the toolchain picked, or PATH with the shim first when none is.
  BinaryOptions options;
  /// The suite's cargo target folder.
  std::filesystem::path target;
};

/// The installed toolchain, as rustup names it, whose rustc satisfies the `rust-version` of
/// generated crates (asked of rustup once per run); none without rustup or such a toolchain.
std::optional<std::string> toolchain_for_generated_crates();

/// Gives the environment to build with: the toolchain picked, or else the shim written into
/// `scratch/bin`.
CargoForTests cargo_for_tests(const std::filesystem::path& scratch);

/// A cargo build, and the target folder it went to: the suite's folder when the crate's package
/// name is free there or already its own (taking it, as zelvane does), else the crate's own
/// `target`. Read the built files from `target`: which folder a crate gets can change between
/// builds, once the crate holding its name is gone.
struct CargoBuild : BinaryRun {
  std::filesystem::path target;
};

/// Runs `cargo build --release` in `crate_dir` with that environment. A crate kept out of the
/// suite's folder by a name another crate holds there says so on standard error.
CargoBuild cargo_build(const CargoForTests& cargo, const std::filesystem::path& crate_dir);

/// cargo_build with other arguments (`{"test", "--no-run"}`, ...), in the folder it picks.
CargoBuild cargo_run(const CargoForTests& cargo, const std::filesystem::path& crate_dir,
                     const std::vector<std::string>& args);

/// Lends a cargo target folder outside the suite's shared one (a front door's `rust/app/target`,
/// which zelvane builds in whatever CARGO_TARGET_DIR says, or a folder of the test's own) what an
/// earlier test of the suite left in the kept folder `key`, and keeps what this test built there
/// for the next one, as a user's own target folder is kept between builds. Only what cargo finds
/// unchanged carries over: a crate at another path or with other sources or settings is built
/// again. The folder is taken by a rename: a test finding it taken by another test at that moment
/// builds from nothing, as on a clean clone, and its folder is dropped when the other's is back
/// first. Tests sharing a key hold the lock of that name
/// (`lock:<key>` in tests/labels.txt), so that one of them finds it.
class LentTarget {
 public:
  /// Moves the kept folder to `folder` when `folder` does not exist yet.
  LentTarget(std::string_view key, std::filesystem::path folder);
  /// Moves `folder` back to be kept, when no other test gave one back meanwhile.
  ~LentTarget();
  LentTarget(const LentTarget&) = delete;
  LentTarget& operator=(const LentTarget&) = delete;

 private:
  std::filesystem::path kept_;
  std::filesystem::path folder_;
};

/// The first `program` on PATH (or in ~/.cargo/bin), or none.
std::optional<std::filesystem::path> find_program(std::string_view program);

}  // namespace zelvane::testing
