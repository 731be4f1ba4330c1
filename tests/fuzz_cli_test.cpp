// `zelvane fuzz` seen from outside, on real code no one here wrote: npm semver's identifier
// comparison through napi and Python's colorsys through pyo3 (its inputs from a generator
// command), each recorded and ported with one planted fault. The same seed gives the same report,
// the fault is found, and the recording is left byte for byte as it was, but for the fresh cases
// that reach lines of the original no recorded case ran, appended after it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/cargo_shim.h"
#include "support/colorsys_port.h"
#include "support/file_tree.h"
#include "support/golden.h"
#include "support/run_binary.h"

namespace zelvane::testing {
namespace {

namespace fs = std::filesystem;

// The recording files of a crate, with "-" for a file that is absent.
std::vector<std::string> recording_bytes(const fs::path& crate) {
  std::vector<std::string> out;
  for (const fs::path& path :
       {crate / "cases.jsonl", crate / ".zelvane/timed-out.json", crate / ".zelvane/dropped.json"})
    out.push_back(fs::exists(path) ? read_file(path) : "-");
  return out;
}

std::vector<std::string> lines_starting(const std::string& text, std::string_view prefix) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    if (line.starts_with(prefix)) out.push_back(line);
    start = end + 1;
  }
  return out;
}

TEST(FuzzCli, FindsThePlantedDifferenceTheSameWayTwiceAndKeepsTheRecording) {
  ScratchDir scratch;
  CargoForTests cargo = cargo_for_tests(scratch.path());
  if (cargo.skip) GTEST_SKIP() << *cargo.skip;
  if (!find_program("node")) GTEST_SKIP() << "node is not installed";

  const fs::path repo = scratch.path() / "semver";
  fs::copy(source_path("deps/npm-samples/node_modules/semver"), repo, fs::copy_options::recursive);
  ASSERT_EQ(run_zelvane({"bridge", repo.string(), "internal/"}).exit_code, 0);
  const fs::path crate = repo / "rust/internal-rs";
  // A recording that never meets the fault: rcompareIdentifiers only where the order of its
  // arguments does not matter.
  write_file(scratch.path() / "in.jsonl",
             "{\"fn\": \"compareIdentifiers\", \"args\": [\"10\", \"9\"]}\n"
             "{\"fn\": \"compareIdentifiers\", \"args\": [\"alpha\", \"1\"]}\n"
             "{\"fn\": \"rcompareIdentifiers\", \"args\": [\"a\", \"a\"]}\n"
             "{\"fn\": \"rcompareIdentifiers\", \"args\": [{}, {}]}\n");
  const BinaryRun record = run_zelvane({"record", crate.string(), "--count", "0", "--inputs",
                                        (scratch.path() / "in.jsonl").string()});
  ASSERT_EQ(record.exit_code, 0) << record.err;

  fs::copy_file(source_path("tests/fixtures/fuzz/identifiers_port.rs"), crate / "src/port.rs",
                fs::copy_options::overwrite_existing);
  const CargoBuild build = cargo_build(cargo, crate);
  ASSERT_EQ(build.exit_code, 0) << build.err;
  fs::create_directories(crate / "target/release");
  for (const fs::path& place :
       {crate / "internal_rs.node", crate / "target/release/libinternal_rs.so"})
    if (const fs::path built = build.target / "release/libinternal_rs.so"; place != built)
      fs::copy_file(built, place, fs::copy_options::overwrite_existing);

  // The recorded cases all match: the fault lies outside what was recorded.
  const BinaryRun diff = run_zelvane({"diff", crate.string()});
  ASSERT_EQ(diff.exit_code, 0) << diff.out << diff.err;

  const std::vector<std::string> before = recording_bytes(crate);
  const BinaryRun first = run_zelvane({"fuzz", crate.string(), "--seed", "7"});
  const BinaryRun second = run_zelvane({"fuzz", crate.string(), "--seed", "7"});
  EXPECT_EQ(first.exit_code, 1) << first.out << first.err;
  EXPECT_EQ(first.out, second.out);
  EXPECT_EQ(second.exit_code, 1);
  EXPECT_TRUE(first.out.starts_with("Seed 7 (replay with --seed 7)\n")) << first.out;

  // Every difference is the planted one: rcompareIdentifiers without its swap.
  const std::vector<std::string> mismatches = lines_starting(first.out, "- ");
  ASSERT_FALSE(mismatches.empty()) << first.out;
  for (const std::string& line : mismatches)
    EXPECT_TRUE(line.starts_with("- rcompareIdentifiers(")) << line;

  EXPECT_EQ(recording_bytes(crate), before);
  EXPECT_FALSE(fs::exists(crate / ".zelvane/fuzz-restore"));
  // A round leaves none of its work files behind.
  for (const auto& entry : fs::directory_iterator(crate / ".zelvane"))
    EXPECT_FALSE(entry.path().filename().string().starts_with("record-")) << entry.path();

  // With --keep the differing fresh cases, and only they, are appended after the recording.
  const BinaryRun kept = run_zelvane({"fuzz", crate.string(), "--seed", "7", "--keep", "--json"});
  EXPECT_EQ(kept.exit_code, 1) << kept.err;
  const std::string after = read_file(crate / "cases.jsonl");
  ASSERT_TRUE(after.starts_with(before[0]));
  const std::string appended = after.substr(before[0].size());
  const std::vector<std::string> appended_lines = lines_starting(appended, "{");
  EXPECT_FALSE(appended_lines.empty());
  for (const std::string& line : appended_lines)
    EXPECT_TRUE(line.starts_with("{\"fn\":\"rcompareIdentifiers\"")) << line;
  EXPECT_NE(kept.out.find("\"kept\": " + std::to_string(appended_lines.size()) + ",\n"),
            std::string::npos)
      << kept.out;
}

// Python's colorsys, two functions ported through pyo3; the port of yiq_to_rgb forgets to clamp
// below 0, which the recorded in-range colours never show.
constexpr std::string_view kColorsysPort = R"(//! The Rust port of `colorsys.py`.

#![forbid(unsafe_code)]

pub fn rgb_to_yiq(r: f64, g: f64, b: f64) -> Result<serde_json::Value, String> {
    let y = 0.30 * r + 0.59 * g + 0.11 * b;
    let i = 0.74 * (r - y) - 0.27 * (b - y);
    let q = 0.48 * (r - y) + 0.41 * (b - y);
    Ok(serde_json::json!({"$tuple": [y, i, q]}))
}

pub fn yiq_to_rgb(y: f64, i: f64, q: f64) -> Result<serde_json::Value, String> {
    let r = y + 0.9468822170900693 * i + 0.6235565819861433 * q;
    let g = y - 0.27478764629897834 * i - 0.6356910791873801 * q;
    let b = y - 1.1085450346420322 * i + 1.7090069284064666 * q;
    let clamp = |v: f64| v.min(1.0);
    Ok(serde_json::json!({"$tuple": [clamp(r), clamp(g), clamp(b)]}))
}

pub fn rgb_to_hls(r: f64, g: f64, b: f64) -> Result<serde_json::Value, String> {
    let _ = (&r, &g, &b);
    unimplemented!("port `rgb_to_hls` from colorsys.py")
}

pub fn hls_to_rgb(h: f64, l: f64, s: f64) -> Result<serde_json::Value, String> {
    let _ = (&h, &l, &s);
    unimplemented!("port `hls_to_rgb` from colorsys.py")
}

pub fn rgb_to_hsv(r: f64, g: f64, b: f64) -> Result<serde_json::Value, String> {
    let _ = (&r, &g, &b);
    unimplemented!("port `rgb_to_hsv` from colorsys.py")
}

pub fn hsv_to_rgb(h: f64, s: f64, v: serde_json::Value) -> Result<serde_json::Value, String> {
    let _ = (&h, &s, &v);
    unimplemented!("port `hsv_to_rgb` from colorsys.py")
}
)";

// Prints ZELVANE_CASES calls of each ported function, drawn from ZELVANE_SEED.
constexpr std::string_view kColorsysGenerator = R"(import json, os, random
draw = random.Random(int(os.environ["ZELVANE_SEED"]))
for _ in range(int(os.environ["ZELVANE_CASES"])):
    for fn in ("rgb_to_yiq", "yiq_to_rgb"):
        args = [round(draw.uniform(-1.0, 2.0), 3) for _ in range(3)]
        print(json.dumps({"fn": fn, "args": args}))
)";

// A JS port that hangs on one input and ends its process on others: each such fresh case fails
// alone, named with what stopped it, and the round goes on with the rest. The port is a stand-in
// module in place of the built one, so nothing is compiled.
TEST(FuzzCli, AJsPortThatHangsOrCrashesFailsThoseCasesAlone) {
  if (!find_program("node")) GTEST_SKIP() << "node is not installed";
  ScratchDir scratch;
  const fs::path repo = scratch.path() / "semver";
  fs::copy(source_path("deps/npm-samples/node_modules/semver"), repo, fs::copy_options::recursive);
  ASSERT_EQ(run_zelvane({"bridge", repo.string(), "internal/", "--name", "stopfuzz-rs"}).exit_code,
            0);
  const fs::path crate = repo / "rust/stopfuzz-rs";
  write_file(scratch.path() / "in.jsonl",
             "{\"fn\": \"compareIdentifiers\", \"args\": [\"10\", \"9\"]}\n"
             "{\"fn\": \"rcompareIdentifiers\", \"args\": [\"a\", \"a\"]}\n");
  const BinaryRun record = run_zelvane({"record", crate.string(), "--count", "0", "--inputs",
                                        (scratch.path() / "in.jsonl").string()});
  ASSERT_EQ(record.exit_code, 0) << record.err;
  write_file(crate / "index.cjs",
             "const numeric = /^[0-9]+$/\n"
             "const compareIdentifiers = (a, b) => {\n"
             "  if (a === null) process.abort()\n"
             "  if (a === true && b === true) for (;;) {}\n"
             "  const anum = numeric.test(a)\n"
             "  const bnum = numeric.test(b)\n"
             "  if (anum && bnum) {\n"
             "    a = +a\n"
             "    b = +b\n"
             "  }\n"
             "  return a === b ? 0 : (anum && !bnum) ? -1 : (bnum && !anum) ? 1 : a < b ? -1 : 1\n"
             "}\n"
             "const rcompareIdentifiers = (a, b) => compareIdentifiers(b, a)\n"
             "module.exports = { compareIdentifiers, rcompareIdentifiers }\n");
  write_file(crate / "stopfuzz_rs.node");

  BinaryOptions options;
  options.env["ZELVANE_CASE_TIMEOUT"] = "1";
  const BinaryRun run = run_zelvane({"fuzz", crate.string(), "--seed", "7"}, options);
  EXPECT_EQ(run.exit_code, 1) << run.out << run.err;
  EXPECT_NE(run.out.find("410/443 fresh cases match (1 round)\n"
                         "  compareIdentifiers: 224 new inputs, 224 returned in the original\n"
                         "  rcompareIdentifiers: 219 new inputs, 219 returned in the original\n"),
            std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("- compareIdentifiers(true, true): expected {\"ok\":0}, got "
                         "{\"error\":\"ran past the time limit\"}\n"),
            std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("- compareIdentifiers(null, 0): expected {\"ok\":1}, got "
                         "{\"error\":\"stopped (signal: 6 (SIGABRT))"),
            std::string::npos)
      << run.out;
  const std::vector<std::string> mismatches = lines_starting(run.out, "- ");
  EXPECT_EQ(mismatches.size(), 20u) << run.out;
  for (const std::string& line : mismatches)
    EXPECT_TRUE(line.find("ran past the time limit") != std::string::npos ||
                line.find("stopped (signal: 6 (SIGABRT))") != std::string::npos)
        << line;
}

TEST(FuzzCli, AGeneratorFindsAPlantedDifferenceInAPyo3Port) {
  ScratchDir scratch;
  if (!find_program("python3")) GTEST_SKIP() << "python3 is not installed";
  CargoForTests cargo = cargo_for_tests(scratch.path());
  if (cargo.skip) GTEST_SKIP() << *cargo.skip;
  const fs::path repo = scratch.path() / "repo";
  if (const std::optional<std::string> skip = copy_colorsys_module(repo)) GTEST_SKIP() << *skip;
  ASSERT_EQ(
      run_zelvane({"bridge", repo.string(), "colorsys.py", "--name", "colorsys-fuzz"}).exit_code,
      0);
  const fs::path crate = repo / "rust/colorsys-fuzz";
  write_file(scratch.path() / "in.jsonl",
             "{\"fn\": \"rgb_to_yiq\", \"args\": [0.2, 0.4, 0.6]}\n"
             "{\"fn\": \"yiq_to_rgb\", \"args\": [0.5, 0.1, -0.1]}\n");
  const BinaryRun record = run_zelvane({"record", crate.string(), "--count", "0", "--inputs",
                                        (scratch.path() / "in.jsonl").string()});
  ASSERT_EQ(record.exit_code, 0) << record.err;

  write_file(crate / "src/port.rs", kColorsysPort);
  const CargoBuild build = cargo_build(cargo, crate);
  ASSERT_EQ(build.exit_code, 0) << build.err;
  fs::create_directories(crate / "target/release");
  for (const fs::path& place :
       {crate / "python/colorsys_fuzz/_native.so", crate / "target/release/libcolorsys_fuzz.so"})
    if (const fs::path built = build.target / "release/libcolorsys_fuzz.so"; place != built)
      fs::copy_file(built, place, fs::copy_options::overwrite_existing);
  const BinaryRun diff = run_zelvane({"diff", crate.string()});
  ASSERT_EQ(diff.exit_code, 0) << diff.out << diff.err;

  write_file(scratch.path() / "gen.py", kColorsysGenerator);
  const std::vector<std::string> args = {
      "fuzz",    crate.string(), "--seed",      "7",
      "--cases", "20",           "--generator", "python3 " + (scratch.path() / "gen.py").string()};
  const std::vector<std::string> before = recording_bytes(crate);
  const BinaryRun first = run_zelvane(args);
  const std::vector<std::string> after = recording_bytes(crate);
  // The two given cases leave yiq_to_rgb's clamping unreached: the fresh cases that reach it are
  // kept, each line reached once.
  EXPECT_NE(first.out.find("Kept 3 cases (they reach lines of the original no recorded case ran)"),
            std::string::npos)
      << first.out;
  ASSERT_TRUE(after[0].starts_with(before[0])) << after[0];
  EXPECT_EQ(lines_starting(after[0].substr(before[0].size()), "{\"fn\": \"yiq_to_rgb\"").size(), 3u)
      << after[0];
  EXPECT_EQ(std::vector<std::string>(after.begin() + 1, after.end()),
            std::vector<std::string>(before.begin() + 1, before.end()));
  // Run again from the same recording, the seed draws the same inputs and keeps the same cases;
  // run on the grown one, nothing more is kept for the lines already reached.
  write_file(crate / "cases.jsonl", before[0]);
  fs::remove(crate / ".zelvane/kept-reached.json");
  const BinaryRun second = run_zelvane(args);
  EXPECT_EQ(first.exit_code, 1) << first.out << first.err;
  EXPECT_EQ(first.out, second.out);
  EXPECT_EQ(recording_bytes(crate), after);
  EXPECT_NE(first.out.find("/40 fresh cases match (1 round)\n"), std::string::npos) << first.out;
  const std::vector<std::string> mismatches = lines_starting(first.out, "- ");
  ASSERT_FALSE(mismatches.empty()) << first.out;
  for (const std::string& line : mismatches)
    EXPECT_TRUE(line.starts_with("- yiq_to_rgb(")) << line;
  const BinaryRun third = run_zelvane(args);
  EXPECT_EQ(third.out.find("Kept"), std::string::npos) << third.out;
  EXPECT_EQ(recording_bytes(crate), after);
  EXPECT_FALSE(fs::exists(crate / ".zelvane/fuzz-restore"));
}

TEST(FuzzCli, RefusesBadOptionsBeforeTouchingTheCrate) {
  ScratchDir scratch;
  const BinaryRun time = run_zelvane({"fuzz", scratch.path().string(), "--time", "nan"});
  EXPECT_EQ(time.exit_code, 2);
  EXPECT_EQ(time.err, "error: `--time` must be 0 or more seconds (0 runs one round), not NaN\n");
  const BinaryRun missing = run_zelvane({"fuzz", scratch.path().string()});
  EXPECT_EQ(missing.exit_code, 2);
  EXPECT_NE(missing.err.find("zelvane bridge"), std::string::npos) << missing.err;
  EXPECT_FALSE(fs::exists(scratch.path() / ".zelvane"));
}

}  // namespace
}  // namespace zelvane::testing
