// Long steps are not silent on a terminal: with standard error on a pseudo-terminal, `gate` lets
// cargo's own progress through and shows each row as it completes, while its report on standard
// output stays byte for byte what it is without a terminal; without one, standard error stays
// quiet. The cargo here is a stand-in on PATH that writes cargo's progress lines; the unit is the
// pricing module of the bundled Python example.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "support/cargo_shim.h"
#include "support/file_tree.h"
#include "support/golden.h"
#include "support/processes.h"
#include "support/run_binary.h"

namespace zelvane::testing {
namespace {

namespace fs = std::filesystem;

// fmt, clippy and the tests pass with cargo's progress on standard error; the build fails.
constexpr std::string_view kCargo = R"sh(#!/bin/sh
case "$1" in
  --version) echo 'cargo 1.97.0 (f2d3ce0bd 2026-03-21)'; exit 0 ;;
  fmt|metadata) exit 0 ;;
  clippy) printf '    Checking pricing-rs v0.1.0 (clippy)\n' >&2; exit 0 ;;
  test) printf '   Compiling pricing-rs v0.1.0 (test)\n' >&2; exit 0 ;;
esac
printf '   Compiling pricing-rs v0.1.0 (build)\nerror[E0308]: mismatched types\n' >&2
exit 101
)sh";

// `text` with every "\r\n" a "\n", as a terminal's log shows lines.
std::string without_carriage_returns(std::string text) {
  for (std::size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at))
    text.erase(at, 1);
  return text;
}

TEST(LiveProgressCli, GateShowsCargoAndItsRowsOnATerminalOnly) {
  if (!find_program("script")) GTEST_SKIP() << "script (util-linux) is not installed";
  ScratchDir scratch;
  const fs::path repo = scratch.path() / "repo";
  fs::copy(source_path("examples/python-app"), repo, fs::copy_options::recursive);
  BinaryOptions plain;
  plain.env["PATH"] = "/usr/bin:/bin";
  const BinaryRun bridge = run_zelvane({"bridge", repo.string(), "pricing.py"}, plain);
  ASSERT_EQ(bridge.exit_code, 0) << bridge.err;
  const fs::path crate = repo / "rust/pricing-rs";
  const fs::path bin = scratch.path() / "bin";
  fs::create_directories(bin);
  write_script(bin / "cargo", std::string(kCargo));
  BinaryOptions options;
  options.env["PATH"] = bin.string() + ":/usr/bin:/bin";

  // Standard error on a pseudo-terminal, standard output to a file.
  const fs::path out_file = scratch.path() / "out.txt";
  const fs::path log_file = scratch.path() / "terminal.log";
  const std::string command =
      fmt::format("'{}' gate '{}' > '{}'", ZELVANE_BINARY, crate.string(), out_file.string());
  const BinaryRun terminal =
      run_program("/usr/bin/script", {"-qec", command, log_file.string()}, options);
  EXPECT_EQ(terminal.exit_code, 1) << terminal.out << terminal.err;
  const std::string log = without_carriage_returns(read_file(log_file));

  // Each row shows as it completes, before the next cargo step runs.
  const std::size_t fmt_row = log.find("gate: pass fmt: formatted\n");
  const std::size_t clippy_progress = log.find("    Checking pricing-rs v0.1.0 (clippy)\n");
  const std::size_t clippy_row = log.find("gate: pass clippy: no warnings\n");
  const std::size_t test_progress = log.find("   Compiling pricing-rs v0.1.0 (test)\n");
  const std::size_t build_progress = log.find("   Compiling pricing-rs v0.1.0 (build)\n");
  const std::size_t build_row = log.find("gate: FAIL build: ");
  ASSERT_NE(fmt_row, std::string::npos) << log;
  ASSERT_NE(clippy_progress, std::string::npos) << log;
  ASSERT_NE(clippy_row, std::string::npos) << log;
  ASSERT_NE(test_progress, std::string::npos) << log;
  ASSERT_NE(build_progress, std::string::npos) << log;
  ASSERT_NE(build_row, std::string::npos) << log;
  EXPECT_LT(fmt_row, clippy_progress);
  EXPECT_LT(clippy_progress, clippy_row);
  EXPECT_LT(clippy_row, test_progress);
  EXPECT_LT(test_progress, build_progress);
  EXPECT_LT(build_progress, build_row);
  // The report is not on the terminal.
  EXPECT_EQ(log.find("Gate failed."), std::string::npos) << log;

  // Without a terminal standard error stays quiet, and the report is the same to the byte.
  const BinaryRun piped = run_zelvane({"gate", crate.string()}, options);
  EXPECT_EQ(piped.exit_code, 1);
  EXPECT_EQ(piped.err, "");
  EXPECT_TRUE(piped.out.ends_with("Gate failed.\n")) << piped.out;
  EXPECT_EQ(read_file(out_file), piped.out);
}

// A cargo step that shows nothing for longer than the terminal may wait: the gate says that it
// still runs.
TEST(LiveProgressCli, AQuietCargoStepIsSaidToStillRun) {
  if (!find_program("script")) GTEST_SKIP() << "script (util-linux) is not installed";
  ScratchDir scratch;
  const fs::path repo = scratch.path() / "repo";
  fs::copy(source_path("examples/python-app"), repo, fs::copy_options::recursive);
  BinaryOptions plain;
  plain.env["PATH"] = "/usr/bin:/bin";
  ASSERT_EQ(run_zelvane({"bridge", repo.string(), "pricing.py"}, plain).exit_code, 0);
  const fs::path bin = scratch.path() / "bin";
  fs::create_directories(bin);
  std::string cargo(kCargo);
  cargo.replace(cargo.find("  test) printf"), 0, "  test) sleep 12; exit 0 ;;\n");
  write_script(bin / "cargo", cargo);
  BinaryOptions options;
  options.env["PATH"] = bin.string() + ":/usr/bin:/bin";
  const fs::path log_file = scratch.path() / "terminal.log";
  const std::string command = fmt::format("'{}' gate '{}' > /dev/null", ZELVANE_BINARY,
                                          (repo / "rust/pricing-rs").string());
  const BinaryRun terminal =
      run_program("/usr/bin/script", {"-qec", command, log_file.string()}, options);
  EXPECT_EQ(terminal.exit_code, 1) << terminal.out << terminal.err;
  const std::string log = without_carriage_returns(read_file(log_file));
  const std::size_t still = log.find("  still running `cargo test` (");
  ASSERT_NE(still, std::string::npos) << log;
  EXPECT_LT(log.find("gate: pass clippy: no warnings\n"), still) << log;
}

}  // namespace
}  // namespace zelvane::testing
