#include "gate/lockfile_rows.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "base/scratch.h"
#include "support/env_guard.h"
#include "support/file_tree.h"

namespace zelvane::gate {
namespace {

namespace fs = std::filesystem;
using testing::write_file;

void write_program(const fs::path& path, std::string_view script) {
  write_file(path, script);
  fs::permissions(path, fs::perms::owner_all, fs::perm_options::add);
}

TEST(LockfileRow, MissingOutOfDateOrMatching) {
  ScratchDir scratch("lockfile-row");
  const fs::path crate = scratch.path() / "c";
  const fs::path bin = scratch.path() / "bin";
  // A cargo that says on standard error what LOCK_SAYS holds, and fails when it says anything.
  write_program(bin / "cargo", "#!/bin/sh\necho \"$LOCK_SAYS\" >&2\n[ -z \"$LOCK_SAYS\" ]\n");
  fs::create_directories(crate);
  testing::EnvGuard env;
  env.set("PATH", bin.string());
  env.set("LOCK_SAYS", "error: the lock file needs to be updated but --locked was passed");
  std::optional<Check> row = check_cargo_lock(crate);
  ASSERT_TRUE(row);
  EXPECT_TRUE(row->passed);
  EXPECT_EQ(
      row->detail,
      "warning: no Cargo.lock yet; keep the one the build writes, so builds are reproducible");

  write_file(crate / "Cargo.lock", "");
  row = check_cargo_lock(crate);
  EXPECT_TRUE(row->passed);
  EXPECT_EQ(row->detail,
            "warning: Cargo.lock is out of date with Cargo.toml; keep the refreshed one the build "
            "wrote\nerror: the lock file needs to be updated but --locked was passed");
  // Any other failure cannot vouch for the lock file: the row says it could not check, and why.
  env.set("LOCK_SAYS", "error: no network");
  const std::optional<Check> unchecked = check_cargo_lock(crate);
  EXPECT_EQ(unchecked->detail,
            "skipped: could not check Cargo.lock: cargo metadata failed\nerror: no network");
  EXPECT_TRUE(unchecked->passed);
  EXPECT_TRUE(unchecked->skipped);
  EXPECT_FALSE(row->skipped);
  env.unset("LOCK_SAYS");
  EXPECT_EQ(check_cargo_lock(crate)->detail, "Cargo.lock matches Cargo.toml");
  EXPECT_FALSE(check_cargo_lock(crate)->skipped);
  EXPECT_FALSE(row->fix);
}

TEST(AdvisoriesRow, FirstScannerFoundRunsAndAlwaysPasses) {
  ScratchDir scratch("advisories-row");
  const fs::path crate = scratch.path() / "c";
  const fs::path bin = scratch.path() / "bin";
  fs::create_directories(crate);
  fs::create_directories(bin);
  testing::EnvGuard env;
  env.set("PATH", bin.string());
  EXPECT_FALSE(check_advisories(crate));

  // cargo-audit alone; cargo reports what it was asked on the last line of its output.
  write_program(bin / "cargo-audit", "#!/bin/sh\n");
  std::string cargo = "#!/bin/sh\n";
  for (int i = 1; i <= 20; ++i)
    cargo += "echo line " + std::to_string(i) + "\n";
  cargo += "echo \"ran $1\" >&2\n[ \"$1\" = deny ]\n";
  write_program(bin / "cargo", cargo);
  std::optional<Check> row = check_advisories(crate);
  ASSERT_TRUE(row);
  EXPECT_TRUE(row->passed);
  EXPECT_TRUE(row->detail.starts_with("warning: cargo-audit reports advisories\nline 7\n"))
      << row->detail;
  EXPECT_TRUE(row->detail.ends_with("line 20\nran audit")) << row->detail;

  // With both installed only cargo-deny runs.
  write_program(bin / "cargo-deny", "#!/bin/sh\n");
  row = check_advisories(crate);
  EXPECT_EQ(row->detail, "no known advisories (cargo-deny)");

  // A scanner that cannot be started leaves the row out.
  fs::remove(bin / "cargo");
  EXPECT_FALSE(check_advisories(crate));
}

// A scanner that fails before it has checked anything says so instead of reporting advisories.
TEST(AdvisoriesRow, ScannerThatCouldNotCheckIsNotReadAsAReport) {
  ScratchDir scratch("advisories-unchecked");
  const fs::path crate = scratch.path() / "c";
  const fs::path bin = scratch.path() / "bin";
  fs::create_directories(crate);
  testing::EnvGuard env;
  env.set("PATH", bin.string());
  write_program(bin / "cargo-audit", "#!/bin/sh\n");
  write_program(bin / "cargo", "#!/bin/sh\nprintf '%s\\n' \"$SCANNER_SAYS\" >&2\nexit 1\n");
  constexpr std::string_view kUnchecked = "skipped: cargo-audit could not check for advisories";
  constexpr std::string_view kReported = "warning: cargo-audit reports advisories";
  // A scanner that could not check says why on one line: the line that says so, and the cause it
  // ends on where that is another line. One that did check shows its report.
  struct Case {
    const char* output;
    std::string_view head;
    std::string_view why;  // empty: the report follows the head as it was
  };
  const Case cases[] = {
      {"    Fetching advisory database from `https://github.com/RustSec/advisory-db.git`\n"
       "error: couldn't fetch advisory database: git operation failed: network unreachable",
       kUnchecked, "couldn't fetch advisory database: git operation failed: network unreachable"},
      {"error: couldn't fetch advisory database: git operation failed\nCaused by:\n"
       "  -> dns error\n  -> failed to lookup address information: Name or service not known",
       kUnchecked,
       "couldn't fetch advisory database: git operation failed (failed to lookup address "
       "information: Name or service not known)"},
      {"error: error loading advisory database: no such file", kUnchecked,
       "error loading advisory database: no such file"},
      {"error: Couldn't load Cargo.lock: I/O error", kUnchecked,
       "Couldn't load Cargo.lock: I/O error"},
      {"error: no such command: `audit`\n\n\tView all installed commands with `cargo --list`",
       kUnchecked, "no such command: `audit` (View all installed commands with `cargo --list`)"},
      {"Crate:     time\nTitle:     Potential segfault\nID:        RUSTSEC-2020-0071\n"
       "error: 1 vulnerability found!",
       kReported, ""},
  };
  for (const Case& c : cases) {
    env.set("SCANNER_SAYS", c.output);
    const std::optional<Check> row = check_advisories(crate);
    ASSERT_TRUE(row);
    // Either way the row holds back nothing; only a scanner that did check is not skipped.
    EXPECT_TRUE(row->passed);
    EXPECT_EQ(row->skipped, c.head == kUnchecked) << c.output;
    EXPECT_EQ(row->detail, c.why.empty() ? fmt::format("{}\n{}", c.head, c.output)
                                         : fmt::format("{}: {}", c.head, c.why));
  }
}

}  // namespace
}  // namespace zelvane::gate
