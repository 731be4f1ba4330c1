// `zelvane gate` seen from outside: right ports of a small Python unit (PyO3) and a small JS
// module (napi) pass with every row shown; wrong ports fail on the row that names
// their fault: a port that starts another program, an unexplained `unsafe` block, a port whose
// answers differ from the recording, and a port that matches the recording but not fresh inputs.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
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

constexpr std::string_view kMathx = R"("""Small integer helpers."""


def clamp(value: int, low: int, high: int) -> int:
    if low > high:
        raise ValueError("low above high")
    return max(low, min(value, high))


def sign(value: int) -> int:
    if value < 0:
        return -1
    return 1 if value > 0 else 0
)";

// The port of mathx.py; `sign_body` is the body of `sign` and `extra` goes before it.
std::string mathx_port(std::string_view sign_body, std::string_view extra = "",
                       std::string_view head = "#![forbid(unsafe_code)]\n\n") {
  return fmt::format(R"(//! The Rust port of `mathx.py`.

{}/// Port of `clamp` (`mathx.py:4`).
pub fn clamp(value: i64, low: i64, high: i64) -> Result<i64, String> {{
    if low > high {{
        return Err("low above high".to_string());
    }}
    Ok(value.min(high).max(low))
}}
{}
/// Port of `sign` (`mathx.py:10`).
pub fn sign(value: i64) -> Result<i64, String> {{
{}
}}
)",
                     head, extra, sign_body);
}

struct GateRun {
  BinaryRun run;
  json::Value report;
  std::vector<std::string> names;
  std::vector<std::string> failed;

  const json::Value* row(std::string_view name) const {
    for (const json::Value& check : report.as_object().at("checks").as_array()) {
      if (check.as_object().at("name").as_string() == name) return &check;
    }
    return nullptr;
  }
};

// The gate report `json_text` of `run` (its `--json` output or its result event line); the
// names leave out the "advisories" row, which only a machine with an advisory scanner shows.
GateRun read_gate(BinaryRun run, std::string_view json_text) {
  GateRun out{.run = std::move(run), .report = json::parse(json_text), .names = {}, .failed = {}};
  for (const json::Value& check : out.report.as_object().at("checks").as_array()) {
    if (check.as_object().at("name").as_string() != "advisories") {
      out.names.push_back(check.as_object().at("name").as_string());
    } else {
      EXPECT_TRUE(check.as_object().at("passed").as_bool());
    }
  }
  for (const json::Value& name : out.report.as_object().at("failed").as_array())
    out.failed.push_back(name.as_string());
  return out;
}

// Runs `zelvane gate --json` on `crate` and reads its report.
// With `from_crate` it runs as `gate .` in the crate folder.
GateRun gate_json(const CargoForTests& cargo, const fs::path& crate,
                  std::vector<std::string> extra = {}, bool from_crate = false) {
  std::vector<std::string> args = {"gate",   from_crate ? "." : crate.string(),
                                   "--json", "--held-out-seed",
                                   "7",      "--held-out-cases",
                                   "20"};
  args.insert(args.end(), extra.begin(), extra.end());
  BinaryOptions options = cargo.options;
  if (from_crate) options.cwd = crate;
  BinaryRun run = run_zelvane(args, options);
  const std::string report = run.out;
  return read_gate(std::move(run), report);
}

const std::vector<std::string> kPassingRows = {
    "fmt",       "clippy",   "cargo test", "unsafe",   "lockfile",    "ported", "size",
    "literals",  "runtime",  "spawns",     "tests",    "error cases", "panics", "build",
    "recording", "coverage", "api",        "behavior", "held-out"};

TEST(GateCli, PythonPortPassesEveryRowAndWrongPortsFailOnTheirRow) {
  if (!find_program("python3")) GTEST_SKIP() << "python3 is not installed";
  ScratchDir scratch;
  CargoForTests cargo = cargo_for_tests(scratch.path());
  if (cargo.skip) GTEST_SKIP() << *cargo.skip;
  const fs::path repo = scratch.path() / "repo";
  write_file(repo / "mathx.py", kMathx);
  const BinaryRun bridge = run_zelvane({"bridge", repo.string(), "mathx.py"});
  ASSERT_EQ(bridge.exit_code, 0) << bridge.err;
  const fs::path crate = repo / "rust/mathx-rs";

  // Before anything is recorded the gate ends with the behavior row that asks for a recording.
  write_file(crate / "src/port.rs", mathx_port("    Ok(value.signum())"));
  GateRun unrecorded = gate_json(cargo, crate);
  EXPECT_EQ(unrecorded.run.exit_code, 1) << unrecorded.run.err;
  ASSERT_FALSE(unrecorded.names.empty());
  EXPECT_EQ(unrecorded.names.back(), "behavior");
  EXPECT_EQ(unrecorded.row("behavior")->as_object().at("detail").as_string(),
            "no recorded cases: run `zelvane record` first");
  EXPECT_EQ(unrecorded.report.find("behavior"), nullptr);

  const BinaryRun record = run_zelvane({"record", crate.string()}, cargo.options);
  ASSERT_EQ(record.exit_code, 0) << record.err;

  const BinaryRun text = run_zelvane(
      {"gate", crate.string(), "--held-out-seed", "7", "--held-out-cases", "20"}, cargo.options);
  EXPECT_EQ(text.exit_code, 0) << text.out << text.err;
  EXPECT_TRUE(text.out.starts_with("comparison: exact\n")) << text.out;
  EXPECT_TRUE(text.out.ends_with("Gate passed.\n")) << text.out;
  for (const std::string& name : kPassingRows)
    EXPECT_NE(text.out.find(fmt::format("pass  {} ", name)), std::string::npos) << name;
  EXPECT_EQ(text.out.find("FAIL"), std::string::npos) << text.out;
  // Details read relative to the repository.
  EXPECT_NE(text.out.find(" built rust/mathx-rs/python/mathx_rs/"), std::string::npos) << text.out;
  EXPECT_TRUE(fs::is_regular_file(crate / ".zelvane/tests.json"));
  const json::Value last = json::parse(read_file(crate / ".zelvane/last-gate.json"));
  EXPECT_TRUE(last.as_object().at("passed").as_bool());
  EXPECT_EQ(last.as_object().at("schema").as_string(), "zelvane/gate@1");

  // The passed gate left its line in the audit log.
  const std::string audit = read_file(repo / "rust/audit.jsonl");
  EXPECT_NE(audit.find("\"command\":\"gate\",\"change\":\"gate\""), std::string::npos) << audit;
  EXPECT_NE(audit.find("\"gate\":{\"passed\":true,"), std::string::npos) << audit;

  // The same port again, as JSON, after the tests baseline was deleted: every row, in order, the
  // replayed count, and a note that the baseline of a crate that passed before is gone.
  fs::remove(crate / ".zelvane/tests.json");
  GateRun passing = gate_json(cargo, crate);
  EXPECT_EQ(passing.run.exit_code, 0) << passing.run.out << passing.run.err;
  EXPECT_EQ(passing.names, kPassingRows);
  EXPECT_TRUE(passing.failed.empty());
  EXPECT_EQ(passing.report.as_object().at("behavior").as_object().at("matched"),
            passing.report.as_object().at("behavior").as_object().at("total"));
  const json::Array& notes = passing.report.as_object().at("notes").as_array();
  EXPECT_NE(std::find(notes.begin(), notes.end(),
                      json::Value("the tests baseline is missing although this crate passed gate "
                                  "before: tests or assertions removed since then are not "
                                  "noticed")),
            notes.end())
      << passing.run.out;
  EXPECT_TRUE(fs::is_regular_file(crate / ".zelvane/tests.json"));

  // A port that starts another program.
  write_file(crate / "src/port.rs",
             mathx_port("    let _ = std::process::Command::new(\"true\").status();\n"
                        "    Ok(value.signum())"));
  GateRun spawns = gate_json(cargo, crate);
  EXPECT_EQ(spawns.run.exit_code, 1) << spawns.run.err;
  // The runtime row may name the started program too.
  EXPECT_NE(std::find(spawns.failed.begin(), spawns.failed.end(), "spawns"), spawns.failed.end())
      << spawns.run.out;
  for (const std::string& name : spawns.failed)
    EXPECT_TRUE(name == "spawns" || name == "runtime") << name;

  // An `unsafe` block without a `// SAFETY:` comment above it.
  write_file(crate / "src/port.rs",
             mathx_port("    let copy = unsafe { core::ptr::read(&value) };\n    Ok(copy.signum())",
                        "", ""));
  GateRun unsafe_port = gate_json(cargo, crate);
  EXPECT_EQ(unsafe_port.run.exit_code, 1) << unsafe_port.run.err;
  EXPECT_EQ(unsafe_port.failed, std::vector<std::string>{"unsafe"}) << unsafe_port.run.out;
  EXPECT_EQ(unsafe_port.row("unsafe")->as_object().at("detail").as_string(),
            "unsafe without a `// SAFETY:` comment: rust/mathx-rs/src/port.rs:13");

  // A port that answers 1 for 0: the replay fails and the held-out check does not run.
  write_file(crate / "src/port.rs",
             mathx_port("    if value < 0 {\n        return Ok(-1);\n    }\n    Ok(1)"));
  GateRun wrong = gate_json(cargo, crate);
  EXPECT_EQ(wrong.run.exit_code, 1) << wrong.run.err;
  EXPECT_EQ(wrong.failed, std::vector<std::string>{"behavior"}) << wrong.run.out;
  EXPECT_EQ(wrong.row("held-out"), nullptr);
  ASSERT_NE(wrong.row("behavior"), nullptr);
  // The fix names the crate so that it runs where the gate ran: this test's folder, outside the
  // repository.
  const std::string fix = wrong.row("behavior")->as_object().at("fix").as_string();
  constexpr std::string_view kDiff = "zelvane diff ";
  constexpr std::string_view kRest =
      " to see each mismatch; fix the port, or list an intended difference in known-diffs.jsonl";
  ASSERT_TRUE(fix.starts_with(kDiff) && fix.ends_with(kRest)) << fix;
  const fs::path named = fix.substr(kDiff.size(), fix.size() - kDiff.size() - kRest.size());
  EXPECT_TRUE(fs::equivalent(named, crate)) << fix;
  // A failing gate keeps the baseline of the last pass and still writes last-gate.json.
  EXPECT_FALSE(
      json::parse(read_file(crate / ".zelvane/last-gate.json")).as_object().at("passed").as_bool());
}

constexpr std::string_view kLetters = R"(/**
 * How many times `a` appears.
 * @param {string} text
 * @returns {number}
 */
export function countA(text) {
  let n = 0;
  for (const ch of text) {
    if (ch === "a") n += 1;
  }
  return n;
}

/**
 * Where the first `a` is; throws when there is none.
 * @param {string} text
 * @returns {number}
 */
export function firstA(text) {
  const at = text.indexOf("a");
  if (at < 0) throw new Error("no a");
  return at;
}
)";

// The port of letters.js; `chars` is how countA walks the text.
std::string letters_port(std::string_view chars) {
  return fmt::format(R"(//! The Rust port of `letters.js`.

#![forbid(unsafe_code)]

/// Port of `countA` (`letters.js:6`).
pub fn count_a(text: String) -> Result<f64, String> {{
    Ok({}.filter(|c| *c == 'a').count() as f64)
}}

/// Port of `firstA` (`letters.js:19`).
pub fn first_a(text: String) -> Result<f64, String> {{
    match text.encode_utf16().position(|unit| unit == u16::from(b'a')) {{
        Some(at) => Ok(at as f64),
        None => Err("no a".to_string()),
    }}
}}
)",
                     chars);
}

// A JS parameter with no declared type still gets perturbed inputs: a recorded text changes as a
// text and a recorded number as a number.
TEST(GateCli, HeldOutPerturbsTheRecordedArgumentsOfAnUntypedParameter) {
  if (!find_program("node")) GTEST_SKIP() << "node is not installed";
  ScratchDir scratch;
  CargoForTests cargo = cargo_for_tests(scratch.path());
  if (cargo.skip) GTEST_SKIP() << *cargo.skip;
  const fs::path repo = scratch.path() / "repo";
  write_file(repo / "package.json", R"({ "name": "kinds", "version": "1.0.0", "type": "module" })");
  write_file(repo / "kinds.js",
             "export function isText(value) {\n  return typeof value === \"string\";\n}\n");
  ASSERT_EQ(run_zelvane({"bridge", repo.string(), "kinds.js", "--kind", "napi"}).exit_code, 0);
  const fs::path crate = repo / "rust/kinds-rs";
  write_file(scratch.path() / "in.jsonl",
             "{\"fn\": \"isText\", \"args\": [\"abc\"]}\n{\"fn\": \"isText\", \"args\": [3]}\n");
  ASSERT_EQ(run_zelvane({"record", crate.string(), "--count", "0", "--inputs",
                         (scratch.path() / "in.jsonl").string()})
                .exit_code,
            0);
  write_file(crate / "src/port.rs", R"(//! The Rust port of `kinds.js`.

#![forbid(unsafe_code)]

/// Port of `isText` (`kinds.js:1`).
pub fn is_text(value: serde_json::Value) -> Result<serde_json::Value, String> {
    Ok(serde_json::Value::Bool(value.is_string()))
}
)");
  const GateRun gate = gate_json(cargo, crate);
  ASSERT_NE(gate.row("held-out"), nullptr) << gate.run.out << gate.run.err;
  const std::string detail = gate.row("held-out")->as_object().at("detail").as_string();
  EXPECT_NE(detail.find(" perturbed"), std::string::npos) << detail;
  EXPECT_EQ(detail.find(" 0 perturbed"), std::string::npos) << detail;
  EXPECT_EQ(detail.find("of 0 perturbed"), std::string::npos) << detail;
}

// The fix a failing row prints is a command that works as printed in the folder the gate ran in:
// outside the repository with the crate named absolutely or through `..`, and in a folder of the
// repository other than its root.
TEST(GateCli, FixRunsAsPrintedFromTheFolderTheGateRanIn) {
  if (!find_program("python3")) GTEST_SKIP() << "python3 is not installed";
  ScratchDir scratch;
  CargoForTests cargo = cargo_for_tests(scratch.path());
  if (cargo.skip) GTEST_SKIP() << *cargo.skip;
  const fs::path repo = scratch.path() / "repo";
  write_file(repo / "mathx.py", kMathx);
  fs::create_directories(repo / "docs");
  fs::create_directories(scratch.path() / "elsewhere");
  ASSERT_EQ(run_zelvane({"bridge", repo.string(), "mathx.py"}).exit_code, 0);
  const fs::path crate = repo / "rust/mathx-rs";
  ASSERT_EQ(run_zelvane({"record", crate.string()}, cargo.options).exit_code, 0);
  std::string unformatted = mathx_port("    Ok(value.signum())");
  unformatted.replace(unformatted.find("pub fn sign"), 6, "pub   fn");

  struct Row {
    fs::path cwd;
    std::string crate;
  };
  const Row rows[] = {{scratch.path() / "elsewhere", crate.string()},
                      {scratch.path() / "elsewhere", "../repo/rust/mathx-rs"},
                      {repo / "docs", "../rust/mathx-rs"}};
  for (const Row& row : rows) {
    write_file(crate / "src/port.rs", unformatted);
    BinaryOptions options = cargo.options;
    options.cwd = row.cwd;
    BinaryRun run = run_zelvane(
        {"gate", row.crate, "--json", "--held-out-seed", "7", "--held-out-cases", "0"}, options);
    const std::string text = run.out;
    GateRun gate = read_gate(std::move(run), text);
    ASSERT_NE(gate.row("fmt"), nullptr) << row.crate;
    const json::Value* fix = gate.row("fmt")->find("fix");
    ASSERT_NE(fix, nullptr) << text;
    BinaryOptions in_folder = cargo.options;
    in_folder.cwd = row.cwd;
    const BinaryRun fixed = run_shell(fix->as_string(), in_folder);
    EXPECT_EQ(fixed.exit_code, 0) << row.cwd << ": " << fix->as_string() << "\n" << fixed.err;
    EXPECT_EQ(read_file(crate / "src/port.rs"), mathx_port("    Ok(value.signum())"))
        << fix->as_string();
  }
}

TEST(GateCli, NapiPortPassesAndAPortRightOnlyOnTheRecordingFailsHeldOut) {
  if (!find_program("node")) GTEST_SKIP() << "node is not installed";
  ScratchDir scratch;
  CargoForTests cargo = cargo_for_tests(scratch.path());
  if (cargo.skip) GTEST_SKIP() << *cargo.skip;
  const fs::path repo = scratch.path() / "repo";
  write_file(repo / "package.json",
             R"({ "name": "letters", "version": "1.0.0", "type": "module" })");
  write_file(repo / "letters.js", kLetters);
  const BinaryRun bridge = run_zelvane({"bridge", repo.string(), "letters.js", "--kind", "napi"});
  ASSERT_EQ(bridge.exit_code, 0) << bridge.err;
  const fs::path crate = repo / "rust/letters-rs";
  // Short texts only: nothing recorded has an `a` past its sixth character.
  write_file(scratch.path() / "in.jsonl",
             "{\"fn\": \"countA\", \"args\": [\"banana\"]}\n"
             "{\"fn\": \"countA\", \"args\": [\"xyz\"]}\n"
             "{\"fn\": \"firstA\", \"args\": [\"cat\"]}\n"
             "{\"fn\": \"firstA\", \"args\": [\"dog\"]}\n");
  const BinaryRun record = run_zelvane({"record", crate.string(), "--count", "0", "--inputs",
                                        (scratch.path() / "in.jsonl").string()});
  ASSERT_EQ(record.exit_code, 0) << record.err;

  // A port that looks at the first six characters only matches every recorded case; the
  // held-out inputs catch it, and the fix names the seed that replays them, with the crate named
  // as the folder the gate ran in.
  write_file(crate / "src/port.rs", letters_port("text.chars().take(6)"));
  GateRun caught = gate_json(cargo, crate, {}, true);
  EXPECT_EQ(caught.run.exit_code, 1) << caught.run.err;
  EXPECT_EQ(caught.failed, std::vector<std::string>{"held-out"}) << caught.run.out;
  ASSERT_NE(caught.row("held-out"), nullptr);
  EXPECT_NE(caught.row("held-out")->as_object().at("detail").as_string().find("(seed 7, "),
            std::string::npos);
  EXPECT_NE(caught.row("held-out")
                ->as_object()
                .at("fix")
                .as_string()
                .find("`zelvane gate . --held-out-seed 7 --held-out-cases 20`; `zelvane record . "
                      "--inputs "),
            std::string::npos)
      << caught.run.out;
  // The inputs that differed, the perturbed ones too, are where the fix names them: recorded,
  // they fail the port in `diff`.
  const fs::path failed_inputs = crate / ".zelvane/held-out-failed.jsonl";
  ASSERT_TRUE(fs::exists(failed_inputs)) << caught.run.out;
  EXPECT_NE(read_file(failed_inputs).find("{\"fn\":\"countA\",\"args\":[\""), std::string::npos)
      << read_file(failed_inputs);
  const BinaryRun kept =
      run_zelvane({"record", crate.string(), "--count", "0", "--inputs", failed_inputs.string()});
  ASSERT_EQ(kept.exit_code, 0) << kept.out << kept.err;
  const BinaryRun kept_diff = run_zelvane({"diff", crate.string()}, cargo.options);
  EXPECT_EQ(kept_diff.exit_code, 1) << kept_diff.out << kept_diff.err;
  ASSERT_EQ(run_zelvane({"record", crate.string(), "--count", "0", "--inputs",
                         (scratch.path() / "in.jsonl").string()})
                .exit_code,
            0);
  // Recorded inputs with one character changed are among the inputs it tried.
  EXPECT_EQ(caught.row("held-out")->as_object().at("detail").as_string().find(" 0 perturbed"),
            std::string::npos)
      << caught.run.out;

  // The right port passes every row. As event lines: one per row as it is known, then the
  // result line, which is the whole report.
  write_file(crate / "src/port.rs", letters_port("text.chars()"));
  BinaryRun events = run_zelvane(
      {"gate", crate.string(), "--json-events", "--held-out-seed", "7", "--held-out-cases", "20"},
      cargo.options);
  EXPECT_EQ(events.exit_code, 0) << events.out << events.err;
  std::vector<std::string> lines;
  for (std::size_t start = 0, end; (end = events.out.find('\n', start)) != std::string::npos;
       start = end + 1)
    lines.push_back(events.out.substr(start, end - start));
  ASSERT_GE(lines.size(), kPassingRows.size() + 1) << events.out << events.err;
  EXPECT_TRUE(lines.front().starts_with("{\"event\":\"check\",\"name\":\"fmt\",\"passed\":true,"))
      << lines.front();
  EXPECT_TRUE(lines.back().starts_with("{\"schema\":\"zelvane/gate@1\","));
  EXPECT_TRUE(lines.back().ends_with(",\"event\":\"result\"}"));
  const std::string result = lines.back();
  const GateRun passing = read_gate(std::move(events), result);
  EXPECT_EQ(passing.names, kPassingRows) << passing.run.out;
}

// The number formatters of the `ms` package: a port that writes numbers as JavaScript does must
// spell "Infinity" itself, and the recording holds infinity only as the coding of a float.
constexpr std::string_view kMsPort = R"(//! The Rust port of `format.js`.

#![forbid(unsafe_code)]

const S: f64 = 1000.0;
const M: f64 = S * 60.0;
const H: f64 = M * 60.0;
const D: f64 = H * 24.0;

/// A number as JavaScript writes it into a string.
fn js_number(x: f64) -> String {
    if x.is_nan() {
        "NaN".to_string()
    } else if x.is_infinite() {
        let word = if x > 0.0 { "Infinity" } else { "-Infinity" };
        word.to_string()
    } else if x == 0.0 {
        "0".to_string()
    } else {
        format!("{x}")
    }
}

/// `Math.round`: a half rounds up.
fn js_round(x: f64) -> f64 {
    let floor = x.floor();
    if x - floor >= 0.5 {
        floor + 1.0
    } else {
        floor
    }
}

/// Port of `fmtShort` (`format.js:21`).
pub fn fmt_short(ms: f64) -> Result<String, String> {
    let ms_abs = ms.abs();
    for (unit, suffix) in [(D, "d"), (H, "h"), (M, "m"), (S, "s")] {
        if ms_abs >= unit {
            return Ok(format!("{}{suffix}", js_number(js_round(ms / unit))));
        }
    }
    Ok(format!("{}ms", js_number(ms)))
}

/// Port of `fmtLong` (`format.js:46`).
pub fn fmt_long(ms: f64) -> Result<String, String> {
    let ms_abs = ms.abs();
    for (unit, name) in [(D, "day"), (H, "hour"), (M, "minute"), (S, "second")] {
        if ms_abs >= unit {
            let plural = if ms_abs >= unit * 1.5 { "s" } else { "" };
            return Ok(format!("{} {name}{plural}", js_number(js_round(ms / unit))));
        }
    }
    Ok(format!("{} ms", js_number(ms)))
}
)";

TEST(GateCli, SpelledOutFloatWordsAreNoCopiedValuesAndAnUncheckedScannerSaysSo) {
  if (!find_program("node")) GTEST_SKIP() << "node is not installed";
  ScratchDir scratch;
  CargoForTests cargo = cargo_for_tests(scratch.path());
  if (cargo.skip) GTEST_SKIP() << *cargo.skip;
  const fs::path repo = scratch.path() / "repo";
  fs::create_directories(repo);
  for (const char* name : {"format.js", "license.md", "package.json"})
    fs::copy_file(source_path("tests/fixtures/ms") / name, repo / name);
  const BinaryRun bridge = run_zelvane({"bridge", repo.string(), "format.js", "--kind", "napi"});
  ASSERT_EQ(bridge.exit_code, 0) << bridge.err;
  const fs::path crate = repo / "rust/format-rs";
  const BinaryRun record = run_zelvane({"record", crate.string()}, cargo.options);
  ASSERT_EQ(record.exit_code, 0) << record.err;
  // The generated floats reach the formatters as coded infinities.
  ASSERT_NE(read_file(crate / "cases.jsonl").find(R"({"$num":"-Infinity"})"), std::string::npos);
  write_file(crate / "src/port.rs", kMsPort);

  // An advisory scanner that cannot fetch its database. `cargo audit` runs `cargo-audit audit`,
  // and cargo would find an installed one in ~/.cargo/bin before PATH: this cargo hands the
  // subcommand to the fake itself and everything else to the test's cargo.
  const fs::path bin = scratch.path() / "audit-bin";
  const std::string path = cargo.options.env.at("PATH");
  write_file(bin / "cargo-audit",
             "#!/bin/sh\n"
             "echo '    Fetching advisory database from "
             "`https://github.com/RustSec/advisory-db.git`' >&2\n"
             "echo 'error: couldn'\"'\"'t fetch advisory database: git operation failed: failed "
             "to resolve address for github.com' >&2\n"
             "exit 1\n");
  write_file(bin / "cargo",
             "#!/bin/sh\nif [ \"$1\" = audit ]; then exec \"$(dirname \"$0\")/"
             "cargo-audit\" \"$@\"; fi\nexec '" +
                 path.substr(0, path.find(':')) + "/cargo' \"$@\"\n");
  for (const char* name : {"cargo", "cargo-audit"})
    fs::permissions(bin / name, fs::perms::owner_all, fs::perm_options::add);
  CargoForTests audited = cargo;
  audited.options.env["PATH"] = bin.string() + ":" + path;

  const GateRun gate = gate_json(audited, crate);
  ASSERT_NE(gate.row("literals"), nullptr) << gate.run.out << gate.run.err;
  EXPECT_TRUE(gate.row("literals")->as_object().at("passed").as_bool());
  EXPECT_EQ(gate.row("literals")->as_object().at("detail").as_string(),
            "no recorded values written into the port");
  ASSERT_NE(gate.row("advisories"), nullptr) << gate.run.out;
  const std::string& advisories = gate.row("advisories")->as_object().at("detail").as_string();
  // The scanner never checked: the row is skipped with its reason, not passed, and holds back
  // nothing.
  // One line says why, in place of the scanner's whole output.
  EXPECT_EQ(advisories,
            "skipped: cargo-audit could not check for advisories: couldn't fetch advisory "
            "database: git operation failed: failed to resolve address for github.com");
  const json::Object& advisories_row = gate.row("advisories")->as_object();
  ASSERT_TRUE(advisories_row.contains("skipped")) << gate.run.out;
  EXPECT_TRUE(advisories_row.at("skipped").as_bool());
  EXPECT_FALSE(gate.row("fmt")->as_object().contains("skipped"));
}

TEST(GateCli, UnitInsideALiftedFrontDoorIsGatedOnItsSourcesAndTheLift) {
  ScratchDir scratch;
  CargoForTests cargo = cargo_for_tests(scratch.path());
  if (cargo.skip) GTEST_SKIP() << *cargo.skip;
  const fs::path repo = scratch.path() / "repo";
  write_file(repo / "rust/app/zelvane.json",
             R"({"name": "shop", "lifted": true, "units": [{"crate": "tax-rs"}]})");
  write_file(repo / "rust/app/src/original.rs", "pub fn run() {}\n");
  write_file(repo / "rust/app/src/units/tax.rs", "pub fn f() { original::call() }\n");
  const fs::path crate = repo / "rust/tax-rs";
  write_file(crate / "Cargo.toml",
             "[package]\nname = \"tax-rs\"\nversion = \"0.1.0\"\nedition = \"2021\"\n\n[lib]\n"
             "path = \"src/lib.rs\"\n");
  write_file(crate / "src/lib.rs", "pub mod port;\n");
  write_file(crate / "src/port.rs",
             "/// Adds the tax.\npub fn with_tax(cents: i64) -> i64 {\n    cents + cents / 5\n}\n");

  // No event line for a lifted unit: the result line alone.
  const BinaryRun events = run_zelvane({"gate", crate.string(), "--json-events"}, cargo.options);
  EXPECT_EQ(events.exit_code, 1) << events.err;
  ASSERT_EQ(std::count(events.out.begin(), events.out.end(), '\n'), 1) << events.out;
  const json::Value result = json::parse(events.out);
  EXPECT_EQ(result.as_object().at("event").as_string(), "result");
  const json::Array& checks = result.as_object().at("checks").as_array();
  ASSERT_FALSE(checks.empty());
  const json::Object& lifted = checks.back().as_object();
  EXPECT_EQ(lifted.at("name").as_string(), "lifted");
  EXPECT_EQ(lifted.at("detail").as_string(),
            "rust/app/src/original.rs still exists, so the app can still run the original: it is "
            "not lifted\n"
            "rust/app/src/units/tax.rs still hands cases to the original (`original::`): it is "
            "not lifted");

  fs::remove(repo / "rust/app/src/original.rs");
  write_file(repo / "rust/app/src/units/tax.rs", "pub fn f() {}\n");
  GateRun passing = gate_json(cargo, crate);
  EXPECT_EQ(passing.run.exit_code, 0) << passing.run.out << passing.run.err;
  EXPECT_EQ(passing.names, (std::vector<std::string>{"fmt", "clippy", "cargo test", "unsafe",
                                                     "lockfile", "ported", "lifted"}));
  EXPECT_NE(passing.row("lifted")->as_object().at("detail").as_string().find(
                "lifted into rust/app (shop): its bindings are gone, so `build`, `api` and "
                "`behavior` did not run here. Ran: fmt, clippy, cargo test, unsafe, ported. "),
            std::string::npos);
  EXPECT_EQ(passing.report.find("behavior"), nullptr);
}

}  // namespace
}  // namespace zelvane::testing
