// `zelvane build` and `zelvane bench` seen from outside, on code no one here wrote: a unit of the
// npm package semver ported by hand and built as a napi module, and two functions of CPython's
// colorsys built as a PyO3 extension; then a small C unit built through the C ABI. The crates
// build with the real cargo through the test shim, in the suite's shared target folder, under
// names of their own so that no other test building the same unit at the same time shares their
// build state there.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/text.h"
#include "json/read.h"
#include "support/bench_count.h"
#include "support/cargo_shim.h"
#include "support/colorsys_port.h"
#include "support/file_tree.h"
#include "support/golden.h"
#include "support/run_binary.h"

namespace zelvane::testing {
namespace {

namespace fs = std::filesystem;

// The columns line up with the rows that expect_row checks: a name padded to 24, a space and a
// count right-aligned in 6 end at column 31, which is also where the word "cases" ends. Changing
// one width means changing the other.
constexpr std::string_view kHeader =
    "function                  cases orig ns/call Rust ns/call      speedup";

// The advice texts a bench of a TS/JS or Python unit can end with.
const std::vector<std::string_view> kAdvice = {
    "Ship it: every function is faster in Rust, call included.",
    "Ship it: the function is not slower in Rust; it ties.",
    "Ship it: no function is slower in Rust; some only tie.",
    "Ship the faster functions. Keep the slower one in the original (`bridge --keep`) or move its "
    "callers to Rust too: ",
    "Ship the faster functions. Keep the slower ones in the original (`bridge --keep`) or move "
    "their callers to Rust too: ",
    "Do not ship this unit for speed: calling across costs more than the work this function does.",
    "Do not ship this unit for speed: calling across costs more than the work these functions do.",
};

// The test writes this text to src/port.rs as it stands. The raw string ends at the first closing
// parenthesis followed directly by a double quote, so that pair can't appear in the Rust code. In
// compare, two all-digit texts are compared as numbers, so "10" against "9" gives 1 where text
// order would give -1. A number sorts before a non-number, and other texts are compared by UTF-16
// code units, as JavaScript compares strings. The reverse function only swaps the arguments.
constexpr std::string_view kSemverPort = R"(//! The Rust port of `internal/identifiers.js`.

#![forbid(unsafe_code)]

use serde_json::Value;
use std::cmp::Ordering;

// The text JavaScript's regular expression test sees for a value.
fn js_text(value: &Value) -> String {
    match value {
        Value::String(text) => text.clone(),
        other => other.to_string(),
    }
}

fn numeric(text: &str) -> bool {
    !text.is_empty() && text.bytes().all(|b| b.is_ascii_digit())
}

fn compare(a: &Value, b: &Value) -> i64 {
    let (left, right) = (js_text(a), js_text(b));
    let (anum, bnum) = (numeric(&left), numeric(&right));
    let order = if anum && bnum {
        let (x, y): (f64, f64) = (left.parse().unwrap(), right.parse().unwrap());
        x.partial_cmp(&y).unwrap_or(Ordering::Greater)
    } else if a == b {
        Ordering::Equal
    } else if anum {
        Ordering::Less
    } else if bnum {
        Ordering::Greater
    } else {
        left.encode_utf16().cmp(right.encode_utf16())
    };
    match order {
        Ordering::Equal => 0,
        Ordering::Less => -1,
        Ordering::Greater => 1,
    }
}

/// Port of `compareIdentifiers` (`internal/identifiers.js:2`).
pub fn compare_identifiers(a: Value, b: Value) -> Result<Value, String> {
    Ok(Value::from(compare(&a, &b)))
}

/// Port of `rcompareIdentifiers` (`internal/identifiers.js:18`).
pub fn rcompare_identifiers(a: Value, b: Value) -> Result<Value, String> {
    Ok(Value::from(compare(&b, &a)))
}
)";

// rgb_to_yiq is ported faithfully; yiq_to_rgb forgets to clamp to [0, 1].
std::vector<std::string> lines_of(const std::string& text) {
  // Blank lines are kept, but a final newline adds no empty entry: "a\n\nb\n" gives "a", "" and
  // "b". The line counts and fixed indexes in the tests depend on this, and empty text gives an
  // empty vector.
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    // A last line without a newline runs to the end of the text. The step below then puts start
    // one past the size, which ends the loop.
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

bool is_advice(const std::string& line) {
  for (std::string_view advice : kAdvice)
    if (line.starts_with(advice)) return true;
  return false;
}

// Checks one table row: the name padded to 24, the cases right-aligned in 6, two whole numbers
// and a ratio, then the failing mark when asked.
void expect_row(const std::string& line, std::string_view fn, std::size_t cases, bool failing) {
  EXPECT_TRUE(line.starts_with(fmt::format("{:<24} {:>6} ", fn, cases))) << line;
  const std::string_view mark = "  cases do not match";
  // Comparing with the flag checks both directions: a matching function that carries the mark
  // fails here just as a failing one without it does.
  EXPECT_EQ(line.ends_with(mark), failing) << line;
  // The mark comes after the ratio, so it is cut off before the ending is checked. The
  // expectations above don't stop the function, so a failing line shorter than the mark can get
  // here. The subtraction then wraps to a huge count, and substr limits that to the whole line.
  const std::string_view ratio =
      std::string_view(line).substr(0, failing ? line.size() - mark.size() : line.size());
  // Only the direction word is checked, since the measured times differ from run to run.
  EXPECT_TRUE(ratio.ends_with("x faster") || ratio.ends_with("x slower")) << line;
}

// The steps climb through what bench requires: first no cases, then cases but no library, then a
// build that fails, then one that works. Each error check relies on the state left by the step
// before, so the order can't be changed freely.
TEST(BuildBenchCli, BuildsAndBenchesAPortedUnitOfSemver) {
  ScratchDir scratch;
  CargoForTests cargo = cargo_for_tests(scratch.path());
  if (cargo.skip) GTEST_SKIP() << *cargo.skip;
  if (!find_program("node")) GTEST_SKIP() << "node is not installed";
  const fs::path repo = scratch.path() / "semver";
  // bridge writes its crate under the repository it is given, so the test works on a copy and
  // leaves the sample package unchanged.
  fs::copy(source_path("deps/npm-samples/node_modules/semver"), repo, fs::copy_options::recursive);
  BinaryRun bridge =
      run_zelvane({"bridge", repo.string(), "internal/identifiers.js", "--name", "ids-bench"});
  ASSERT_EQ(bridge.exit_code, 0) << bridge.err;
  const fs::path crate = repo / "rust/ids-bench";

  // Nothing is built at this point either, yet the error names the cases, so this also pins which
  // check comes first.
  BinaryRun unrecorded = run_zelvane({"bench", crate.string()}, cargo.options);
  EXPECT_EQ(unrecorded.exit_code, 2);
  EXPECT_EQ(
      unrecorded.err,
      fmt::format("error: no cases.jsonl in {} (run `zelvane record` first)\n", crate.string()));

  // Four cases for one function and two for the other, matching the counts expected in the table
  // rows below. By the port above they give 1, 1, 1 and 0, then 1 and 1.
  write_file(scratch.path() / "in.jsonl",
             "{\"fn\": \"compareIdentifiers\", \"args\": [\"10\", \"9\"]}\n"
             "{\"fn\": \"compareIdentifiers\", \"args\": [\"alpha\", \"1\"]}\n"
             "{\"fn\": \"compareIdentifiers\", \"args\": [\"beta\", \"alpha\"]}\n"
             "{\"fn\": \"compareIdentifiers\", \"args\": [\"7\", \"7\"]}\n"
             "{\"fn\": \"rcompareIdentifiers\", \"args\": [\"a\", \"b\"]}\n"
             "{\"fn\": \"rcompareIdentifiers\", \"args\": [\"2\", \"11\"]}\n");
  // With a count of 0, the recorded cases are just the lines of the input file, which makes the
  // row counts exact.
  BinaryRun record = run_zelvane({"record", crate.string(), "--count", "0", "--inputs",
                                  (scratch.path() / "in.jsonl").string()});
  ASSERT_EQ(record.exit_code, 0) << record.err;

  BinaryRun unbuilt = run_zelvane({"bench", crate.string()}, cargo.options);
  EXPECT_EQ(unbuilt.exit_code, 2);
  EXPECT_EQ(unbuilt.err,
            fmt::format("error: no built library in {} (run `zelvane build {}` first)\n",
                        crate.string(), crate.string()));

  // A port that does not compile: cargo's own message, and nothing installed.
  write_file(crate / "src/port.rs", std::string(kSemverPort) + "\nfn broken() -> u8 { \"x\" }\n");
  BinaryRun broken = run_zelvane({"build", crate.string()}, cargo.options);
  EXPECT_EQ(broken.exit_code, 2);
  // Only the start is compared, because cargo's own output follows it and its wording depends on
  // the toolchain.
  EXPECT_TRUE(broken.err.starts_with("error: cargo build failed (exit status: 101):\n"))
      << broken.err;
  EXPECT_NE(broken.err.find("mismatched types"), std::string::npos) << broken.err;
  // The crate is named ids-bench, but the installed file uses an underscore in place of the dash.
  EXPECT_FALSE(fs::exists(crate / "ids_bench.node"));

  // This replaces the whole file, so the function that doesn't compile is gone before the next
  // build.
  write_file(crate / "src/port.rs", kSemverPort);
  BinaryRun build = run_zelvane({"build", crate.string()}, cargo.options);
  ASSERT_EQ(build.exit_code, 0) << build.err;
  EXPECT_EQ(build.out, fmt::format("Built {}\n", (crate / "ids_bench.node").string()));
  // The installed copy is no older than the build's start, so the sources do not look newer.
  EXPECT_GE(fs::last_write_time(crate / "ids_bench.node"),
            fs::last_write_time(crate / "src/port.rs"));

  BinaryRun bench = run_zelvane({"bench", crate.string(), "--min-ms", "5"}, cargo.options);
  ASSERT_EQ(bench.exit_code, 0) << bench.err;
  const std::vector<std::string> lines = lines_of(bench.out);
  // The header, two rows, a blank line, the overall line and the advice. This must be an ASSERT,
  // since the checks below index up to 5.
  ASSERT_EQ(lines.size(), 6u) << bench.out;
  EXPECT_EQ(lines[0], kHeader);
  expect_row(lines[1], "compareIdentifiers", 4, false);
  expect_row(lines[2], "rcompareIdentifiers", 2, false);
  EXPECT_EQ(lines[3], "");
  EXPECT_TRUE(lines[4].starts_with("Timed as callers call it, crossing included. Overall "))
      << lines[4];
  // How many functions reach 1.1x depends on the machine, so any count out of 2 passes.
  EXPECT_TRUE(lines[4].ends_with(" (geometric mean); 0 of 2 functions at least 1.1x faster.") ||
              lines[4].ends_with(" of 2 functions at least 1.1x faster."))
      << lines[4];
  EXPECT_TRUE(is_advice(lines[5])) << lines[5];

  BinaryRun json_run =
      run_zelvane({"bench", crate.string(), "--min-ms", "1", "--json"}, cargo.options);
  ASSERT_EQ(json_run.exit_code, 0) << json_run.err;
  const json::Value rows = json::parse(json_run.out);
  ASSERT_EQ(rows.as_array().size(), 2u) << json_run.out;
  for (const json::Value& row : rows.as_array()) {
    std::vector<std::string> keys;
    for (const auto& [key, value] : row.as_object())
      keys.push_back(key);
    // Joining the keys checks their order as well: a missing, extra or moved key changes the text.
    // Neither row has a "failing" key here, because both functions match their cases.
    EXPECT_EQ(join(keys, ","), "fn,cases,original_ns,rust_ns,speedup") << json_run.out;
  }
  EXPECT_TRUE(json_run.out.starts_with("[\n  {\n    \"fn\": \"compareIdentifiers\",\n"))
      << json_run.out;
  EXPECT_EQ(json_run.out.find("Timed as callers"), std::string::npos);
  // Only a terminal sees the count of cases timed, and the table follows it on a clean line.
  expect_bench_count_on_terminal(crate, cargo.options);
}

// Here one function fails its recorded cases on purpose, to show how bench marks it in the table,
// leaves it out of the overall figure and flags it in the JSON.
TEST(BuildBenchCli, BuildsAndBenchesColorsysAsAPyo3Extension) {
  ScratchDir scratch;
  CargoForTests cargo = cargo_for_tests(scratch.path());
  if (cargo.skip) GTEST_SKIP() << *cargo.skip;
  const fs::path repo = scratch.path() / "py";
  if (const std::optional<std::string> skip = copy_colorsys_module(repo)) GTEST_SKIP() << *skip;
  BinaryRun bridge =
      run_zelvane({"bridge", repo.string(), "colorsys.py", "--name", "colorsys-bench"});
  ASSERT_EQ(bridge.exit_code, 0) << bridge.err;
  const fs::path crate = repo / "rust/colorsys-bench";

  // Of the two yiq_to_rgb inputs, the first stays inside [0, 1] in every channel. The second gives
  // a red of about 1.84, which CPython clamps to 1.0, so a port without the clamp differs there.
  // The third rgb_to_yiq line passes whole numbers, so integer arguments are covered too.
  write_file(scratch.path() / "in.jsonl",
             "{\"fn\": \"rgb_to_yiq\", \"args\": [0.2, 0.4, 0.6]}\n"
             "{\"fn\": \"rgb_to_yiq\", \"args\": [1.0, 0.5, 0.0]}\n"
             "{\"fn\": \"rgb_to_yiq\", \"args\": [0, 0, 1]}\n"
             "{\"fn\": \"yiq_to_rgb\", \"args\": [0.5, 0.1, -0.1]}\n"
             "{\"fn\": \"yiq_to_rgb\", \"args\": [0.9, 0.6, 0.6]}\n");
  BinaryRun record = run_zelvane({"record", crate.string(), "--count", "0", "--inputs",
                                  (scratch.path() / "in.jsonl").string()});
  ASSERT_EQ(record.exit_code, 0) << record.err;

  write_file(crate / "src/port.rs", kColorsysPort);
  BinaryRun build = run_zelvane({"build", crate.string()}, cargo.options);
  ASSERT_EQ(build.exit_code, 0) << build.err;
  const fs::path module = crate / "python/colorsys_bench/_native.so";
  EXPECT_EQ(build.out, fmt::format("Built {}\n", module.string()));
  BinaryOptions in_python;
  // With -c, Python searches the current directory for modules first, so this folder makes the
  // package importable without installing it.
  in_python.cwd = crate / "python";
  // The installed module is what `import colorsys_bench` loads from the crate's python folder.
  BinaryRun call =
      run_program("/usr/bin/env",
                  {"python3", "-c",
                   "import colorsys, colorsys_bench; print(colorsys_bench.rgb_to_yiq(0.2, "
                   "0.4, 0.6) == colorsys.rgb_to_yiq(0.2, 0.4, 0.6))"},
                  in_python);
  // The comparison is exact, with no tolerance, so the port has to reproduce CPython's
  // floating-point results bit for bit.
  EXPECT_EQ(call.out, "True\n") << call.err;

  BinaryRun bench = run_zelvane({"bench", crate.string(), "--min-ms", "5"}, cargo.options);
  ASSERT_EQ(bench.exit_code, 0) << bench.err;
  const std::vector<std::string> lines = lines_of(bench.out);
  // One line more than in the semver test: the note about the left-out function sits between the
  // overall line and the advice.
  ASSERT_EQ(lines.size(), 7u) << bench.out;
  EXPECT_EQ(lines[0], kHeader);
  expect_row(lines[1], "rgb_to_yiq", 3, false);
  expect_row(lines[2], "yiq_to_rgb", 2, true);
  EXPECT_EQ(lines[3], "");
  // The total is 1, not 2, because the failing function isn't counted. The noun turns singular
  // with it.
  EXPECT_TRUE(lines[4].ends_with(" (geometric mean); 1 of 1 function at least 1.1x faster.") ||
              lines[4].ends_with(" (geometric mean); 0 of 1 function at least 1.1x faster."))
      << lines[4];
  EXPECT_EQ(lines[5],
            "Left out of the overall: yiq_to_rgb (their recorded cases do not all match, so their "
            "time is the cost of failing, not of the work; run `diff`).");
  EXPECT_TRUE(is_advice(lines[6])) << lines[6];

  BinaryRun json_run =
      run_zelvane({"bench", crate.string(), "--min-ms", "1", "--json"}, cargo.options);
  ASSERT_EQ(json_run.exit_code, 0) << json_run.err;
  const json::Value rows = json::parse(json_run.out);
  ASSERT_EQ(rows.as_array().size(), 2u);
  // A matching function has no "failing" key at all, rather than one set to false.
  EXPECT_EQ(rows.as_array()[0].find("failing"), nullptr);
  // This is an ASSERT because the next line dereferences the pointer.
  ASSERT_NE(rows.as_array()[1].find("failing"), nullptr);
  EXPECT_TRUE(rows.as_array()[1].find("failing")->as_bool());
  expect_bench_count_on_terminal(crate, cargo.options);
}

TEST(BuildBenchCli, BuildsACAbiCrateIntoItsOwnReleaseFolder) {
  ScratchDir scratch;
  CargoForTests cargo = cargo_for_tests(scratch.path());
  if (cargo.skip) GTEST_SKIP() << *cargo.skip;
  const fs::path repo = scratch.path() / "c";
  write_file(repo / "mathx.h", "int add_ints(int a, int b);\n");
  write_file(repo / "mathx.c",
             "#include \"mathx.h\"\nint add_ints(int a, int b) { return a + b; }\n");
  BinaryRun bridge = run_zelvane({"bridge", repo.string(), "mathx.c", "--name", "mathx-bench"});
  ASSERT_EQ(bridge.exit_code, 0) << bridge.err;
  const fs::path crate = repo / "rust/mathx-bench";
  // wrapping_add defines the result where the C sum would overflow, which C leaves undefined: the
  // largest int plus 1 becomes the smallest.
  write_file(crate / "src/port.rs",
             "#![forbid(unsafe_code)]\n\n"
             "pub fn add_ints(a: std::ffi::c_int, b: std::ffi::c_int) -> std::ffi::c_int {\n"
             "    a.wrapping_add(b)\n}\n");

  BinaryRun build = run_zelvane({"build", crate.string()}, cargo.options);
  ASSERT_EQ(build.exit_code, 0) << build.err;
  // Unlike the Node and Python modules, this library is reported under the crate's own
  // target/release folder, even though the build runs in the shared one.
  EXPECT_EQ(build.out,
            fmt::format("Built {}\n", (crate / "target/release/libmathx_bench.so").string()));
  // The static library the crate also declares is copied beside it from the shared folder.
  EXPECT_TRUE(fs::exists(crate / "target/release/libmathx_bench.a"));

  // The library exists by now, but record was never run for this crate, so the missing cases are
  // what stops bench.
  BinaryRun bench = run_zelvane({"bench", crate.string()}, cargo.options);
  EXPECT_EQ(bench.exit_code, 2);
  EXPECT_EQ(bench.err, fmt::format("error: no cases.jsonl in {} (run `zelvane record` first)\n",
                                   crate.string()));
}

// No cargo or scratch folder is needed, since each command stops at an error before building or
// timing anything. The path /nowhere must not exist on the machine.
TEST(BuildBenchCli, AndroidOptionsNeedTheirProfileAndTheMinimumIsPositive) {
  // An Android build reads the crate first, as every build does.
  BinaryRun android = run_zelvane({"build", "--profile", "android", "/nowhere"});
  EXPECT_EQ(android.exit_code, 2);
  EXPECT_EQ(android.err,
            "error: reading /nowhere/zelvane.json (run `zelvane bridge` first): No such file or "
            "directory (os error 2)\n");
  // The same missing path gives a different error here: the options are checked before the crate
  // is read.
  BinaryRun api = run_zelvane({"build", "--api", "30", "/nowhere"});
  EXPECT_EQ(api.err,
            "error: `--abi`, `--api`, `--ndk` and `--jni-libs` need `--profile android`\n");
  // Zero is likewise rejected before the path matters. The other tests use 1, the smallest value
  // accepted, and 5.
  BinaryRun zero = run_zelvane({"bench", "--min-ms", "0", "/nowhere"});
  EXPECT_EQ(zero.exit_code, 2);
  EXPECT_EQ(zero.err, "error: `--min-ms` must be at least 1\n");
}

}  // namespace
}  // namespace zelvane::testing
