// `zelvane go` end to end on code no one here wrote, with a test agent: a small script named by
// `--agent` that reads its prompt and writes `src/port.rs`. A wrong port stops the run with the
// failed checks and leaves the original as it was; a right one is built, diffed, gated, timed
// and switched on, after which the app's own tests pass with the port in place.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/text.h"
#include "json/read.h"
#include "support/cargo_shim.h"
#include "support/file_tree.h"
#include "support/golden.h"
#include "support/run_binary.h"

namespace zelvane::testing {
namespace {

namespace fs = std::filesystem;

// The agent: keeps each prompt it is given as prompts/<n>.txt and copies the port it was named.
constexpr std::string_view kAgentScript = R"(#!/bin/sh
n=$(ls "$2" | wc -l)
cat > "$2/$n.txt"
cp "$1" src/port.rs
)";

// The root is built from the top bits of `n` down, doubling the known bits on each pass. For 99,
// `c` is 3 and the loop runs twice: `a` becomes 1 + 1 = 2, then 4 + 12 / 2 = 10. As 10 * 10
// exceeds 99, the last step takes one off and returns 9. Zero must leave early, since the bit
// count minus one would underflow, and `u128` leaves room for `a * a` near the top of `i64`.
constexpr std::string_view kIsqrtRight = R"(//! The Rust port of `pkg/intmath.py`.

#![forbid(unsafe_code)]

/// Port of `isqrt` (`pkg/intmath.py:4`).
pub fn isqrt(n: i64) -> Result<i64, String> {
    if n < 0 {
        return Err("ValueError: isqrt() argument must be nonnegative".to_string());
    }
    if n == 0 {
        return Ok(0);
    }
    let n = u128::try_from(n).map_err(|error| error.to_string())?;
    let c = (128 - n.leading_zeros() - 1) / 2;
    let mut a: u128 = 1;
    let mut d: u32 = 0;
    for s in (0..(32 - c.leading_zeros())).rev() {
        let e = d;
        d = c >> s;
        a = (a << (d - e - 1)) + (n >> (2 * c - e - d + 1)) / a;
    }
    let root = if a * a > n { a - 1 } else { a };
    i64::try_from(root).map_err(|error| error.to_string())
}
)";

// One more than the original's root, on every input. It ends on each case as quickly as the
// right port (no loop that a square near `i64::MAX` keeps going), so replaying it shows only its
// wrong results, not the per-case time limit.
constexpr std::string_view kIsqrtWrong = R"(//! The Rust port of `pkg/intmath.py`.

#![forbid(unsafe_code)]

/// Port of `isqrt` (`pkg/intmath.py:4`).
pub fn isqrt(n: i64) -> Result<i64, String> {
    if n < 0 {
        return Err("ValueError: isqrt() argument must be nonnegative".to_string());
    }
    let mut root = (n as f64).sqrt() as i64;
    while root > 0 && root.checked_mul(root).is_none_or(|square| square > n) {
        root -= 1;
    }
    while (root + 1).checked_mul(root + 1).is_some_and(|square| square <= n) {
        root += 1;
    }
    Ok(root + 1)
}
)";

// The workload, and the app's own tests.
constexpr std::string_view kIsqrtApp = R"(import sys
sys.path.insert(0, "pkg")
import intmath

total = 0
for _ in range(100):
    for n in range(0, 200000, 997):
        total += intmath.isqrt(n * n + 5)
print(total)
)";

// The script tells which implementation is live: `inspect.isbuiltin` is true for a compiled
// function and false for one written in Python. `unittest` reports on stderr, so stdout holds just
// the word `rust` or `python`, and the caller can compare it whole.
constexpr std::string_view kIsqrtAppTests = R"(import inspect
import sys
import unittest

sys.path.insert(0, "pkg")
import intmath


class IsqrtTest(unittest.TestCase):
    def test_roots(self):
        self.assertEqual([intmath.isqrt(n) for n in (0, 1, 3, 4, 99, 10**12)],
                         [0, 1, 1, 2, 9, 10**6])

    def test_negative(self):
        with self.assertRaises(ValueError):
            intmath.isqrt(-1)


if __name__ == "__main__":
    print("rust" if inspect.isbuiltin(intmath.isqrt) else "python")
    unittest.main()
)";

// fastest-levenshtein's Myers bit-vector distance over UTF-16 code units, as mod.js computes it.
constexpr std::string_view kDistancePort = R"(//! The Rust port of `mod.js`.

#![forbid(unsafe_code)]

fn myers_32(a: &[u16], b: &[u16], peq: &mut [u32]) -> i64 {
    let n = a.len();
    let lst: u32 = 1 << ((n - 1) % 32);
    let mut pv: u32 = u32::MAX;
    let mut mv: u32 = 0;
    let mut sc = i64::try_from(n).unwrap_or(i64::MAX);
    for (i, &c) in a.iter().enumerate() {
        peq[usize::from(c)] |= 1 << (i % 32);
    }
    for &c in b {
        let mut eq = peq[usize::from(c)];
        let xv = eq | mv;
        eq |= ((eq & pv).wrapping_add(pv)) ^ pv;
        mv |= !(eq | pv);
        pv &= eq;
        if mv & lst != 0 {
            sc += 1;
        }
        if pv & lst != 0 {
            sc -= 1;
        }
        mv = (mv << 1) | 1;
        pv = (pv << 1) | !(xv | mv);
        mv &= xv;
    }
    for &c in a {
        peq[usize::from(c)] = 0;
    }
    sc
}

fn myers_x(b: &[u16], a: &[u16], peq: &mut [u32]) -> i64 {
    let n = a.len();
    let m = b.len();
    let hsize = n.div_ceil(32);
    let vsize = m.div_ceil(32);
    let mut phc = vec![u32::MAX; hsize];
    let mut mhc = vec![0u32; hsize];
    let mut j = 0;
    while j + 1 < vsize {
        let mut mv: u32 = 0;
        let mut pv: u32 = u32::MAX;
        let start = j * 32;
        let vlen = m.min(32) + start;
        for (k, &c) in b.iter().enumerate().take(vlen).skip(start) {
            peq[usize::from(c)] |= 1 << (k % 32);
        }
        for (i, &c) in a.iter().enumerate() {
            let eq = peq[usize::from(c)];
            let pb = (phc[i / 32] >> (i % 32)) & 1;
            let mb = (mhc[i / 32] >> (i % 32)) & 1;
            let xv = eq | mv;
            let xh = ((((eq | mb) & pv).wrapping_add(pv)) ^ pv) | eq | mb;
            let mut ph = mv | !(xh | pv);
            let mut mh = pv & xh;
            if (ph >> 31) ^ pb != 0 {
                phc[i / 32] ^= 1 << (i % 32);
            }
            if (mh >> 31) ^ mb != 0 {
                mhc[i / 32] ^= 1 << (i % 32);
            }
            ph = (ph << 1) | pb;
            mh = (mh << 1) | mb;
            pv = mh | !(xv | ph);
            mv = ph & xv;
        }
        for &c in b.iter().take(vlen).skip(start) {
            peq[usize::from(c)] = 0;
        }
        j += 1;
    }
    let mut mv: u32 = 0;
    let mut pv: u32 = u32::MAX;
    let start = j * 32;
    let vlen = (m - start).min(32) + start;
    for (k, &c) in b.iter().enumerate().take(vlen).skip(start) {
        peq[usize::from(c)] |= 1 << (k % 32);
    }
    let last = (m - 1) % 32;
    let mut score = i64::try_from(m).unwrap_or(i64::MAX);
    for (i, &c) in a.iter().enumerate() {
        let eq = peq[usize::from(c)];
        let pb = (phc[i / 32] >> (i % 32)) & 1;
        let mb = (mhc[i / 32] >> (i % 32)) & 1;
        let xv = eq | mv;
        let xh = ((((eq | mb) & pv).wrapping_add(pv)) ^ pv) | eq | mb;
        let mut ph = mv | !(xh | pv);
        let mut mh = pv & xh;
        score += i64::from((ph >> last) & 1);
        score -= i64::from((mh >> last) & 1);
        if (ph >> 31) ^ pb != 0 {
            phc[i / 32] ^= 1 << (i % 32);
        }
        if (mh >> 31) ^ mb != 0 {
            mhc[i / 32] ^= 1 << (i % 32);
        }
        ph = (ph << 1) | pb;
        mh = (mh << 1) | mb;
        pv = mh | !(xv | ph);
        mv = ph & xv;
    }
    for &c in b.iter().take(vlen).skip(start) {
        peq[usize::from(c)] = 0;
    }
    score
}

/// Port of `distance` (`mod.js:115`).
pub fn distance(a: String, b: String) -> Result<f64, String> {
    let mut a: Vec<u16> = a.encode_utf16().collect();
    let mut b: Vec<u16> = b.encode_utf16().collect();
    if a.len() < b.len() {
        std::mem::swap(&mut a, &mut b);
    }
    if b.is_empty() {
        return Ok(a.len() as f64);
    }
    // A table for every code unit, made afresh on each call: far more work than the original's.
    let mut peq = vec![0u32; 0x10000];
    let score = if a.len() <= 32 {
        myers_32(&a, &b, &mut peq)
    } else {
        myers_x(&a, &b, &mut peq)
    };
    Ok(score as f64)
}
)";

// A small command-line app over the package: the rounds come from its arguments.
constexpr std::string_view kDistanceApp = R"(const { distance } = require("./mod.js");
const rounds = Number(process.argv[2] || 200);
const words = ["kitten", "sitting", "saturday", "sunday", "", "a", "flaw", "lawn"];
const long = (seed, n) =>
  Array.from({ length: n }, (_, i) => String.fromCharCode(97 + ((i * seed) % 7))).join("");
let total = 0;
for (let round = 0; round < rounds; round++) {
  for (const a of words) for (const b of words) total += distance(a, b);
  total += distance(long(3, 120 + round), long(5, 90 + round));
}
console.log(total);
)";

// string-similarity's Dice coefficient over bigrams of UTF-16 code units, as src/index.js
// computes it; arguments that are not strings throw what `.replace` throws there.
constexpr std::string_view kSimilarityPort = R"port(//! The Rust port of `src/index.js`.

#![forbid(unsafe_code)]

use std::collections::HashMap;
use std::hash::{BuildHasherDefault, Hasher};

use serde_json::Value;

// The code units that JavaScript's `\s` matches.
fn is_js_space(unit: u16) -> bool {
    matches!(
        unit,
        0x09..=0x0d
            | 0x20
            | 0xa0
            | 0x1680
            | 0x2000..=0x200a
            | 0x2028
            | 0x2029
            | 0x202f
            | 0x205f
            | 0x3000
            | 0xfeff
    )
}

// The UTF-16 code units of a string argument, or the error `name.replace(...)` throws on
// anything else.
fn code_units(value: &Value, name: &str) -> Result<Vec<u16>, String> {
    let not_a_function = || format!("TypeError: {name}.replace is not a function");
    match value {
        Value::String(text) => Ok(text.encode_utf16().collect()),
        Value::Null => Err("TypeError: Cannot read properties of null (reading 'replace')".into()),
        Value::Object(marker) if marker.len() == 1 => match marker.iter().next() {
            Some((key, _)) if key == "$undefined" => {
                Err("TypeError: Cannot read properties of undefined (reading 'replace')".into())
            }
            Some((key, Value::Array(units))) if key == "$utf16" => units
                .iter()
                .map(|unit| unit.as_u64().and_then(|unit| u16::try_from(unit).ok()))
                .collect::<Option<Vec<u16>>>()
                .ok_or_else(not_a_function),
            _ => Err(not_a_function()),
        },
        _ => Err(not_a_function()),
    }
}

// Bigram keys are two code units in one `u32`: a multiply spreads them well enough, far cheaper
// than the default hasher.
#[derive(Default)]
struct BigramHasher(u64);

impl Hasher for BigramHasher {
    fn finish(&self) -> u64 {
        self.0
    }

    fn write(&mut self, bytes: &[u8]) {
        for &byte in bytes {
            self.write_u32(u32::from(byte));
        }
    }

    fn write_u32(&mut self, key: u32) {
        let mixed = (self.0 ^ u64::from(key)).wrapping_mul(0x9e37_79b9_7f4a_7c15);
        self.0 = mixed ^ (mixed >> 32);
    }
}

type Bigrams = HashMap<u32, u32, BuildHasherDefault<BigramHasher>>;

fn bigram(pair: &[u16]) -> u32 {
    (u32::from(pair[0]) << 16) | u32::from(pair[1])
}

/// Port of `compareTwoStrings` (`src/index.js:6`).
pub fn compare_two_strings(first: Value, second: Value) -> Result<Value, String> {
    let mut first = code_units(&first, "first")?;
    let mut second = code_units(&second, "second")?;
    first.retain(|&unit| !is_js_space(unit));
    second.retain(|&unit| !is_js_space(unit));
    if first == second {
        return Ok(Value::from(1));
    }
    if first.len() < 2 || second.len() < 2 {
        return Ok(Value::from(0));
    }
    let mut bigrams = Bigrams::with_capacity_and_hasher(first.len(), BuildHasherDefault::default());
    for pair in first.windows(2) {
        *bigrams.entry(bigram(pair)).or_insert(0) += 1;
    }
    let mut intersection: u32 = 0;
    for pair in second.windows(2) {
        if let Some(count) = bigrams.get_mut(&bigram(pair)).filter(|count| **count > 0) {
            *count -= 1;
            intersection += 1;
        }
    }
    let lengths = (first.len() + second.len() - 2) as f64;
    Ok(Value::from(2.0 * f64::from(intersection) / lengths))
}
)port";

// A small app over the package, beside it in src/: it compares long texts pairwise.
constexpr std::string_view kSimilarityApp =
    R"app(const { compareTwoStrings, findBestMatch } = require("./index.js");
const rounds = Number(process.argv[2] || 3);
const words = ["olive", "green", "table", "for", "sale,", "in", "extremely", "good", "condition.",
  "Wanted:", "mountain", "bike", "with", "at", "least", "21", "gears", "Subaru", "miles", "colour"];
let seed = 7;
const next = () => (seed = (seed * 48271) % 2147483647);
const text = n => Array.from({ length: n }, () => words[next() % words.length]).join(" ");
const texts = Array.from({ length: 16 }, (_, i) => text(400 + 40 * i));
let total = 0;
for (let round = 0; round < rounds; round++)
  for (let i = 0; i < texts.length; i++)
    for (let j = i + 1; j < texts.length; j++) total += compareTwoStrings(texts[i], texts[j]);
const best = findBestMatch(texts[0], texts.slice(1));
console.log(total.toFixed(10), best.bestMatchIndex, best.bestMatch.rating);
)app";

// The app's own tests: the package's documented examples, its edge cases and its errors.
constexpr std::string_view kSimilarityAppTests = R"app(const assert = require("node:assert");
const { compareTwoStrings, findBestMatch } = require("./src/index.js");

const sale = "Olive-green table for sale, in extremely good condition.";
const cases = [
  ["healed", "sealed", 0.8],
  [sale, "For sale: table in very good  condition, olive green in colour.", 0.6060606060606061],
  [sale, "For sale: green Subaru Impreza, 210,000 miles", 0.2558139534883721],
  [sale, "Wanted: mountain bike with at least 21 gears.", 0.1411764705882353],
  ["", "", 1],
  ["a", "b", 0],
  ["night\u00a0 \t", "ni\u3000ght", 1],
  ["aaaa", "aa", 0.5],
  ["\u{1F600}\u{1F600}x", "\u{1F600}x", 0.6666666666666666],
];
for (const [a, b, want] of cases) assert.strictEqual(compareTwoStrings(a, b), want, `${a} / ${b}`);
const best = findBestMatch(sale, cases.slice(1, 4).map(([, b]) => b));
assert.strictEqual(best.bestMatchIndex, 0);
assert.throws(() => compareTwoStrings(null, "x"), {
  name: "TypeError",
  message: "Cannot read properties of null (reading 'replace')",
});
assert.throws(() => compareTwoStrings("x", 3), { name: "TypeError", message: "second.replace is not a function" });
console.log(String(compareTwoStrings).includes(".replace(") ? "js" : "rust");
)app";

// Matches by prefix and at any position, because a step's text goes on with paths, counts or
// timings that differ from run to run.
bool has_step(const json::Value& outcome, std::string_view prefix) {
  const json::Array& steps = outcome.as_object().at("steps").as_array();
  return std::any_of(steps.begin(), steps.end(),
                     [&](const json::Value& step) { return step.as_string().starts_with(prefix); });
}

// For the fields of the outcome that hold a string, such as `stage` and `next`.
std::string text_at(const json::Value& outcome, std::string_view key) {
  return outcome.as_object().at(key).as_string();
}

// A repository, the agent script and the ports it may be handed.
struct GoRepo {
  // Declared first so that it is destroyed last: the repository, the prompts and the logs all live
  // under it.
  ScratchDir scratch;
  // Its `skip` must be looked at by the test before the first `go`. Its environment is what later
  // runs get, including the PATH that `log_commands` changes.
  CargoForTests cargo;
  fs::path repo;
  // The agent numbers a prompt by how many files are already here, so nothing else may be written
  // to this folder.
  fs::path prompts;

  // Prepares the files only and runs nothing. It cannot skip a test itself, so it fills in `cargo`
  // and leaves the check of `cargo.skip` to the caller.
  explicit GoRepo(std::string_view fixture) {
    cargo = cargo_for_tests(scratch.path());
    repo = scratch.path() / "repo";
    prompts = scratch.path() / "prompts";
    // Made before any agent runs and left empty, so that `ls` finds no entries and the first
    // prompt is saved as `0.txt`.
    fs::create_directories(prompts);
    fs::copy(source_path(fixture), repo, fs::copy_options::recursive);
    write_file(scratch.path() / "agent.sh", kAgentScript);
    // The script is started as a program by its path, which needs the execute bit that a freshly
    // written file lacks.
    fs::permissions(scratch.path() / "agent.sh", fs::perms::owner_exec, fs::perm_options::add);
  }

  // Writes the port beside the repository, not in it, and returns the whole `--agent` command:
  // script, port, prompts folder. The script sees the last two as `$1` and `$2`. Each port needs
  // its own `port_name`, as writing the same name again would replace the earlier one.
  std::string agent(std::string_view port_name, std::string_view port) const {
    const fs::path path = scratch.path() / port_name;
    write_file(path, port);
    return (scratch.path() / "agent.sh").string() + " " + path.string() + " " + prompts.string();
  }

  // Puts each of `programs` first on zelvane's PATH: it notes its name and first two arguments
  // as a line of the returned file, then runs the program it stands for with the PATH it had (so
  // that a build script that looks up a program on PATH, as PyO3's does, sees no change).
  fs::path log_commands(std::initializer_list<std::string_view> programs) {
    const fs::path bin = scratch.path() / "logged-bin";
    const fs::path log = scratch.path() / "commands.txt";
    // The PATH that zelvane would have seen is worked out first: an entry already set in the
    // options wins, then the one this process inherited, then a plain default. The wrappers need
    // it to reach the real programs.
    const auto found = cargo.options.env.find("PATH");
    const char* inherited = std::getenv("PATH");
    const std::string path = found != cargo.options.env.end() ? found->second
                             : inherited != nullptr           ? std::string(inherited)
                                                              : std::string("/usr/bin:/bin");
    fs::create_directories(bin);
    for (std::string_view program : programs) {
      const std::string name(program);
      // Each wrapper appends one line to the log, such as `cargo build --release`. `tr` turns
      // newlines inside an argument into spaces, so one call stays one line, and `echo` then ends
      // it. PATH is put back before `exec`; with the wrapper folder still in front, the name would
      // find the wrapper again and call itself without end.
      write_file(bin / name, "#!/bin/sh\n{ printf '%s %s %s' " + name +
                                 " \"$1\" \"$2\" | tr '\\n' ' '; echo; } >> '" + log.string() +
                                 "'\nPATH='" + path + "' exec " + name + " \"$@\"\n");
      fs::permissions(bin / name, fs::perms::owner_exec, fs::perm_options::add);
    }
    // Takes effect for later calls of `go` only, so a test can leave earlier runs out of the log
    // by calling this just before the run it wants to watch.
    cargo.options.env["PATH"] = bin.string() + ":" + path;
    return log;
  }

  // Works on a copy of the options, so the working directory does not leak into `cargo`. Running
  // inside the repository matters because the workloads name their scripts by relative paths, as
  // in `python3 app.py`.
  BinaryRun go(std::vector<std::string> args) const {
    BinaryOptions options = cargo.options;
    options.cwd = repo;
    args.insert(args.begin(), "go");
    return run_zelvane(args, options);
  }
};

// The runs below build on each other in one repository: the first leaves a crate and a recording,
// the next keeps them, and later ones replace the port in that same crate. Their order therefore
// matters, and a stage cannot be moved or dropped without changing what the following ones find.
TEST(GoCommandCli, PythonUnitWaitsForItsPortThenAWrongOneStopsAndARightOneIsSwitchedOn) {
  if (!find_program("python3")) GTEST_SKIP() << "python3 is not installed";
  GoRepo unit("tests/fixtures/intmath-py");
  if (unit.cargo.skip) GTEST_SKIP() << *unit.cargo.skip;
  // The workload and the app's tests are added to the copied fixture, because the package alone
  // has no caller whose calls could be captured.
  write_file(unit.repo / "app.py", kIsqrtApp);
  write_file(unit.repo / "test_app.py", kIsqrtAppTests);
  // Kept to show that a refused port leaves the module byte for byte as it was, and that switching
  // on does change it.
  const std::string original = read_file(unit.repo / "pkg/intmath.py");
  // Appended last to each argument list: whatever follows `--` is the workload's own command, so
  // an option placed after it would go to Python.
  const std::vector<std::string> workload = {"--", "python3", "app.py"};

  // Too few cases for the bar: bridged and recorded with the workload's calls, no TASK.md.
  std::vector<std::string> args = {"--function", "isqrt", "--json", "--min-cases", "500"};
  args.insert(args.end(), workload.begin(), workload.end());
  const BinaryRun thin = unit.go(args);
  // Too few cases is a failure, unlike a port that is merely still to be written, which exits 0
  // further down.
  EXPECT_EQ(thin.exit_code, 1) << thin.out << thin.err;
  const json::Value few = json::parse(thin.out);
  EXPECT_EQ(text_at(few, "stage"), "thin");
  const json::Array& thin_steps = few.as_object().at("steps").as_array();
  // An assertion, since `back()` on an empty list is undefined and the checks below could not go
  // on.
  ASSERT_FALSE(thin_steps.empty());
  EXPECT_TRUE(thin_steps.back().as_string().starts_with("recorded 258 cases (")) << thin.out;
  // The app steps from 0 below 200000 by 997, which is 201 values of `n`, and `n * n + 5` differs
  // for each. Its hundred rounds repeat the same inputs and add no case. The remaining 57 of the
  // 258 are not from the workload.
  EXPECT_NE(thin_steps.back().as_string().find(", 201 captured from the workload; "),
            std::string::npos)
      << thin.out;
  EXPECT_TRUE(has_step(few, "bridged isqrt (PyO3) at ")) << thin.out;
  EXPECT_TRUE(few.as_object()
                  .at("failed_checks")
                  .as_array()
                  .at(0)
                  .as_string()
                  .starts_with("258 cases recorded ("));
  // The total is checked here as a number too, apart from the wording of the step. It lies under
  // the bar of 500 set by `--min-cases`, which is what makes this run thin.
  EXPECT_EQ(few.as_object().at("cases").as_u64(), 258u);
  const fs::path crate = unit.repo / "rust/isqrt-rs";
  // The task file is withheld while the recording is thin, so its absence is part of the result
  // and not just a detail of the first run.
  EXPECT_FALSE(fs::exists(crate / "TASK.md"));

  // Without an agent: the recording is kept, TASK.md written, exit 0.
  args = {"--function", "isqrt", "--json"};
  args.insert(args.end(), workload.begin(), workload.end());
  // The same command without `--min-cases`: the 258 cases that were too few for 500 are enough for
  // the default bar, so the run gets as far as asking for a port.
  const BinaryRun waiting = unit.go(args);
  ASSERT_EQ(waiting.exit_code, 0) << waiting.out << waiting.err;
  const json::Value first = json::parse(waiting.out);
  EXPECT_EQ(text_at(first, "stage"), "waiting_for_port");
  // Nothing has been compared or timed yet, so these keys must be left out altogether. A reader of
  // the JSON could mistake a zero for a measured result.
  for (const char* absent : {"cases", "matched", "speedup"})
    EXPECT_FALSE(first.as_object().contains(absent)) << absent;
  EXPECT_TRUE(first.as_object().at("failed_checks").as_array().empty());
  // Shows that the second run picks up the crate of the first one instead of bridging again. The
  // check after it does the same for the recorded cases, and its leading newline makes the message
  // start a line of its own.
  EXPECT_TRUE(has_step(first, "kept the crate at ")) << waiting.out;
  EXPECT_NE(waiting.err.find("\ngo: kept the recorded cases (258 cases, "), std::string::npos)
      << waiting.err;
  EXPECT_TRUE(read_file(crate / "TASK.md").starts_with("# Port `isqrt` to Rust\n"));
  // Compared whole, paths included, because this sentence is what a person without an agent has to
  // act on.
  EXPECT_EQ(text_at(first, "next"),
            "Port `isqrt` in " + (crate / "src/port.rs").string() + " as " +
                (crate / "TASK.md").string() +
                " says (or pass --agent claude), then run the same `zelvane go` again.");

  // An agent that leaves the stubs: each turn says so, and the run waits naming the turns.
  args = {"--function", "isqrt", "--json", "--rounds", "2", "--agent", "true"};
  args.insert(args.end(), workload.begin(), workload.end());
  // `true` exits successfully without reading its prompt or touching a file, so it stands for an
  // agent that claims to be done and has done nothing. Success of the agent's process alone must
  // not count as a port.
  const BinaryRun idle = unit.go(args);
  EXPECT_EQ(idle.exit_code, 0) << idle.out << idle.err;
  const json::Value left = json::parse(idle.out);
  EXPECT_EQ(text_at(left, "stage"), "waiting_for_port");
  // Both lines are searched for as one string, which demands that the stub message follows
  // directly on the second turn. A message left over from the first turn would not satisfy it.
  EXPECT_NE(idle.err.find("\ngo: handing the port to `true` (turn 2 of 2)\n"
                          "go: the agent left stubs in src/port.rs\n"),
            std::string::npos)
      << idle.err;
  const json::Array& stubs = left.as_object().at("failed_checks").as_array();
  // The size is asserted before `stubs[0]` is read, and it also shows that two idle turns give one
  // failed check, not one for each turn.
  ASSERT_EQ(stubs.size(), 1u) << idle.out;
  EXPECT_EQ(stubs[0].as_string(), (crate / "src/port.rs").string() +
                                      " still has `todo!`, `unimplemented!` or functions that "
                                      "only panic after 2 turns of `true`");
  EXPECT_EQ(text_at(left, "next"),
            "Finish `isqrt` in " + (crate / "src/port.rs").string() + " as " +
                (crate / "TASK.md").string() +
                " says, then run the same `zelvane go` again (a higher `--rounds` gives `true` "
                "more turns).");

  // A wrong port, twice: the second prompt carries the failures; the run stops at mismatch.
  args = {"--function",
          "isqrt",
          "--json",
          "--rounds",
          "2",
          "--agent",
          unit.agent("wrong.rs", kIsqrtWrong)};
  args.insert(args.end(), workload.begin(), workload.end());
  // The agent copies the same wrong port on both turns, so the second turn cannot repair anything
  // and the run has to end by itself at the limit set by `--rounds 2`.
  const BinaryRun wrong = unit.go(args);
  EXPECT_EQ(wrong.exit_code, 1) << wrong.out << wrong.err;
  const json::Value stopped = json::parse(wrong.out);
  EXPECT_EQ(text_at(stopped, "stage"), "mismatch");
  EXPECT_TRUE(has_step(stopped, "kept the recorded cases (")) << wrong.out;
  const json::Array& failed = stopped.as_object().at("failed_checks").as_array();
  ASSERT_EQ(failed.size(), 1u) << wrong.out;
  // One entry sums up all the differing cases. The next check makes sure they differ by their
  // results and not because the replay was cut off, which would test something else.
  EXPECT_NE(failed[0].as_string().find(" recorded cases differ. "), std::string::npos);
  EXPECT_EQ(failed[0].as_string().find("ran past the time limit"), std::string::npos)
      << failed[0].as_string();
  EXPECT_EQ(text_at(stopped, "next"),
            "Fix the port (" + (crate / "TASK.md").string() +
                "), then run the same `zelvane go` again. The unit stays off.");
  // Less than all, but not necessarily none: the wrong port still returns the original's error for
  // negative numbers, and only its roots are one too high.
  EXPECT_LT(stopped.as_object().at("matched").as_u64(), stopped.as_object().at("cases").as_u64());
  EXPECT_EQ(read_file(unit.repo / "pkg/intmath.py"), original);
  // The first prompt is the task file unchanged. It is numbered 0 even though an agent ran before,
  // because `true` saved no prompt. The second one, `1.txt`, must in addition tell the agent what
  // failed.
  EXPECT_EQ(read_file(unit.prompts / "0.txt"), read_file(crate / "TASK.md"));
  EXPECT_NE(read_file(unit.prompts / "1.txt")
                .find("\n\nYour last port does not pass yet. Fix "
                      "it:\n\n"),
            std::string::npos);

  // The right port: every check passes, it is faster, and it is switched on.
  const fs::path python_log = unit.log_commands({"python3", "cargo"});
  args = {"--function", "isqrt", "--agent", unit.agent("right.rs", kIsqrtRight)};
  args.insert(args.end(), workload.begin(), workload.end());
  // Run without `--json`, so stdout carries just the closing advice and the progress goes to
  // stderr, which is why the two are checked separately below.
  const BinaryRun right = unit.go(args);
  ASSERT_EQ(right.exit_code, 0) << right.out << right.err;
  // The bench times the port the diff has just matched; it does not replay the cases again.
  const std::string python_commands = read_file(python_log);
  // Holds the second argument of each Python call, in the order of the calls. The views point into
  // `python_commands`, which must outlive them.
  std::vector<std::string_view> drivers;
  for (std::string_view line : split_on(python_commands, '\n')) {
    // `python3 ` is 8 characters long, so the search from there finds the space after the first
    // argument, and what follows is the second one. From a line such as `python3 driver.py bench`
    // this takes `bench`.
    if (line.starts_with("python3 ")) drivers.push_back(line.substr(line.find(' ', 8) + 1));
  }
  // Searched from the end, so this is the last bench of the run. The range from `rbegin()` up to
  // it then covers exactly the calls made later, and no diff may be among them. A log of `diff`,
  // `bench` passes and `bench`, `diff` does not.
  const auto bench = std::find(drivers.rbegin(), drivers.rend(), "bench");
  EXPECT_TRUE(bench != drivers.rend()) << python_commands;
  EXPECT_EQ(std::count(drivers.rbegin(), bench, "diff"), 0) << python_commands;
  EXPECT_EQ(right.out,
            "Measure it: `zelvane report " + crate.string() + "` writes REPORT.md and card.svg.\n");
  for (const char* step : {"\ngo: diff: 258/258 cases match\n", "\ngo: gate passed\n",
                           "\ngo: bench: ", "\ngo: switched on: isqrt runs in Rust now ("})
    EXPECT_NE(right.err.find(step), std::string::npos) << step << right.err;
  // Switching on edits the module itself, so the text must differ now, where after the wrong port
  // it had to be equal.
  EXPECT_NE(read_file(unit.repo / "pkg/intmath.py"), original);
  // The switch must also be on record, as a change made by `go`. The key and value are matched as
  // one piece of text, so their order and spacing count.
  EXPECT_NE(read_file(unit.repo / "rust/audit.jsonl").find("\"command\":\"go\",\"change\":\"on\""),
            std::string::npos);
  BinaryOptions in_repo;
  in_repo.cwd = unit.repo;
  // Run in the repository because the test script adds the relative folder `pkg` to its import
  // path. `/usr/bin/env` looks up Python on the PATH, and these fresh options leave out the
  // logging wrappers.
  const BinaryRun tests = run_program("/usr/bin/env", {"python3", "test_app.py"}, in_repo);
  EXPECT_EQ(tests.exit_code, 0) << tests.out << tests.err;
  // The tests could pass with the old Python code as well, so the exit code alone proves little.
  // This word shows that they called the compiled function.
  EXPECT_EQ(tests.out, "rust\n");
}

// A napi port that matches every case and passes the gate, but costs more per call than the
// original's own work (it zeroes a table of 64K entries on every call, whatever the inputs): the
// run ends at slower and the unit stays off.
TEST(GoCommandCli, JsUnitThatMatchesButIsSlowerStaysOff) {
  if (!find_program("node")) GTEST_SKIP() << "node is not installed";
  GoRepo unit("tests/fixtures/fastest-levenshtein");
  if (unit.cargo.skip) GTEST_SKIP() << *unit.cargo.skip;
  write_file(unit.repo / "app.js", kDistanceApp);
  const std::string original = read_file(unit.repo / "mod.js");
  // One round is enough, as the port is right the first time; another turn would only copy the
  // same file again.
  const BinaryRun run = unit.go({"--function", "distance", "--json", "--rounds", "1", "--agent",
                                 unit.agent("distance.rs", kDistancePort), "--", "node", "app.js"});
  // A port that is correct but slower still ends with a failure code, so a script that looks at
  // the exit status will not take it for switched on.
  ASSERT_EQ(run.exit_code, 1) << run.out << run.err;
  const json::Value outcome = json::parse(run.out);
  EXPECT_EQ(text_at(outcome, "stage"), "slower") << run.out;
  EXPECT_TRUE(has_step(outcome, "bridged distance (napi-rs) at ")) << run.out;
  EXPECT_TRUE(has_step(outcome, "gate passed")) << run.out;
  // Empty although the run failed: being slow is told by the stage and the speedup, while this
  // list is for checks that did not pass.
  EXPECT_TRUE(outcome.as_object().at("failed_checks").as_array().empty());
  // Below 1 means that the Rust version takes longer than the original. Only the direction is
  // checked, since the exact figure depends on the machine.
  EXPECT_LT(outcome.as_object().at("speedup").as_f64(), 1.0) << run.out;
  EXPECT_EQ(outcome.as_object().at("matched"), outcome.as_object().at("cases"));
  EXPECT_TRUE(text_at(outcome, "next").starts_with("Every case matches, but the port is "));
  // Two signs that the unit stayed off: the module is unchanged, and no entry switches it on. The
  // audit file need not exist at all, so it is read only if it is there.
  EXPECT_EQ(read_file(unit.repo / "mod.js"), original);
  EXPECT_FALSE(fs::exists(unit.repo / "rust/audit.jsonl") &&
               read_file(unit.repo / "rust/audit.jsonl").find("\"change\":\"on\"") !=
                   std::string::npos);
}

// A real package whose exported function is a declaration, called by its app on long texts:
// the workload's calls are captured, the port matches them all, is faster through napi-rs
// and is switched on, and the app prints what it printed before and passes its own tests.
// The app sits in src/ beside the package's module and runs under Node, so the unit is bound
// with napi-rs.
TEST(GoCommandCli, JsUnitFasterInRustIsSwitchedOnAndTheAppStillPasses) {
  if (!find_program("node")) GTEST_SKIP() << "node is not installed";
  GoRepo unit("tests/fixtures/string-similarity");
  if (unit.cargo.skip) GTEST_SKIP() << *unit.cargo.skip;
  write_file(unit.repo / "src/app.js", kSimilarityApp);
  write_file(unit.repo / "test_app.js", kSimilarityAppTests);
  BinaryOptions in_repo;
  in_repo.cwd = unit.repo;
  // Taken before anything is bridged, as the reference for the comparison at the end. The app
  // makes its texts from a fixed seed, so two runs with the same results print the same lines.
  const BinaryRun before = run_program("/usr/bin/env", {"node", "src/app.js"}, in_repo);
  ASSERT_EQ(before.exit_code, 0) << before.err;
  const BinaryRun tests_before = run_program("/usr/bin/env", {"node", "test_app.js"}, in_repo);
  ASSERT_EQ(tests_before.exit_code, 0) << tests_before.err;
  // The test script looks for `.replace(` in the function's own source text. Seeing `js` here
  // shows that it recognises the original, which gives the `rust` expected at the end its meaning.
  ASSERT_EQ(tests_before.out, "js\n");
  const std::string original = read_file(unit.repo / "src/index.js");
  // Set up after the two reference runs and before the only `go` of this test, so the log covers
  // that run from bridging to switching on.
  const fs::path cargo_log = unit.log_commands({"cargo"});

  const BinaryRun run =
      unit.go({"--function", "compareTwoStrings", "--json", "--rounds", "1", "--agent",
               unit.agent("similarity.rs", kSimilarityPort), "--", "node", "src/app.js"});
  ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
  const json::Value outcome = json::parse(run.out);
  EXPECT_EQ(text_at(outcome, "stage"), "on") << run.out;
  EXPECT_TRUE(has_step(outcome, "bridged compareTwoStrings (napi-rs) at ")) << run.out;
  // Every distinct pair the app compares is a case: 16 texts make 120 pairs.
  EXPECT_TRUE(has_step(outcome, "captured 120 real calls from the workload")) << run.out;
  const json::Object& recording = outcome.as_object().at("recording").as_object();
  // Compared exactly, so a repeat counted as a new case would show: the app goes over the same
  // pairs in each of its three default rounds.
  EXPECT_EQ(recording.at("captured").as_u64(), 120u) << run.out;
  EXPECT_EQ(outcome.as_object().at("matched"), outcome.as_object().at("cases"));
  // The total comes from the recording and may be larger than the captured 120, so the two places
  // that state it are compared with each other rather than with a fixed number.
  EXPECT_EQ(outcome.as_object().at("cases").as_u64(), recording.at("cases").as_u64());
  EXPECT_TRUE(has_step(outcome, "gate passed")) << run.out;
  // The gate checks the release build the diff ran against; it does not build it again.
  const std::string cargo_commands = read_file(cargo_log);
  const std::vector<std::string_view> commands = split_on(cargo_commands, '\n');
  // The log keeps a command's first two arguments, so a release build reads `cargo build
  // --release`. The space that ends the prefix keeps out other subcommands whose names merely
  // begin with `build`. A second match would mean that the gate or a later step had built again.
  EXPECT_EQ(
      std::count_if(commands.begin(), commands.end(),
                    [](std::string_view command) { return command.starts_with("cargo build "); }),
      1)
      << cargo_commands;
  EXPECT_TRUE(outcome.as_object().at("failed_checks").as_array().empty());
  // The counterpart of the slower unit above: with all cases matched and the gate passed, a
  // speedup over 1 is what separates `on` from `slower`.
  EXPECT_GT(outcome.as_object().at("speedup").as_f64(), 1.0) << run.out;
  EXPECT_TRUE(has_step(outcome, "switched on: compareTwoStrings runs in Rust now (")) << run.out;
  EXPECT_NE(read_file(unit.repo / "src/index.js"), original);
  EXPECT_NE(read_file(unit.repo / "rust/audit.jsonl").find("\"command\":\"go\",\"change\":\"on\""),
            std::string::npos);

  // Uses the same options as the first run, with neither the cargo settings nor the logging PATH,
  // so the app has to find the switched-on port in the way it would for its users.
  const BinaryRun after = run_program("/usr/bin/env", {"node", "src/app.js"}, in_repo);
  EXPECT_EQ(after.exit_code, 0) << after.err;
  // The app prints a sum to ten decimals and a rating in full, so even a small numeric difference
  // between the two implementations is likely to show here.
  EXPECT_EQ(after.out, before.out);
  const BinaryRun tests = run_program("/usr/bin/env", {"node", "test_app.js"}, in_repo);
  EXPECT_EQ(tests.exit_code, 0) << tests.out << tests.err;
  // The source text of a native function does not contain `.replace(`, so the script prints `rust`
  // only when the exported function is no longer the JavaScript one.
  EXPECT_EQ(tests.out, "rust\n");
}

}  // namespace
}  // namespace zelvane::testing
