// `zelvane gate` run again on a built Python unit (the intmath fixture, PyO3): an unchanged unit
// is not rebuilt, and the lockfile row reports what `cargo metadata` found about Cargo.lock: a
// match on a healthy crate, and a warning carrying cargo's error when the lock is out of date or
// cannot be read.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "json/read.h"
#include "support/cargo_shim.h"
#include "support/file_tree.h"
#include "support/golden.h"
#include "support/run_binary.h"

namespace zelvane::testing {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kIsqrtPort = R"(//! The Rust port of `pkg/intmath.py`.

#![forbid(unsafe_code)]

/// Port of `isqrt` (`pkg/intmath.py:4`).
pub fn isqrt(n: i64) -> Result<i64, String> {
    if n < 0 {
        return Err("isqrt() argument must be nonnegative".to_string());
    }
    let mut a = (n as f64).sqrt() as i64;
    while a > 0 && a.checked_mul(a).is_none_or(|sq| sq > n) {
        a -= 1;
    }
    while (a + 1).checked_mul(a + 1).is_some_and(|sq| sq <= n) {
        a += 1;
    }
    Ok(a)
}
)";

// A copy of the intmath fixture with `pkg/intmath.py` bridged as `name`, ported and recorded. A
// name no other test bridges keeps the crate's builds in the suite's shared folder from start to
// end: one taken by another crate sends them to the crate's own folder.
struct PortedIntmath {
  ScratchDir scratch;
  CargoForTests cargo;
  fs::path repo;
  fs::path crate;
  std::optional<std::string> skip;

  explicit PortedIntmath(const std::string& name = "intmath-rs") {
    if (!find_program("python3")) {
      skip = "python3 is not installed";
      return;
    }
    cargo = cargo_for_tests(scratch.path());
    if (cargo.skip) {
      skip = cargo.skip;
      return;
    }
    repo = scratch.path() / "repo";
    fs::copy(source_path("tests/fixtures/intmath-py"), repo, fs::copy_options::recursive);
    const BinaryRun bridge =
        run_zelvane({"bridge", repo.string(), "pkg/intmath.py", "--name", name});
    if (bridge.exit_code != 0) throw std::runtime_error(bridge.err);
    crate = repo / "rust" / name;
    write_file(crate / "src/port.rs", kIsqrtPort);
    const BinaryRun record = run_zelvane({"record", crate.string()}, cargo.options);
    if (record.exit_code != 0) throw std::runtime_error(record.err);
  }

  BinaryRun gate() {
    return run_zelvane(
        {"gate", crate.string(), "--json", "--held-out-seed", "7", "--held-out-cases", "20"},
        cargo.options);
  }
};

// The "lockfile" row of a gate report.
json::Object lockfile_row(const BinaryRun& run) {
  const json::Value report = json::parse(run.out);
  for (const json::Value& check : report.as_object().at("checks").as_array()) {
    if (check.as_object().at("name").as_string() == "lockfile") return check.as_object();
  }
  ADD_FAILURE() << "no lockfile row: " << run.out;
  return {};
}

// The modification times of the crate's built library files.
std::map<fs::path, fs::file_time_type> library_times(const fs::path& target) {
  std::map<fs::path, fs::file_time_type> out;
  for (const char* name : {"release/libintmath_again_rs.so", "release/libintmath_again_rs.rlib"}) {
    if (fs::exists(target / name)) out[target / name] = fs::last_write_time(target / name);
  }
  return out;
}

TEST(GateAgain, AnUnchangedUnitIsNotRebuiltAndItsLockIsFoundToMatch) {
  PortedIntmath unit("intmath-again-rs");
  if (unit.skip) GTEST_SKIP() << *unit.skip;
  const BinaryRun first = unit.gate();
  ASSERT_EQ(first.exit_code, 0) << first.out << first.err;
  // The first gate checks the lock before any build wrote one.
  EXPECT_EQ(lockfile_row(first).at("detail").as_string(),
            "warning: no Cargo.lock yet; keep the one the build writes, so builds are "
            "reproducible");

  const std::string cases = read_file(unit.crate / "cases.jsonl");
  const fs::file_time_type cases_time = fs::last_write_time(unit.crate / "cases.jsonl");
  const std::map<fs::path, fs::file_time_type> built = library_times(unit.cargo.target);
  ASSERT_FALSE(built.empty()) << "no library under " << unit.cargo.target;

  const BinaryRun second = unit.gate();
  ASSERT_EQ(second.exit_code, 0) << second.out << second.err;
  const json::Object row = lockfile_row(second);
  EXPECT_TRUE(row.at("passed").as_bool());
  EXPECT_EQ(row.at("detail").as_string(), "Cargo.lock matches Cargo.toml");
  // The held-out run put the recording back as it was, time included, and nothing was rebuilt.
  EXPECT_EQ(read_file(unit.crate / "cases.jsonl"), cases);
  EXPECT_EQ(fs::last_write_time(unit.crate / "cases.jsonl"), cases_time);
  EXPECT_EQ(library_times(unit.cargo.target), built);
}

TEST(GateAgain, AStaleOrUnreadableLockIsReportedWithCargosError) {
  PortedIntmath unit;
  if (unit.skip) GTEST_SKIP() << *unit.skip;
  const BinaryRun first = unit.gate();
  ASSERT_EQ(first.exit_code, 0) << first.out << first.err;
  const std::string lock = read_file(unit.crate / "Cargo.lock");

  // A version bump in Cargo.toml that the lock does not know yet.
  const fs::path manifest = unit.crate / "Cargo.toml";
  std::string toml = read_file(manifest);
  const std::string version = "version = \"0.1.0\"";
  ASSERT_NE(toml.find(version), std::string::npos) << toml;
  toml.replace(toml.find(version), version.size(), "version = \"0.1.1\"");
  write_file(manifest, toml);
  json::Object row = lockfile_row(unit.gate());
  EXPECT_TRUE(row.at("passed").as_bool());
  const std::string stale = row.at("detail").as_string();
  EXPECT_TRUE(
      stale.starts_with("warning: Cargo.lock is out of date with Cargo.toml; keep the "
                        "refreshed one the build wrote\n"))
      << stale;
  EXPECT_NE(stale.find("--locked"), std::string::npos) << stale;

  // A lock cargo cannot read: the row says it could not check, never that the lock matches.
  write_file(unit.crate / "Cargo.lock", lock.substr(0, lock.size() / 2) + "\n[[package\n");
  row = lockfile_row(unit.gate());
  const std::string broken = row.at("detail").as_string();
  const std::string head = "skipped: could not check Cargo.lock: cargo metadata failed\n";
  EXPECT_TRUE(broken.starts_with(head)) << broken;
  EXPECT_TRUE(row.at("skipped").as_bool());
  EXPECT_NE(broken.find("error", head.size()), std::string::npos) << broken;
}

}  // namespace
}  // namespace zelvane::testing
