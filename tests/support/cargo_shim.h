// Building generated crates in tests with the machine's cargo: a `cargo` shim first on PATH that
// lets the older toolchain build crates asking for a newer `rust-version`, and one cargo target
// folder for the whole suite, so each dependency compiles once.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "support/run_binary.h"

namespace zelvane::testing {

struct CargoForTests {
  /// Why crates cannot be built here; none when they can.
  std::optional<std::string> skip;
  /// PATH with the shim first and CARGO_TARGET_DIR set to the suite's target folder.
  BinaryOptions options;
  /// The suite's cargo target folder.
  std::filesystem::path target;
};

/// Writes the shim into `scratch/bin` and gives the environment to build with.
CargoForTests cargo_for_tests(const std::filesystem::path& scratch);

/// Runs `cargo build --release` in `crate_dir` with that environment.
BinaryRun cargo_build(const CargoForTests& cargo, const std::filesystem::path& crate_dir);

/// The first `program` on PATH (or in ~/.cargo/bin), or none.
std::optional<std::filesystem::path> find_program(std::string_view program);

}  // namespace zelvane::testing
