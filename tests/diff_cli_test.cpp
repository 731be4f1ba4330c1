// `zelvane diff` seen from outside, on code no one here wrote: a published npm package's function
// ported through napi and a module of Python's standard library ported through pyo3, each built
// by the real cargo, then planted differences: an off-by-one, a float beyond the tolerance, a
// wrong error, a changed key order, a stale build, and a diff against a JS module.
#include <fcntl.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <time.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "base/text.h"
#include "json/read.h"
#include "json/write.h"
#include "support/cargo_shim.h"
#include "support/file_tree.h"
#include "support/golden.h"
#include "support/run_binary.h"
#include "support/semver_port.h"

namespace zelvane::testing {
namespace {

namespace fs = std::filesystem;

// Only the first match of `from` is replaced, so a caller needs a pattern that pins the spot it
// means. A missing pattern throws instead of returning the text unchanged: otherwise a port or
// source whose wording had moved on would go into the test without its planted edit, and the
// failure would show up far from its cause.
std::string replace_once(std::string text, std::string_view from, std::string_view to) {
  const std::size_t at = text.find(from);
  if (at == std::string::npos) throw std::runtime_error("no " + std::string(from));
  return text.replace(at, from.size(), to);
}

// Dates a file one minute into the future, as an edit after the build would.
void touch_later(const fs::path& path) {
  // The two entries are the access and the modification time, and both get the same date. A whole
  // minute ahead keeps the file newer than a library copied a moment ago, however coarse the file
  // system's clock is. ASSERT_EQ returns from this helper only, so a failure here marks the test
  // as failed but lets the caller go on.
  const struct timespec times[2] = {{::time(nullptr) + 60, 0}, {::time(nullptr) + 60, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// A repository copied from `source`, with one unit bridged.
struct Bridged {
  // The constructor builds the other two paths from this one, so it has to be declared first.
  // Tests also put their own files here, beside the repository rather than in it.
  ScratchDir scratch;
  fs::path repo;
  fs::path crate;

  // Takes either a whole directory or a single source file. `unit` is a path relative to the copy,
  // and the crate is expected at rust/<crate_name> inside it. A failing `bridge` throws with its
  // stderr as the message, because gtest's ASSERT macros cannot be used in a constructor.
  Bridged(const fs::path& source, std::string_view unit, std::string_view crate_name) {
    repo = scratch.path() / "repo";
    if (fs::is_directory(source)) {
      // Bridging and the tests' own edits write into the repository, so they work on a copy and
      // the samples stay as they are for the next test.
      fs::copy(source, repo, fs::copy_options::recursive);
    } else {
      fs::create_directories(repo);
      // A lone file lands at the root of the new repository, which is why the units bridged this
      // way are named by their bare file name, such as colorsys.py.
      fs::copy_file(source, repo / source.filename());
    }
    const BinaryRun bridge = run_zelvane(
        {"bridge", repo.string(), std::string(unit), "--name", std::string(crate_name)});
    if (bridge.exit_code != 0) throw std::runtime_error(bridge.err);
    crate = repo / "rust" / crate_name;
  }

  // Runs the original code on the given JSON lines and stores what it answers as the expected
  // results. With `--count 0` the cases are just the lines in `inputs`, and the totals in the
  // tests rest on that: seven lines give "7/7 cases match". The exit code is left to the caller to
  // check, and a second call overwrites inputs.jsonl.
  BinaryRun record(std::string_view inputs) const {
    write_file(scratch.path() / "inputs.jsonl", inputs);
    return run_zelvane({"record", crate.string(), "--count", "0", "--inputs",
                        (scratch.path() / "inputs.jsonl").string()});
  }

  // Replays the recorded cases; `extra` goes after the crate path. RUST_BACKTRACE is set to 0 so
  // that a value in the developer's own environment cannot add backtraces to output that the tests
  // compare word for word.
  BinaryRun diff(std::vector<std::string> extra = {}) const {
    std::vector<std::string> args = {"diff", crate.string()};
    args.insert(args.end(), extra.begin(), extra.end());
    BinaryOptions options;
    options.env["RUST_BACKTRACE"] = "0";
    return run_zelvane(args, options);
  }
};

// Asks the interpreter itself where a module lives, since the path differs between installations.
// A module that is missing, or that has no `__file__`, makes python exit with an error and gives
// nullopt, which callers turn into a skip. The name is pasted into the Python code twice, so it
// must be a plain module name.
std::optional<std::string> python_stdlib_file(std::string_view module) {
  BinaryRun where = run_program(
      "/usr/bin/env", {"python3", "-c", fmt::format("import {0};print({0}.__file__)", module)});
  if (where.exit_code != 0) return std::nullopt;
  return where.out.substr(0, where.out.find('\n'));
}

// The order matters, as the reports list failing cases in the order of these lines. Four pairs
// have two numeric identifiers, and these are the ones the off-by-one port gets wrong; the three
// pairs with a word in them still match, hence 3/7 in that report.
constexpr std::string_view kIdentifierInputs =
    "{\"fn\": \"compareIdentifiers\", \"args\": [\"10\", \"9\"]}\n"
    "{\"fn\": \"compareIdentifiers\", \"args\": [\"2\", \"11\"]}\n"
    "{\"fn\": \"compareIdentifiers\", \"args\": [\"7\", \"7\"]}\n"
    "{\"fn\": \"compareIdentifiers\", \"args\": [\"alpha\", \"1\"]}\n"
    "{\"fn\": \"compareIdentifiers\", \"args\": [\"beta\", \"alpha\"]}\n"
    "{\"fn\": \"rcompareIdentifiers\", \"args\": [\"a\", \"b\"]}\n"
    "{\"fn\": \"rcompareIdentifiers\", \"args\": [\"3\", \"3\"]}\n";

// Builds the crate and puts the library where the diff looks for it. `stem` is the crate name with
// underscores: identifiers-rs gives release/libidentifiers_rs.so, copied to identifiers_rs.node in
// the crate. After a failed build nothing is copied and an older library stays in place, so a
// caller must check the exit code before it diffs. Overwriting is allowed because a test may build
// the same crate more than once.
BinaryRun build_napi(const CargoForTests& cargo, const Bridged& unit, std::string_view stem) {
  CargoBuild build = cargo_build(cargo, unit.crate);
  if (build.exit_code == 0) {
    fs::copy_file(build.target / fmt::format("release/lib{}.so", stem),
                  unit.crate / fmt::format("{}.node", stem), fs::copy_options::overwrite_existing);
  }
  return build;
}

// Follows the same steps as build_napi, but the library goes into the crate's Python package: for
// colorsys_rs, release/libcolorsys_rs.so becomes python/colorsys_rs/_native.so. Here too a failed
// build leaves the previous library where it was.
BinaryRun build_pyo3(const CargoForTests& cargo, const Bridged& unit, std::string_view stem) {
  CargoBuild build = cargo_build(cargo, unit.crate);
  if (build.exit_code == 0) {
    fs::copy_file(build.target / fmt::format("release/lib{}.so", stem),
                  unit.crate / fmt::format("python/{}/_native.so", stem),
                  fs::copy_options::overwrite_existing);
  }
  return build;
}

// One crate goes through its whole life here, and the steps depend on their order: recorded but
// unbuilt, built right, dated as stale, then built with the planted error. The JSON and redacted
// runs at the end replay that last build, and the trend they check counts the versions that came
// before.
TEST(DiffCli, NapiPortOfAPublishedNpmPackage) {
  if (!find_program("node")) GTEST_SKIP() << "node is not installed";
  // The whole package is copied although the unit is a single file of it, so the unit keeps its
  // place at internal/identifiers.js.
  Bridged unit(source_path("deps/npm-samples/node_modules/semver"), "internal/identifiers.js",
               "identifiers-rs");
  CargoForTests cargo = cargo_for_tests(unit.scratch.path());
  if (cargo.skip) GTEST_SKIP() << *cargo.skip;
  // The expected values come from the JavaScript original, so recording needs no build and has to
  // come before the first diff.
  const BinaryRun recorded = unit.record(kIdentifierInputs);
  ASSERT_EQ(recorded.exit_code, 0) << recorded.err;

  // Before any build the diff sends the porter to build.
  BinaryRun unbuilt = unit.diff();
  // The tests tell three outcomes apart by exit code: 0 when all cases match, 1 when some differ,
  // and 2 when the diff could not judge them at all, as here with no library to load.
  EXPECT_EQ(unbuilt.exit_code, 2);
  EXPECT_EQ(unbuilt.err, fmt::format("error: no built library in {0} (run `zelvane build {0}` "
                                     "first)\n",
                                     unit.crate.string()));

  write_file(unit.crate / "src/port.rs", semver_identifiers_port("internal/identifiers.js", 0));
  // The last argument of semver_identifiers_port is 0 for the correct port. The later call passes
  // 1, which shifts each result of a numeric pair up by one.
  BinaryRun build = build_napi(cargo, unit, "identifiers_rs");
  ASSERT_EQ(build.exit_code, 0) << build.err;
  BinaryRun passing = unit.diff();
  EXPECT_EQ(passing.exit_code, 0) << passing.err;
  EXPECT_EQ(passing.out, "comparison: exact\n7/7 cases match\n") << passing.err;

  // A JS module given with --module is replayed instead of the port.
  BinaryRun original = unit.diff({"--module", (unit.repo / "internal/identifiers.js").string()});
  // This module is the very file the cases were recorded from, so a difference here would come
  // from the recording or the replay and not from a port.
  EXPECT_EQ(original.exit_code, 0) << original.err;
  EXPECT_EQ(original.out, "comparison: exact\n7/7 cases match\n") << original.err;

  // An edit after the build: the diff refuses to test the previous port.
  touch_later(unit.crate / "src/port.rs");
  // Only the date of port.rs has moved, not a byte of its text, so this pins that staleness is
  // judged by file times. The library is still there and would match 7/7; exit code 2 shows that
  // the diff did not settle for it.
  BinaryRun stale = unit.diff();
  EXPECT_EQ(stale.exit_code, 2);
  EXPECT_EQ(stale.err,
            fmt::format("error: {}/identifiers_rs.node is older than the crate's sources, so diff "
                        "would test the previous port; run `zelvane build {}` first\n",
                        unit.crate.string(), unit.crate.string()));

  // The planted off-by-one.
  write_file(unit.crate / "src/port.rs", semver_identifiers_port("internal/identifiers.js", 1));
  // Writing port.rs again brings its date back from a minute ahead to the present, and the library
  // is copied after that. Without the rewrite the future date would still make the new build look
  // stale.
  build = build_napi(cargo, unit, "identifiers_rs");
  ASSERT_EQ(build.exit_code, 0) << build.err;
  BinaryRun failing = unit.diff();
  EXPECT_EQ(failing.exit_code, 1) << failing.err;
  // Cases are grouped by function and by where they differ, so the three compareIdentifiers
  // failures form one group and the rcompareIdentifiers failure another, the larger group first.
  // Each wrong value is one above the expected one: 1 becomes 2, -1 becomes 0 and 0 becomes 1.
  EXPECT_EQ(failing.out,
            "comparison: exact\n"
            "3/7 cases match\n"
            "2 distinct differences in 4 cases:\n"
            "     3  127b1c69  compareIdentifiers: return $ (value)\n"
            "     1  5bbe2198  rcompareIdentifiers: return $ (value)\n"
            "- compareIdentifiers(\"10\", \"9\"): expected {\"ok\":1}, got {\"ok\":2}\n"
            "  at return $ (value): expected 1, got 2\n"
            "- compareIdentifiers(\"2\", \"11\"): expected {\"ok\":-1}, got {\"ok\":0}\n"
            "  at return $ (value): expected -1, got 0\n"
            "- compareIdentifiers(\"7\", \"7\"): expected {\"ok\":0}, got {\"ok\":1}\n"
            "  at return $ (value): expected 0, got 1\n"
            "- rcompareIdentifiers(\"3\", \"3\"): expected {\"ok\":0}, got {\"ok\":1}\n"
            "  at return $ (value): expected 0, got 1\n")
      << failing.err;

  BinaryRun json_run = unit.diff({"--json"});
  EXPECT_EQ(json_run.exit_code, 1) << json_run.err;
  // The whole of stdout is parsed as one document, so a stray line of text printed there under
  // `--json` would break this test.
  const json::Value report = json::parse(json_run.out);
  const json::Object& fields = report.as_object();
  EXPECT_EQ(json::to_string(fields.at("total")), "7");
  EXPECT_EQ(json::to_string(fields.at("passed")), "3");
  EXPECT_EQ(json::to_string(fields.at("failed")), "4");
  // The first mismatch is the first failing case in recording order, the pair "10" and "9".
  // Comparing the serialized text also pins the order of the keys, which a check field by field
  // would miss.
  EXPECT_EQ(json::to_string(fields.at("mismatches").as_array()[0]),
            R"({"fn":"compareIdentifiers","args":["10","9"],"expected":{"ok":1},"actual":{"ok":2},)"
            R"("at":{"channel":"return","path":"$","kind":"value","expected_type":"number",)"
            R"("actual_type":"number","context":{"expected":"1","actual":"2"}}})");
  // One entry per version of the port: the correct one, then the off-by-one.
  EXPECT_EQ(json::to_string(fields.at("trend")), R"({"passed":[7,3],"total":7,"stalled":false})");
  EXPECT_EQ(fields.at("groups").as_array().size(), 2u);
  EXPECT_EQ(json::to_string(fields.at("schema")), R"("zelvane/diff@1")");
  // These are the settings of a strict run: no float tolerance, key order respected.
  // `unchecked_messages` is 0 because none of the seven recorded cases ended in an error.
  EXPECT_EQ(json::to_string(fields.at("comparison")),
            R"({"float_tolerance":null,"ignore_key_order":false,"messages":false,)"
            R"("unchecked_messages":0,"known_diffs":0,"dropped":0})");

  // Redacted, a failing case shows its hash and where it differs, never its values.
  BinaryRun redacted = unit.diff({"--redact"});
  EXPECT_EQ(redacted.exit_code, 1) << redacted.err;
  // The counts, the group ids and the places are the same as in the plain report above, so a
  // redacted report can still be matched with a full one. What goes are the arguments and the
  // expected and actual values.
  EXPECT_EQ(redacted.out,
            "comparison: exact\n"
            "3/7 cases match\n"
            "2 distinct differences in 4 cases:\n"
            "     3  127b1c69  compareIdentifiers: return $ (value)\n"
            "     1  5bbe2198  rcompareIdentifiers: return $ (value)\n"
            "- compareIdentifiers (case 6c00e12cf65adb2f)\n"
            "  at return $ (value)\n"
            "- compareIdentifiers (case 1f7fd9cabf68140d)\n"
            "  at return $ (value)\n"
            "- compareIdentifiers (case f9d54c9370b380f5)\n"
            "  at return $ (value)\n"
            "- rcompareIdentifiers (case 51c05872e1894af5)\n"
            "  at return $ (value)\n")
      << redacted.err;
}

// A port of colorsys's YIQ conversions; `luma_red` is the weight of red in the luma.
std::string colorsys_port(std::string_view luma_red) {
  // The Rust source is a fmt format string: doubled braces come out as single ones, and the one
  // bare {} takes the weight. The weight is passed as text so that the literal reaches the Rust
  // code exactly as written. Results are wrapped in `$tuple` to match the Python tuples that were
  // recorded. The four other functions would panic if called, but no test here records a case for
  // them.
  return fmt::format(R"(//! The Rust port of `colorsys.py`.

#![forbid(unsafe_code)]

pub fn rgb_to_yiq(r: f64, g: f64, b: f64) -> Result<serde_json::Value, String> {{
    let y = {} * r + 0.59 * g + 0.11 * b;
    let i = 0.74 * (r - y) - 0.27 * (b - y);
    let q = 0.48 * (r - y) + 0.41 * (b - y);
    Ok(serde_json::json!({{"$tuple": [y, i, q]}}))
}}

pub fn yiq_to_rgb(y: f64, i: f64, q: f64) -> Result<serde_json::Value, String> {{
    let r = y + 0.9468822170900693 * i + 0.6235565819861433 * q;
    let g = y - 0.27478764629897834 * i - 0.6356910791873801 * q;
    let b = y - 1.1085450346420322 * i + 1.7090069284064666 * q;
    let clamp = |v: f64| v.clamp(0.0, 1.0);
    Ok(serde_json::json!({{"$tuple": [clamp(r), clamp(g), clamp(b)]}}))
}}

pub fn rgb_to_hls(r: f64, g: f64, b: f64) -> Result<serde_json::Value, String> {{
    let _ = (&r, &g, &b);
    unimplemented!("port `rgb_to_hls` from colorsys.py")
}}

pub fn hls_to_rgb(h: f64, l: f64, s: f64) -> Result<serde_json::Value, String> {{
    let _ = (&h, &l, &s);
    unimplemented!("port `hls_to_rgb` from colorsys.py")
}}

pub fn rgb_to_hsv(r: f64, g: f64, b: f64) -> Result<serde_json::Value, String> {{
    let _ = (&r, &g, &b);
    unimplemented!("port `rgb_to_hsv` from colorsys.py")
}}

pub fn hsv_to_rgb(h: f64, s: f64, v: serde_json::Value) -> Result<serde_json::Value, String> {{
    let _ = (&h, &s, &v);
    unimplemented!("port `hsv_to_rgb` from colorsys.py")
}}
)",
                     luma_red);
}

// Runs the port through three stages: a correct build, two further versions that differ in a
// comment only, and a build with a slightly wrong weight. The last build is then diffed three
// times, exactly and with two tolerances.
TEST(DiffCli, Pyo3PortOfAStandardLibraryModule) {
  if (!find_program("python3")) GTEST_SKIP() << "python3 is not installed";
  const std::optional<std::string> colorsys = python_stdlib_file("colorsys");
  if (!colorsys) GTEST_SKIP() << "python3 has no colorsys module";
  Bridged unit(*colorsys, "colorsys.py", "colorsys-rs");
  CargoForTests cargo = cargo_for_tests(unit.scratch.path());
  if (cargo.skip) GTEST_SKIP() << *cargo.skip;
  // Only some of these cases can notice a wrong weight for red. The third has no red in it, and
  // yiq_to_rgb does not use the weight, so three of the five go on matching later. The last line
  // is there for the clamp: its red comes to about 1.69 and its blue to about 1.20, and both are
  // cut to 1.
  const BinaryRun recorded = unit.record(
      "{\"fn\": \"rgb_to_yiq\", \"args\": [0.2, 0.4, 0.6]}\n"
      "{\"fn\": \"rgb_to_yiq\", \"args\": [1.0, 0.0, 0.0]}\n"
      "{\"fn\": \"rgb_to_yiq\", \"args\": [0.0, 0.0, 0.0]}\n"
      "{\"fn\": \"yiq_to_rgb\", \"args\": [0.5, 0.1, -0.1]}\n"
      "{\"fn\": \"yiq_to_rgb\", \"args\": [0.9, 0.5, 0.5]}\n");
  ASSERT_EQ(recorded.exit_code, 0) << recorded.err;

  write_file(unit.crate / "src/port.rs", colorsys_port("0.30"));
  BinaryRun build = build_pyo3(cargo, unit, "colorsys_rs");
  ASSERT_EQ(build.exit_code, 0) << build.err;
  BinaryRun passing = unit.diff();
  EXPECT_EQ(passing.exit_code, 0) << passing.err;
  EXPECT_EQ(passing.out, "comparison: exact\n5/5 cases match\n") << passing.err;
  // Two more versions that still match every case: the history holds three full matches, so
  // the regression below is a regression, not a stall. They differ from the built port in a
  // comment only, which changes nothing of the built module, so each keeps the date of the port
  // it was built from instead of being built again; the change below is dated after the build,
  // so cargo and diff both see it.
  const fs::path port = unit.crate / "src/port.rs";
  // Must be read before the loop, whose first write replaces this date with the current time.
  const fs::file_time_type built_from = fs::last_write_time(port);
  for (const std::string_view note : {"\n// Weights of the NTSC matrix.\n", "\n// Tidied.\n"}) {
    write_file(port, colorsys_port("0.30") + std::string(note));
    // Has to follow the write, which dates the file anew. With the new date the source would be
    // younger than the library, and the diff would refuse to run as it does for a stale build.
    fs::last_write_time(port, built_from);
    EXPECT_EQ(unit.diff().out, "comparison: exact\n5/5 cases match\n");
  }

  // The planted float: a weight off by one part in ten million.
  write_file(unit.crate / "src/port.rs", colorsys_port("0.3000001"));
  build = build_pyo3(cargo, unit, "colorsys_rs");
  ASSERT_EQ(build.exit_code, 0) << build.err;
  BinaryRun failing = unit.diff();
  EXPECT_EQ(failing.exit_code, 1) << failing.err;
  // For (0.2, 0.4, 0.6) the luma is 0.3000001 * 0.2 + 0.59 * 0.4 + 0.11 * 0.6 = 0.36200002 instead
  // of 0.362. The other two elements are computed from the luma and so are off as well, but a case
  // reports its first differing place only, element 0. The group's path leaves the index out,
  // which is what `$tuple[]` stands for.
  EXPECT_EQ(failing.out,
            "comparison: exact\n"
            "3/5 cases match\n"
            "1 distinct difference in 2 cases:\n"
            "     2  f06550f7  rgb_to_yiq: return $.$tuple[] (value)\n"
            "- rgb_to_yiq(0.2, 0.4, 0.6): expected "
            "{\"ok\":{\"$tuple\":[0.362,-0.18413999999999997,0.019820000000000004]}}, got "
            "{\"ok\":{\"$tuple\":[0.36200002,-0.18414000939999997,0.019819982200000003]}}\n"
            "  at return $.$tuple[0] (value): expected 0.362, got 0.36200002\n"
            "- rgb_to_yiq(1.0, 0.0, 0.0): expected "
            "{\"ok\":{\"$tuple\":[0.3,0.599,0.21299999999999997]}}, got "
            "{\"ok\":{\"$tuple\":[0.3000001,0.598999953,0.212999911]}}\n"
            "  at return $.$tuple[0] (value): expected 0.3, got 0.3000001\n")
      << failing.err;
  // A tolerance wider than the difference accepts it; a narrower one does not.
  BinaryRun loose = unit.diff({"--float-tolerance", "1e-6"});
  // The largest difference is 1e-7, in the luma of pure red, so 1e-6 covers all of them. The
  // report still has to say that two of the five cases passed only thanks to the tolerance.
  EXPECT_EQ(loose.exit_code, 0) << loose.err;
  EXPECT_EQ(loose.out,
            "comparison loosened: float tolerance 0.000001\n"
            "Note: float tolerance 0.000001 is on (this run's `--float-tolerance`): 2 cases "
            "matched only within it\n"
            "5/5 cases match\n")
      << loose.err;
  // Even the smallest difference in the two cases, about 9.4e-9 in the second element of the first
  // one, is above 1e-9, so the same build fails again.
  BinaryRun tight = unit.diff({"--float-tolerance", "1e-9"});
  EXPECT_EQ(tight.exit_code, 1) << tight.err;
}

// Stands in for a built extension module: the crate's Python package answers from Python code
// of the test's own, so the replay runs through the real driver without a cargo build.
void python_stand_in(const fs::path& crate, std::string_view package, std::string_view code) {
  // Overwrites the package's `__init__.py`, so calling this twice on one crate swaps the first
  // port for the second. `package` is the crate name with underscores, and `code` must define the
  // functions that the recorded cases call.
  write_file(crate / "python" / package / "__init__.py", code);
  write_file(crate / "python" / package / "_native.so");
}

TEST(DiffCli, PythonReplayTellsWrongErrorsAndKeyOrder) {
  if (!find_program("python3")) GTEST_SKIP() << "python3 is not installed";
  Bridged pricing(source_path("examples/python-app"), "pricing.py", "pricing-rs");
  // Neither cases nor a library exist yet, and the error names the missing cases. That pins the
  // order of the checks: a porter is told to record first and to build second.
  BinaryRun unrecorded = pricing.diff();
  EXPECT_EQ(unrecorded.exit_code, 2);
  EXPECT_EQ(unrecorded.err,
            fmt::format("error: no cases.jsonl in {} (run `zelvane record` first)\n",
                        pricing.crate.string()));
  // The first call gives an ordinary result and the second makes the original raise a ValueError,
  // so one return and one error are on record.
  ASSERT_EQ(pricing
                .record("{\"fn\": \"apply_discount\", \"args\": [100.0, 10.0]}\n"
                        "{\"fn\": \"apply_discount\", \"args\": [100.0, 120.0]}\n")
                .exit_code,
            0);
  // With the cases recorded, the same command now gets as far as the missing library.
  BinaryRun unbuilt = pricing.diff();
  EXPECT_EQ(unbuilt.exit_code, 2);
  EXPECT_EQ(unbuilt.err, fmt::format("error: no built library in {}/python/pricing_rs (run "
                                     "`zelvane build {}` first)\n",
                                     pricing.crate.string(), pricing.crate.string()));
  // The arithmetic is right, 100 - 100 * 10 / 100 = 90, so the first case matches. Only the class
  // of the exception is wrong.
  python_stand_in(pricing.crate, "pricing_rs",
                  "def apply_discount(amount, percent):\n"
                  "    if percent > 100:\n"
                  "        raise KeyError('percent')\n"
                  "    return amount - amount * percent / 100\n");
  BinaryRun wrong_error = pricing.diff();
  EXPECT_EQ(wrong_error.exit_code, 1) << wrong_error.err;
  // Messages are not compared in this run, so the mismatch comes from KeyError standing where
  // ValueError was recorded; another wording under the same class would have passed. The quotes
  // around 'percent' are Python's own, since a KeyError prints its argument as a literal.
  EXPECT_EQ(wrong_error.out,
            "comparison: exact\n"
            "error messages not compared: 1 recorded error checked by class only (`record "
            "--messages` compares the text too)\n"
            "1/2 cases match\n"
            "1 distinct difference in 1 case:\n"
            "     1  e2e2dc35  apply_discount: throw $ (value)\n"
            "- apply_discount(100.0, 120.0): expected {\"error\":\"ValueError: percent out of "
            "range\"}, got {\"error\":\"KeyError: 'percent'\"}\n"
            "  at throw $, char 0: expected \"⟨V⟩alueError: perce…\", got \"⟨K⟩eyError: "
            "'percen…\"\n")
      << wrong_error.err;

  Bridged text(source_path("examples/python-app"), "textutil.py", "textutil-rs");
  ASSERT_EQ(text.record("{\"fn\": \"word_counts\", \"args\": [\"b a b\"]}\n").exit_code, 0);
  // Counts the words correctly but returns them sorted. For "b a b" the original gives b before a,
  // in order of first appearance, while this gives a before b with the same counts.
  python_stand_in(
      text.crate, "textutil_rs",
      "def word_counts(text):\n"
      "    return dict(sorted({w: text.split().count(w) for w in text.split()}.items()))\n");
  BinaryRun reordered = text.diff();
  EXPECT_EQ(reordered.exit_code, 1) << reordered.err;
  EXPECT_EQ(reordered.out,
            "comparison: exact\n"
            "0/1 cases match\n"
            "1 distinct difference in 1 case:\n"
            "     1  2cd68a3d  word_counts: return $ (value)\n"
            "- word_counts(\"b a b\"): expected {\"ok\":{\"b\":2,\"a\":1}}, got "
            "{\"ok\":{\"a\":1,\"b\":2}}\n"
            "  at return $ (value)\n")
      << reordered.err;
  // Nothing was recorded or built in between: the same answer passes once the order of keys is
  // ignored, and the report has to say that the comparison was loosened.
  BinaryRun any_order = text.diff({"--ignore-key-order"});
  EXPECT_EQ(any_order.exit_code, 0) << any_order.err;
  EXPECT_EQ(any_order.out,
            "comparison loosened: key order ignored\n"
            "Note: object key order is ignored (`--ignore-key-order`, saved by `record`)\n"
            "1/1 cases match\n")
      << any_order.err;
}

// A named tuple or an enum member that a function without annotations gives back is recorded
// with its class, so a port giving the plain tuple or number, which the caller could not read
// by field or member name, is a difference; one passed in comes back as its class.
TEST(DiffCli, PythonReplayTellsAPlainValueFromANamedTupleOrEnumMember) {
  if (!find_program("python3")) GTEST_SKIP() << "python3 is not installed";
  ScratchDir source;
  // `moved` and `level` have no annotations, so the class can only be learned from the value they
  // return. `norm` reads its argument by field name, which works only if the replay turns the
  // marker back into a real Point.
  write_file(source.path() / "shapes.py",
             "import enum\nfrom typing import NamedTuple\n\n\n"
             "class Point(NamedTuple):\n    x: int\n    y: int\n\n\n"
             "class Level(enum.IntEnum):\n    LOW = 1\n    HIGH = 2\n\n\n"
             "def moved(x, y):\n    return Point(x + 1, y + 1)\n\n\n"
             "def level(n):\n    return Level.HIGH if n > 10 else Level.LOW\n\n\n"
             "def norm(p):\n    return p.x + p.y\n");
  // The module lies in a scratch directory of its own, and Bridged copies it into a second one,
  // where the crate is made.
  Bridged shapes(source.path() / "shapes.py", "shapes.py", "shapes-rs");
  ASSERT_EQ(shapes
                .record("{\"fn\": \"moved\", \"args\": [1, 2]}\n"
                        "{\"fn\": \"level\", \"args\": [20]}\n"
                        "{\"fn\": \"norm\", \"args\": [{\"$object\": \"Point\", \"value\": "
                        "{\"$tuple\": [3, 4]}}]}\n")
                .exit_code,
            0);
  const std::string cases = read_file(shapes.crate / "cases.jsonl");
  // The fragments are searched for as plain text, so the spaces after colons and commas count.
  // They show the results of the three calls: Point(2, 3) for moved(1, 2), Level.HIGH with value 2
  // for level(20), and 3 + 4 = 7 for the Point passed to norm.
  for (std::string_view recorded :
       {R"("ok": {"$object": "Point", "value": {"$tuple": [2, 3]}})",
        R"("ok": {"$object": "Level", "value": 2})",
        R"("fn": "norm", "args": [{"$object": "Point", "value": {"$tuple": [3, 4]}}], "ok": 7)"})
    EXPECT_NE(cases.find(recorded), std::string::npos) << recorded << "\n" << cases;

  // In Python, Point(2, 3) == (2, 3) and Level.HIGH == 2 both hold, so a replay that relied on
  // `==` would let these answers through. `norm` may index its argument because a named tuple is a
  // tuple too; it is the one case of the three that matches.
  python_stand_in(shapes.crate, "shapes_rs",
                  "def moved(x, y):\n    return (x + 1, y + 1)\n\n"
                  "def level(n):\n    return 2 if n > 10 else 1\n\n"
                  "def norm(p):\n    return p[0] + p[1]\n");
  const BinaryRun plain = shapes.diff();
  EXPECT_EQ(plain.exit_code, 1) << plain.err;
  EXPECT_NE(plain.out.find("1/3 cases match\n"), std::string::npos) << plain.out;
  EXPECT_NE(plain.out.find("- moved(1, 2): expected {\"ok\":{\"$object\":\"Point\",\"value\":{"
                           "\"$tuple\":[2,3]}}}, got {\"ok\":{\"$tuple\":[2,3]}}\n"),
            std::string::npos)
      << plain.out;
  EXPECT_NE(plain.out.find("- level(20): expected {\"ok\":{\"$object\":\"Level\",\"value\":2}}, "
                           "got {\"ok\":2}\n"),
            std::string::npos)
      << plain.out;
  // Nor does a dict spelling out the recorded marker pass for the class.
  python_stand_in(shapes.crate, "shapes_rs",
                  "def moved(x, y):\n    return {'$object': 'Point', 'value': (x + 1, y + 1)}\n\n"
                  "def level(n):\n    return {'$object': 'Level', 'value': 2}\n\n"
                  "def norm(p):\n    return p[0] + p[1]\n");
  const BinaryRun spelled = shapes.diff();
  EXPECT_EQ(spelled.exit_code, 1) << spelled.err;
  EXPECT_NE(spelled.out.find("1/3 cases match\n"), std::string::npos) << spelled.out;
}

// Where python3 is on PATH but does not run (a version manager's shim without that version, say),
// the replay runs on python instead, and each case still runs once.
TEST(DiffCli, PythonReplayWherePython3DoesNotRunTakesPython) {
  const std::optional<fs::path> python = find_program("python3");
  if (!python) GTEST_SKIP() << "python3 is not installed";
  Bridged pricing(source_path("examples/python-app"), "pricing.py", "pricing-rs");
  ASSERT_EQ(pricing
                .record("{\"fn\": \"apply_discount\", \"args\": [100.0, 10.0]}\n"
                        "{\"fn\": \"apply_discount\", \"args\": [80.0, 25.0]}\n"
                        "{\"fn\": \"apply_discount\", \"args\": [50.0, 50.0]}\n")
                .exit_code,
            0);
  const fs::path calls = pricing.scratch.path() / "calls.txt";
  // Each call appends its arguments to a file, which is how the test counts the runs. The path
  // goes in as a JSON string, which serves as a Python literal with its quotes and escapes. The
  // doubled braces leave {amount} and {percent} for Python's f-string to fill in.
  python_stand_in(pricing.crate, "pricing_rs",
                  fmt::format("def apply_discount(amount, percent):\n"
                              "    with open({}, 'a') as calls:\n"
                              "        calls.write(f'{{amount}} {{percent}}\\n')\n"
                              "    return amount - amount * percent / 100\n",
                              json::to_string(json::Value(calls.string()))));
  const fs::path bin = pricing.scratch.path() / "bin";
  fs::create_directories(bin);
  // This python3 is found on PATH and can be started but exits with 127, the shell's code for a
  // command that was not found. A lookup alone would therefore accept it, and only running it
  // shows that it is of no use.
  write_file(bin / "python3", "#!/bin/sh\necho 'python3: command not found' >&2\nexit 127\n");
  // Without the execute bit the file could not be started at all, and the test would cover a
  // different failure.
  fs::permissions(bin / "python3", fs::perms::owner_all);
  fs::create_symlink(*python, bin / "python");
  BinaryOptions options;
  const char* path = std::getenv("PATH");
  // The new directory goes first so that its python3 hides the real one, while the rest of PATH
  // stays reachable. Recording was done earlier, under the normal PATH. This environment is also
  // why the diff is started directly here: Bridged::diff has no way to pass one.
  options.env["PATH"] = bin.string() + ":" + (path ? path : "/usr/bin:/bin");
  const BinaryRun run = run_zelvane({"diff", pricing.crate.string()}, options);
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.out, "comparison: exact\n3/3 cases match\n") << run.err;
  // One line per case, in recording order. A case replayed again after the switch of interpreter
  // would leave an extra line here even though the report above would look the same.
  EXPECT_EQ(read_file(calls), "100.0 10.0\n80.0 25.0\n50.0 50.0\n");
}

// Runs a diff with a per-case time-out of 2 s.
BinaryRun diff_with_short_timeout(const Bridged& unit) {
  BinaryOptions options;
  options.env["RUST_BACKTRACE"] = "0";
  // The ports in the hang tests spin in an endless loop, so the time-out alone ends such a case,
  // and a short one keeps the tests quick. The other settings are those of Bridged::diff, so the
  // reports have the same form.
  options.env["ZELVANE_CASE_TIMEOUT"] = "2";
  return run_zelvane({"diff", unit.crate.string()}, options);
}

// A port that hangs on one input and ends the process on others: each of those cases fails on
// its own, and every other case is still compared.
TEST(DiffCli, Pyo3PortThatHangsOrCrashesOnSomeCases) {
  if (!find_program("python3")) GTEST_SKIP() << "python3 is not installed";
  const std::optional<std::string> colorsys = python_stdlib_file("colorsys");
  if (!colorsys) GTEST_SKIP() << "python3 has no colorsys module";
  Bridged unit(*colorsys, "colorsys.py", "colorsys-hang-rs");
  CargoForTests cargo = cargo_for_tests(unit.scratch.path());
  if (cargo.skip) GTEST_SKIP() << *cargo.skip;
  // Three lines set off one trap each: red 0.5 hangs, green 0.25 panics, blue 0.75 aborts. These
  // values are exact in binary, so the port can test them with `==`. Matching cases stand before,
  // between and after the traps, to show that the replay carries on. The 0.5 in the last line is
  // passed to yiq_to_rgb, which has no trap.
  const BinaryRun recorded = unit.record(
      "{\"fn\": \"rgb_to_yiq\", \"args\": [0.2, 0.4, 0.6]}\n"
      "{\"fn\": \"rgb_to_yiq\", \"args\": [0.5, 0.4, 0.6]}\n"
      "{\"fn\": \"rgb_to_yiq\", \"args\": [1.0, 0.0, 0.0]}\n"
      "{\"fn\": \"rgb_to_yiq\", \"args\": [0.1, 0.25, 0.3]}\n"
      "{\"fn\": \"rgb_to_yiq\", \"args\": [0.1, 0.2, 0.75]}\n"
      "{\"fn\": \"yiq_to_rgb\", \"args\": [0.5, 0.1, -0.1]}\n");
  ASSERT_EQ(recorded.exit_code, 0) << recorded.err;

  // The pattern runs from the return type to `let y`, a sequence that occurs in rgb_to_yiq alone.
  // It uses a single brace because the format string has already been expanded by then. The
  // replacement repeats the matched text around the traps, so the calculation below them stays
  // whole.
  write_file(unit.crate / "src/port.rs",
             replace_once(colorsys_port("0.30"), "Result<serde_json::Value, String> {\n    let y",
                          "Result<serde_json::Value, String> {\n"
                          "    if r == 0.5 {\n"
                          "        loop {\n"
                          "            std::hint::spin_loop();\n"
                          "        }\n"
                          "    }\n"
                          "    if g == 0.25 {\n"
                          "        panic!(\"green at a quarter\");\n"
                          "    }\n"
                          "    if b == 0.75 {\n"
                          "        std::process::abort();\n"
                          "    }\n"
                          "    let y"));
  const BinaryRun build = build_pyo3(cargo, unit, "colorsys_hang_rs");
  ASSERT_EQ(build.exit_code, 0) << build.err;
  const BinaryRun run = diff_with_short_timeout(unit);
  EXPECT_EQ(run.exit_code, 1) << run.err;
  // All three traps fall into one group, because each is a throw where a return was recorded, but
  // every case keeps its own cause. The time-out is a plain error, while the panic and the abort
  // carry the type "trap". The panic ends python with status 1 and the abort with a signal, and
  // both are told apart in the text.
  EXPECT_EQ(run.out,
            "comparison: exact\n"
            "3/6 cases match\n"
            "1 distinct difference in 3 cases:\n"
            "     3  ab73bdb2  rgb_to_yiq: return vs throw (type)\n"
            "- rgb_to_yiq(0.5, 0.4, 0.6): expected "
            "{\"ok\":{\"$tuple\":[0.452,-0.0044400000000000064,0.08371999999999997]}}, got "
            "{\"error\":\"ran past the time limit\"}\n"
            "  at return vs throw (type), expected return, got throw\n"
            "- rgb_to_yiq(0.1, 0.25, 0.3): expected "
            "{\"ok\":{\"$tuple\":[0.2105,-0.105935,-0.01634499999999999]}}, got "
            "{\"error\":\"stopped (exit status: 1): pyo3_runtime.PanicException: green at a "
            "quarter\",\"error_type\":\"trap\"}\n"
            "  at return vs throw (type), expected return, got throw\n"
            "- rgb_to_yiq(0.1, 0.2, 0.75): expected "
            "{\"ok\":{\"$tuple\":[0.23049999999999998,-0.23683500000000002,0.15035500000000002]}}, "
            "got {\"error\":\"stopped (signal: 6 (SIGABRT))\",\"error_type\":\"trap\"}\n"
            "  at return vs throw (type), expected return, got throw\n")
      << run.err;
}

// Covers the hang and the abort for a napi port, where it is node that the port blocks or takes
// down. There is no panic case here.
TEST(DiffCli, NapiPortThatHangsOrAbortsOnSomeCases) {
  if (!find_program("node")) GTEST_SKIP() << "node is not installed";
  Bridged unit(source_path("deps/npm-samples/node_modules/semver"), "internal/identifiers.js",
               "identifiers-hang-rs");
  CargoForTests cargo = cargo_for_tests(unit.scratch.path());
  if (cargo.skip) GTEST_SKIP() << *cargo.skip;
  const BinaryRun recorded = unit.record(kIdentifierInputs);
  ASSERT_EQ(recorded.exit_code, 0) << recorded.err;

  // The traps look at the first argument: "7" occurs in one recorded pair and "beta" in another,
  // both for compareIdentifiers, so exactly two of the seven cases fail. They sit ahead of the
  // comparison itself, which stays correct for the rest.
  write_file(
      unit.crate / "src/port.rs",
      replace_once(semver_identifiers_port("internal/identifiers.js", 0), "    let (anum, bnum)",
                   "    if a == \"7\" {\n"
                   "        loop {\n"
                   "            std::hint::spin_loop();\n"
                   "        }\n"
                   "    }\n"
                   "    if a == \"beta\" {\n"
                   "        std::process::abort();\n"
                   "    }\n"
                   "    let (anum, bnum)"));
  const BinaryRun build = build_napi(cargo, unit, "identifiers_hang_rs");
  ASSERT_EQ(build.exit_code, 0) << build.err;
  const BinaryRun run = diff_with_short_timeout(unit);
  EXPECT_EQ(run.exit_code, 1) << run.err;
  // The cases recorded after "7" and after "beta" are among the five matches, so neither the hang
  // nor the abort costs the cases that follow it.
  EXPECT_EQ(run.out,
            "comparison: exact\n"
            "5/7 cases match\n"
            "1 distinct difference in 2 cases:\n"
            "     2  f4a2b9b8  compareIdentifiers: return vs throw (type)\n"
            "- compareIdentifiers(\"7\", \"7\"): expected {\"ok\":0}, got {\"error\":\"ran past "
            "the time limit\"}\n"
            "  at return vs throw (type), expected return, got throw\n"
            "- compareIdentifiers(\"beta\", \"alpha\"): expected {\"ok\":1}, got "
            "{\"error\":\"stopped (signal: 6 (SIGABRT))\",\"error_type\":\"trap\"}\n"
            "  at return vs throw (type), expected return, got throw\n")
      << run.err;
}

TEST(DiffCli, ModuleReplayTellsAWrongErrorClass) {
  if (!find_program("node")) GTEST_SKIP() << "node is not installed";
  Bridged unit(source_path("examples/ts-app"), "src/pricing", "pricing-rs");
  // Gives the copied app the dependencies installed elsewhere in the source tree by a link instead
  // of another copy.
  fs::create_directory_symlink(source_path("deps/node_modules"), unit.repo / "node_modules");
  // The recording runs without the project's path aliases: the one import goes relative.
  const fs::path total = unit.repo / "src/pricing/total.ts";
  write_file(total, replace_once(read_file(total), "\"~/text/slug\"", "\"../text/slug\""));
  // The second input makes the original throw a RangeError, which is the recorded error that the
  // port below gets wrong.
  const BinaryRun recorded = unit.record(
      "{\"fn\": \"applyDiscount\", \"args\": [100, 10]}\n"
      "{\"fn\": \"applyDiscount\", \"args\": [100, 120]}\n");
  ASSERT_EQ(recorded.exit_code, 0) << recorded.err;
  write_file(unit.scratch.path() / "port.mjs",
             "export function applyDiscount(amount, percent) {\n"
             "  if (percent > 100) throw new Error('percent out of range');\n"
             "  return amount - (amount * percent) / 100;\n"
             "}\n");
  // The module sits outside the crate and nothing has been built, which is fine because `--module`
  // replaces the port altogether. Its message is the same as the original's and only the class
  // differs, Error for RangeError.
  BinaryRun wrong = unit.diff({"--module", (unit.scratch.path() / "port.mjs").string()});
  EXPECT_EQ(wrong.exit_code, 1) << wrong.err;
  EXPECT_EQ(wrong.out,
            "comparison: exact\n"
            "error messages not compared: 1 recorded error checked by class only (`record "
            "--messages` compares the text too)\n"
            "1/2 cases match\n"
            "1 distinct difference in 1 case:\n"
            "     1  b5d081c5  applyDiscount: throw $ (value)\n"
            "- applyDiscount(100, 120): expected {\"error\":\"percent out of "
            "range\",\"error_type\":\"RangeError\"}, got {\"error\":\"percent out of "
            "range\",\"error_type\":\"Error\"}\n"
            "  at throw $ (value)\n")
      << wrong.err;
  // A replay of some other module leaves no saved diff in the crate, even when it finds a
  // mismatch. No plain diff has run on this crate, so a file found here could only come from the
  // run above.
  EXPECT_FALSE(fs::exists(unit.crate / ".zelvane/last-diff.json"));

  // A module that cannot load ends node: its error's last lines are shown.
  write_file(unit.scratch.path() / "broken.mjs", "throw new Error('cannot load this module');\n");
  BinaryRun broken = unit.diff({"--module", (unit.scratch.path() / "broken.mjs").string()});
  EXPECT_EQ(broken.exit_code, 2);
  // Only the first line and the message are checked, since the stack trace that node prints around
  // them depends on its version and on paths.
  EXPECT_TRUE(broken.err.starts_with("error: node failed (exit status: 1):\n")) << broken.err;
  EXPECT_NE(broken.err.find("Error: cannot load this module"), std::string::npos) << broken.err;

  // --module is for TS/JS units only.
  Bridged python(source_path("examples/python-app"), "textutil.py", "textutil-rs");
  // This crate has neither recorded cases nor a library, yet the error is about the language, so
  // that check comes before the other two.
  BinaryRun refused = python.diff({"--module", (unit.scratch.path() / "port.mjs").string()});
  EXPECT_EQ(refused.exit_code, 2);
  EXPECT_EQ(refused.err, "error: --module is for TS/JS crates, and this crate is Python\n");
}

// A module that ends node on every other case of 40: each case runs once, the cases that ended it
// fail on their own, and the others match.
TEST(DiffCli, ModuleEndingNodeOnManyCasesRunsEachCaseOnce) {
  // The module both logs and dies, so the report shows how each case was judged and the log shows
  // how often each was run. Either one alone could look right while cases were being replayed
  // after a restart.
  if (!find_program("node")) GTEST_SKIP() << "node is not installed";
  Bridged unit(source_path("examples/ts-app"), "src/pricing", "pricing-rs");
  fs::create_directory_symlink(source_path("deps/node_modules"), unit.repo / "node_modules");
  const fs::path total = unit.repo / "src/pricing/total.ts";
  write_file(total, replace_once(read_file(total), "\"~/text/slug\"", "\"../text/slug\""));
  std::string inputs;
  // Each case gets its own percent, 0 to 39, so a line in the log identifies exactly one case.
  for (int percent = 0; percent < 40; ++percent)
    inputs += fmt::format("{{\"fn\": \"applyDiscount\", \"args\": [100, {}]}}\n", percent);
  const BinaryRun recorded = unit.record(inputs);
  ASSERT_EQ(recorded.exit_code, 0) << recorded.err;
  const fs::path calls = unit.scratch.path() / "calls.txt";
  // The line is appended synchronously before process.exit, so a call that ends node is still
  // logged. Odd percents exit with status 3 and even ones return normally, which makes node die
  // twenty times over the run. Doubled braces become single ones, leaving `${percent}` for
  // JavaScript.
  write_file(unit.scratch.path() / "port.mjs",
             fmt::format("import {{ appendFileSync }} from 'node:fs';\n"
                         "export function applyDiscount(amount, percent) {{\n"
                         "  appendFileSync({}, `${{percent}}\\n`);\n"
                         "  if (percent % 2 === 1) process.exit(3);\n"
                         "  return amount - (amount * percent) / 100;\n"
                         "}}\n",
                         json::to_string(json::Value(calls.string()))));
  const BinaryRun run = unit.diff({"--module", (unit.scratch.path() / "port.mjs").string()});
  EXPECT_EQ(run.exit_code, 1) << run.err;
  // The twenty even percents match. The case checked next, percent 1, would have returned 100 -
  // 100 * 1 / 100 = 99.
  EXPECT_NE(run.out.find("20/40 cases match\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("- applyDiscount(100, 1): expected {\"ok\":99}, got {\"error\":\"stopped "
                         "(exit status: 3)\",\"error_type\":\"trap\"}"),
            std::string::npos)
      << run.out;
  std::map<std::string, int> runs;
  const std::string called = read_file(calls);
  // The log ends with a newline, so splitting it leaves an empty last piece, which is skipped.
  for (const std::string_view line : split_on(called, '\n'))
    if (!line.empty()) ++runs[std::string(line)];
  // Forty distinct percents show that no case was left out, and the loop below shows that none was
  // run twice. Neither check would do alone.
  EXPECT_EQ(runs.size(), 40u);
  for (const auto& [percent, count] : runs)
    EXPECT_EQ(count, 1) << "percent " << percent;
}

// A driver that dies of a full disk halfway through (here a module whose write fails with
// ENOSPC outside any call) is the run's failure: the diff says so and judges no case, rather
// than blaming the case that was running.
TEST(DiffCli, AFullDiskIsAnErrorOfTheRunNotAMismatch) {
  if (!find_program("node")) GTEST_SKIP() << "node is not installed";
  Bridged unit(source_path("examples/ts-app"), "src/pricing", "pricing-rs");
  fs::create_directory_symlink(source_path("deps/node_modules"), unit.repo / "node_modules");
  const fs::path total = unit.repo / "src/pricing/total.ts";
  write_file(total, replace_once(read_file(total), "\"~/text/slug\"", "\"../text/slug\""));
  const BinaryRun recorded = unit.record(
      "{\"fn\": \"applyDiscount\", \"args\": [100, 10]}\n"
      "{\"fn\": \"applyDiscount\", \"args\": [100, 20]}\n");
  ASSERT_EQ(recorded.exit_code, 0) << recorded.err;
  // setImmediate puts the throw off until after applyDiscount has returned its correct result, so
  // no call can catch it and it ends node as an uncaught exception. Thrown inside the function,
  // the same error would be an ordinary wrong answer of that case.
  write_file(unit.scratch.path() / "port.mjs",
             "export function applyDiscount(amount, percent) {\n"
             "  setImmediate(() => {\n"
             "    const e = new Error('ENOSPC: no space left on device, write');\n"
             "    e.code = 'ENOSPC';\n"
             "    throw e;\n"
             "  });\n"
             "  return amount - (amount * percent) / 100;\n"
             "}\n");
  const BinaryRun run = unit.diff({"--module", (unit.scratch.path() / "port.mjs").string()});
  // A module that ends node through process.exit costs only the case that was running and gives
  // exit code 1. A full disk says nothing about the port, so the whole run is given up with exit
  // code 2, and the empty stdout shows that not even a partial count was reported.
  EXPECT_EQ(run.exit_code, 2) << run.out;
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err,
            "error: node failed (exit status: 1) because the disk is full: Error: ENOSPC: no space "
            "left on device, write\nno case was judged and nothing was saved; free some space and "
            "run it again\n");
}

}  // namespace
}  // namespace zelvane::testing
