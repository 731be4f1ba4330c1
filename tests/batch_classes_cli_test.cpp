// Batch classes through the binary: a unit bridged with `--batch`, its port written, the crate
// built with cargo and its batch class called from the original's language over many items.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/cargo_shim.h"
#include "support/file_tree.h"
#include "support/golden.h"
#include "support/run_binary.h"

namespace zelvane::testing {
namespace {

namespace fs = std::filesystem;

// An ASCII-only port of python-slugify's `slugify` that fails on NUL and panics on "panic", so
// that a failing item and a panicking item can be told apart from the rest of a batch.
constexpr std::string_view kSlugifyPort = R"(//! Port of `slugify/slugify.py`, ASCII text only.

#![forbid(unsafe_code)]

/// Port of `slugify` (`slugify/slugify.py`).
pub fn slugify(text: String, max_length: i64, separator: String) -> Result<String, String> {
    if text.contains('\u{0}') {
        return Err("ValueError: NUL in text".to_string());
    }
    if text == "panic" {
        panic!("asked to");
    }
    let mut words: Vec<String> = Vec::new();
    let mut word = String::new();
    for c in text.chars() {
        if c.is_ascii_alphanumeric() {
            word.push(c.to_ascii_lowercase());
        } else if !word.is_empty() {
            words.push(std::mem::take(&mut word));
        }
    }
    if !word.is_empty() {
        words.push(word);
    }
    let mut out = words.join(&separator);
    if max_length > 0 {
        out.truncate(usize::try_from(max_length).unwrap_or(usize::MAX));
    }
    Ok(out)
}

/// How often `error` occurs in `text`, weighed: no function of the original, its parameters
/// named like the interpreter token, the threshold and the error helper of the glue.
pub fn weigh(text: String, py: f64, min: i64, error: String) -> Result<f64, String> {
    if error.is_empty() {
        return Err("ValueError: nothing to count".to_string());
    }
    Ok(text.matches(error.as_str()).count() as f64 * py + min as f64)
}
)";

// The raw string keeps `\0` as two characters, so no NUL byte ends the argument of `python3 -c`
// early; Python turns it into NUL later. Ranking by "l" counts 3 in each text ("Hello" 2, "World"
// 1), so with py=0.5 and min=0 each weighs 1.5. That equals the threshold and still passes, so the
// first three indices are 0, 1 and 2. The threshold is called `min2` here because the port already
// has a parameter `min`.
constexpr std::string_view kSlugifyCaller = R"(import batchslug_rs as m
items = [f"Hello, World {i}! Ca va" for i in range(100000)]
batch = m.SlugifyBatch(items)
assert batch.run(0, "-") == [m.slugify(t, separator="-") for t in items]
assert batch.run(7, "_") == [m.slugify(t, 7, "_") for t in items]
print(batch.run(0, "-")[99999])
print(m.SlugifyBatch([]).run(0, "-"))
weighed = m.WeighBatch(items)
assert weighed.run(2.0, 1, "a") == [m.weigh(t, py=2.0, min=1, error="a") for t in items]
print(weighed.rank(py=0.5, min=0, error="l", min2=1.5)[:3], m.WeighBatch(["xox"]).run(1.0, 0, "x"))
try:
    weighed.run(1.0, 0, "")
except ValueError as e:
    print(e)
# The first failing item in order is named, also when it lies past items already converted.
for bad in (["a", "b", "c\0", "d\0"], ["a", "panic", "d"], ["x"] * 2500 + ["c\0"] + ["panic"] * 3000):
    try:
        m.SlugifyBatch(bad).run(0, "-")
    except BaseException as e:
        print(type(e).__name__, e)
# The original's default separator is a name with no Rust value: leaving it out is refused.
try:
    m.slugify("a b")
except TypeError as e:
    print(e)
)";

// python-slugify as published, bridged with a batch over its text, and a second batch whose
// parameters bear the names the glue gives its own values.
TEST(BatchClassesCli, PythonBatchMatchesTheSingleCallsAndNamesTheFailingItem) {
  // The original is read from an installed copy, so a machine without both packages skips the test
  // rather than failing it.
  const fs::path installed = source_path("deps/python-packages");
  if (!fs::is_directory(installed / "slugify") || !fs::is_directory(installed / "text_unidecode"))
    GTEST_SKIP() << "python-slugify is not installed in deps/python-packages: run "
                    "scripts/install-deps";
  // Everything the test writes goes below this folder, so the installed packages stay as they are.
  ScratchDir scratch;
  // Settles how cargo is run before any work is done; a filled `skip` carries the reason why it
  // cannot be, and ends the test as skipped.
  CargoForTests cargo = cargo_for_tests(scratch.path());
  if (cargo.skip) GTEST_SKIP() << *cargo.skip;
  if (!find_program("python3")) GTEST_SKIP() << "python3 is not installed";
  fs::path repo = scratch.path() / "repo";
  fs::create_directories(repo);
  // Both packages go side by side into the repository, so that slugify finds text_unidecode as a
  // sibling. The `__pycache__` folders are dropped so that the bridge sees sources and no stale
  // bytecode.
  for (const char* package : {"slugify", "text_unidecode"}) {
    fs::copy(installed / package, repo / package, fs::copy_options::recursive);
    fs::remove_all(repo / package / "__pycache__");
  }
  // This succeeds although `text` cannot be batched yet. The Node test below asks for a batch over
  // the same kind of stub without `--force` and gets exit code 2 and no crate.
  BinaryRun bridge = run_zelvane({"bridge", repo.string(), "slugify/slugify.py", "--force",
                                  "--name", "batchslug-rs", "--batch", "slugify:text"});
  // An ASSERT, since every later step reads or writes inside the crate this run creates; the
  // checks of single results below use EXPECT so that one mismatch does not hide the others.
  ASSERT_EQ(bridge.exit_code, 0) << bridge.err;
  const fs::path crate = repo / "rust/batchslug-rs";
  // The bridged signature takes any JSON value as text, which no batch carries: the crate says so.
  EXPECT_NE(read_file(crate / "src/lib.rs")
                .find("compile_error!(\"batch items must be strings, numbers or booleans; `text` "
                      "is `serde_json::Value`\");"),
            std::string::npos);

  // The port replaces the stub's JSON parameters with plain types. With `text: String` the batch
  // can be carried, and the refresh below regenerates the glue from these signatures.
  write_file(crate / "src/port.rs", kSlugifyPort);
  // A batch of a function or parameter the port does not have is refused before anything is
  // written, rather than left to the next build as a compile_error!.
  const std::string manifest = read_file(crate / "zelvane.json");
  // The manifest and the glue are kept as text, so that the loop can prove a refused refresh
  // changed neither of them by a single byte.
  const std::string lib = read_file(crate / "src/lib.rs");
  // The first pair spells out its type because it fixes the element type of the braced list; the
  // second pair then converts to it. One case has an unknown function, the other a known function
  // with an unknown parameter, and each message lists the names that would have been accepted.
  for (const auto& [value, message] :
       {std::pair<std::string, std::string>{"nosuch:a",
                                            "error: `--batch nosuch:a`: `nosuch` is not a function "
                                            "of src/port.rs (functions: slugify, weigh)\n"},
        {"weigh:nope",
         "error: `--batch weigh:nope`: `weigh` has no parameter `nope` "
         "(parameters: text, py, min, error)\n"}}) {
    // The crate is left untouched by each refusal, so both cases start from the same state, and so
    // does the accepted refresh after the loop.
    const BinaryRun refused = run_zelvane({"refresh", crate.string(), "--batch", value});
    EXPECT_EQ(refused.exit_code, 2);
    EXPECT_EQ(refused.err, message);
    // Compared inside the loop, so that a write made by the first refusal is not put down to the
    // second.
    EXPECT_EQ(read_file(crate / "zelvane.json"), manifest);
    EXPECT_EQ(read_file(crate / "src/lib.rs"), lib);
  }
  // Adds a second batch to the one named at bridge time. `slugify:text` is not repeated here, yet
  // the script uses `SlugifyBatch` too, so refresh has to keep the batches the crate already has.
  BinaryRun refresh = run_zelvane({"refresh", crate.string(), "--batch", "weigh:text"});
  ASSERT_EQ(refresh.exit_code, 0) << refresh.err;
  // This build also shows that the `compile_error!` found earlier is gone from the refreshed glue,
  // since the crate could not compile with it.
  CargoBuild build = cargo_build(cargo, crate);
  ASSERT_EQ(build.exit_code, 0) << build.err;
  // Python imports the library as the `_native` module of the generated package, so it has to be
  // copied in after the build and before the script runs.
  fs::copy_file(build.target / "release/libbatchslug_rs.so",
                crate / "python/batchslug_rs/_native.so");

  BinaryOptions options;
  // With `-c`, Python searches the working directory first, which is how `import batchslug_rs`
  // finds the package without installing it.
  options.cwd = crate / "python";
  // Keeps the backtraces of the deliberate panics out of stderr, which is printed when the output
  // differs.
  options.env["RUST_BACKTRACE"] = "0";
  BinaryRun run =
      run_program("/usr/bin/env", {"python3", "-c", std::string(kSlugifyCaller)}, options);
  // The port's "ValueError: " prefix picks the exception class and is cut from the message, while
  // the item's index is put in front. An empty `error` fails for every item, so item 0 is named.
  // In the last list, item 2500 fails and 3000 panicking items follow it, yet the ordinary failure
  // is the one reported. A panic arrives as a ValueError too, marked "Rust panic".
  EXPECT_EQ(run.out,
            "hello-world-99999-ca-va\n"
            "[]\n"
            "[0, 1, 2] [2.0]\n"
            "item 0: nothing to count\n"
            "ValueError item 2: NUL in text\n"
            "ValueError Rust panic: item 1: asked to\n"
            "ValueError item 2500: NUL in text\n"
            "`separator` must be given: its default `DEFAULT_SEPARATOR` in the original has no "
            "Rust value\n")
      << run.err;
}

// semver's identifier comparison, ported over strings and given a batch by `refresh`.
constexpr std::string_view kIdentifiersPort = R"(//! The Rust port of `internal/identifiers.js`.

/// Port of `compareIdentifiers` (`internal/identifiers.js:2`); `run` is named like the glue's
/// helper.
pub fn compare_identifiers(a: String, run: String) -> f64 {
    let numeric = |s: &str| !s.is_empty() && s.bytes().all(|c| c.is_ascii_digit());
    let (a, b) = (a.as_str(), run.as_str());
    let (anum, bnum) = (numeric(a), numeric(b));
    if anum && bnum {
        let (x, y): (f64, f64) = (a.parse().unwrap_or(f64::NAN), b.parse().unwrap_or(f64::NAN));
        return if x == y { 0.0 } else if x < y { -1.0 } else { 1.0 };
    }
    if a == b {
        0.0
    } else if anum {
        -1.0
    } else if bnum {
        1.0
    } else if a.encode_utf16().lt(b.encode_utf16()) {
        -1.0
    } else {
        1.0
    }
}

/// Port of `rcompareIdentifiers` (`internal/identifiers.js:18`).
pub fn rcompare_identifiers(a: &str, b: &str) -> f64 {
    compare_identifiers(b.to_string(), a.to_string())
}
)";

// Items mix ASCII, accented and astral strings so that the joined text's UTF-16 offsets matter.
constexpr std::string_view kIdentifiersCaller = R"(const m = require('./index.cjs')
const items = []
for (let i = 0; i < 100000; i++) items.push(i % 3 === 0 ? String(i) : `beta${i % 1000}é😀`)
const batch = new m.CompareIdentifiersBatch(items)
const got = Array.from(batch.run('beta500'))
const want = items.map((a) => m.compareIdentifiers(a, 'beta500'))
console.log(JSON.stringify(got) === JSON.stringify(want), got.length)
console.log(Array.from(new m.CompareIdentifiersBatch(['1', 'b', '10', 'a', '7']).rank('5', 0)))
for (const bad of ['abc', ['a', 1]]) {
  try { new m.CompareIdentifiersBatch(bad) } catch (e) { console.log(e.constructor.name, e.message) }
}
console.log(Array.from(new m.CompareIdentifiersBatch([]).run('x')).length)
console.log(m.rcompareIdentifiers('1', '2'), m.rcompareIdentifiers('b', 'a'))
)";

// A custom index that sorts numeric identifiers once, and a wrong one that compares every
// identifier as text; both serve the batch in place of the port's single calls.
constexpr std::string_view kCustomIndex = R"(
/// The items with their numeric form worked out once.
pub struct CompareIdentifiersIndex {
    items: Vec<(String, Option<f64>)>,
}

impl CompareIdentifiersIndex {
    pub fn new(items: Vec<String>) -> Self {
        let numeric = |s: &str| !s.is_empty() && s.bytes().all(|c| c.is_ascii_digit());
        let items = items
            .into_iter()
            .map(|s| {
                let n = if numeric(&s) { s.parse().ok() } else { None };
                (s, n)
            })
            .collect();
        Self { items }
    }

    pub fn run(&self, b: String) -> Result<Vec<f64>, String> {
        Ok(self.items.iter().map(|(a, _)| compare_identifiers(a.clone(), b.clone())).collect())
    }
}
)";

// Differs from the port in just one recorded case. For "10" and "9" the text order gives -1
// because '1' sorts before '9', while the port compares 10 with 9 and gives 1. For "7" and "alpha"
// both give -1, as digits sort before letters in text and numbers before words in the port. That
// makes 5 of 6 cases match.
constexpr std::string_view kTextOnlyIndex = R"(
/// The items as text only: "10" sorts before "9" here, unlike in the original.
pub struct CompareIdentifiersIndex {
    items: Vec<String>,
}

impl CompareIdentifiersIndex {
    pub fn new(items: Vec<String>) -> Self {
        Self { items }
    }

    pub fn run(&self, b: String) -> Result<Vec<f64>, String> {
        Ok(self.items.iter().map(|a| match a.cmp(&b) {
            std::cmp::Ordering::Less => -1.0,
            std::cmp::Ordering::Equal => 0.0,
            std::cmp::Ordering::Greater => 1.0,
        }).collect())
    }
}
)";

// Six lines call `compareIdentifiers`, and one calls `rcompareIdentifiers`, which has no batch and
// so is not counted by the index check. The six second arguments all differ, so no two cases share
// a run of the index: the check reports 6 cases in 6 groups.
constexpr std::string_view kIdentifierInputs =
    R"({"fn": "compareIdentifiers", "args": ["1", "2"]}
{"fn": "compareIdentifiers", "args": ["10", "9"]}
{"fn": "compareIdentifiers", "args": ["a", "b"]}
{"fn": "compareIdentifiers", "args": ["b", "a"]}
{"fn": "compareIdentifiers", "args": ["7", "alpha"]}
{"fn": "compareIdentifiers", "args": ["beta", "beta"]}
{"fn": "rcompareIdentifiers", "args": ["1", "2"]}
)";

// Runs one crate through refused and accepted batches, calls from Node, and then two hand-written
// indexes in turn. The recorded cases stay the same for both indexes, so a change in the verdict
// comes from the index alone.
TEST(BatchClassesCli, NapiBatchMatchesTheSingleCallsAndRanksInItemOrder) {
  ScratchDir scratch;
  CargoForTests cargo = cargo_for_tests(scratch.path());
  if (cargo.skip) GTEST_SKIP() << *cargo.skip;
  if (!find_program("node")) GTEST_SKIP() << "node is not installed";
  // A copy of the sample package, because the bridge writes its `rust` folder into the repository
  // it is given.
  const fs::path repo = scratch.path() / "semver";
  fs::copy(source_path("deps/npm-samples/node_modules/semver"), repo, fs::copy_options::recursive);
  // The bridged stubs take JSON values, which no batch carries: the bridge refuses and writes
  // nothing.
  BinaryRun refused = run_zelvane({"bridge", repo.string(), "internal/identifiers.js", "--name",
                                   "batchsemver-rs", "--batch", "compareIdentifiers:a"});
  // Exit code 2 marks a refused request, here as for the unknown names below.
  EXPECT_EQ(refused.exit_code, 2);
  EXPECT_NE(refused.err.find("batch items must be strings, numbers or booleans; `a` is "
                             "`serde_json::Value`"),
            std::string::npos)
      << refused.err;
  // The next bridge uses the same crate name, so a half-written crate left by the refusal would
  // get in its way.
  EXPECT_FALSE(fs::exists(repo / "rust"));

  // Bridged without a batch this time: the stub's JSON parameters rule one out until the port
  // gives `a` a string type.
  BinaryRun bridge =
      run_zelvane({"bridge", repo.string(), "internal/identifiers.js", "--name", "batchsemver-rs"});
  ASSERT_EQ(bridge.exit_code, 0) << bridge.err;
  const fs::path crate = repo / "rust/batchsemver-rs";
  // Here `a` becomes a `String`, so the very batch refused a moment ago is accepted by the refresh
  // that follows.
  write_file(crate / "src/port.rs", kIdentifiersPort);
  BinaryRun refresh = run_zelvane({"refresh", crate.string(), "--batch", "compareIdentifiers:a"});
  ASSERT_EQ(refresh.exit_code, 0) << refresh.err;
  // A second, unknown batch is refused and leaves the manifest and the glue as they were.
  const std::string manifest = read_file(crate / "zelvane.json");
  // Taken after the successful refresh, so the comparison below is against glue that already holds
  // the first batch.
  const std::string lib = read_file(crate / "src/lib.rs");
  BinaryRun unknown = run_zelvane({"refresh", crate.string(), "--batch", "nope:x"});
  EXPECT_EQ(unknown.exit_code, 2);
  // The functions are listed under their JavaScript names, though the port spells them
  // `compare_identifiers` and `rcompare_identifiers`.
  EXPECT_NE(unknown.err.find("`nope` is not a function of src/port.rs (functions: "
                             "compareIdentifiers, rcompareIdentifiers)"),
            std::string::npos)
      << unknown.err;
  // A refusal must not drop the batch already recorded either; the comparison with the saved text
  // covers that as well.
  EXPECT_EQ(read_file(crate / "zelvane.json"), manifest);
  EXPECT_EQ(read_file(crate / "src/lib.rs"), lib);

  // The batch classes call the port's single functions whether or not the port has an index,
  // so one build, with the custom index already in place, serves the calls from Node and the
  // first replay below.
  write_file(crate / "src/port.rs", std::string(kIdentifiersPort) + std::string(kCustomIndex));
  // Builds with the tool's own `build` command, which gets the cargo settings of the test
  // environment through `cargo.options`. The Node script depends on what it leaves in the crate
  // folder.
  BinaryRun built = run_zelvane({"build", crate.string()}, cargo.options);
  ASSERT_EQ(built.exit_code, 0) << built.out << built.err;

  BinaryOptions options;
  // `node -e` resolves `require('./index.cjs')` against the working directory, so the script has
  // to start in the crate.
  options.cwd = crate;
  BinaryRun run =
      run_program("/usr/bin/env", {"node", "-e", std::string(kIdentifiersCaller)}, options);
  // Ranking against '5' with threshold 0 gives -1 for '1', which is left out, and 1 for 'b', '10',
  // 'a' and '7', so indices 1 to 4 come back in item order and not by score. A bare string and an
  // array with a number in it are refused with the same message. The last line is
  // `compare_identifiers("2", "1")`, 1, and `compare_identifiers("a", "b")`, -1.
  EXPECT_EQ(run.out,
            "true 100000\n"
            "[ 1, 2, 3, 4 ]\n"
            "TypeError CompareIdentifiersBatch: items must be an array of strings\n"
            "TypeError CompareIdentifiersBatch: items must be an array of strings\n"
            "0\n"
            "1 -1\n")
      << run.err;

  // The batch index check: a custom index is run over the recorded cases by a generated cargo
  // test, beside the single calls that `diff` replays.
  write_file(scratch.path() / "in.jsonl", kIdentifierInputs);
  // `--count 0` asks for no cases beyond those in the input file, which keeps the totals below
  // exact: 6 batch cases, whatever a generator might have produced.
  BinaryRun record = run_zelvane({"record", crate.string(), "--count", "0", "--inputs",
                                  (scratch.path() / "in.jsonl").string()},
                                 cargo.options);
  ASSERT_EQ(record.exit_code, 0) << record.out << record.err;
  // Replays the recording against the crate built above. The custom index hands each item to
  // `compare_identifiers`, so it has to agree with the single calls.
  BinaryRun agree = run_zelvane({"diff", crate.string()}, cargo.options);
  EXPECT_EQ(agree.exit_code, 0) << agree.out << agree.err;
  // The number of matching cases is checked too, because exit code 0 alone would also fit a check
  // that ran no batch case.
  EXPECT_NE(agree.out.find("Batch CompareIdentifiersIndex (compareIdentifiers): 6/6 cases match"),
            std::string::npos)
      << agree.out << agree.err;
  // The cargo test generated for the check is removed again, so it does not stay behind among the
  // crate's own tests.
  EXPECT_FALSE(fs::exists(crate / "tests/zelvane_batch.rs"));

  // Replaces the whole port, so that the single functions stay the same and just the index
  // changes. The recording made earlier is kept and replayed against it.
  write_file(crate / "src/port.rs", std::string(kIdentifiersPort) + std::string(kTextOnlyIndex));
  // Rebuilding succeeds because the wrong index has the same type name and signatures; its fault
  // shows up in results, not at compile time.
  BinaryRun rebuilt = run_zelvane({"build", crate.string()}, cargo.options);
  ASSERT_EQ(rebuilt.exit_code, 0) << rebuilt.out << rebuilt.err;
  // The same replay as before, now as JSON, to check the counts a program would read.
  BinaryRun differ = run_zelvane({"diff", crate.string(), "--json"}, cargo.options);
  EXPECT_NE(differ.exit_code, 0) << differ.out << differ.err;
  // The text is matched with its line breaks and indentation, so a change in the layout or key
  // order of the JSON report fails here as well as a change in the counts.
  EXPECT_NE(differ.out.find(R"("index": "CompareIdentifiersIndex",
      "groups": 6,
      "cases": 6,
      "passed": 5,
      "failed": 1,)"),
            std::string::npos)
      << differ.out;
  // The gate runs several checks and goes on reporting after one has failed: the output holds both
  // a passing clippy line and the failing batch line, while the exit code is not 0.
  BinaryRun gate = run_zelvane({"gate", crate.string()}, cargo.options);
  EXPECT_NE(gate.exit_code, 0);
  // The glue of the borrowed parameters and of the number results passes clippy.
  EXPECT_NE(gate.out.find("pass  clippy"), std::string::npos) << gate.out;
  // In the failing call the item stands before the bar and the other argument after it. The
  // expected 1 is the recorded result, and -1.0 is what the index returned.
  EXPECT_NE(gate.out.find("FAIL  batch       Batch CompareIdentifiersIndex (compareIdentifiers): "
                          "5/6 cases match across 6 groups (1 failed); first: "
                          "CompareIdentifiersIndex(\"10\" | \"9\"): expected 1, got -1.0\n"),
            std::string::npos)
      << gate.out << gate.err;
  // The generated test has to be removed after a failed check too, not just after a passing one.
  EXPECT_FALSE(fs::exists(crate / "tests/zelvane_batch.rs"));
}

// The edit distance of the Go fixture, ported over strings.
constexpr std::string_view kDistancePort = R"(//! Port of `levenshtein.go`.

/// Port of `Distance`.
pub fn distance(str1: String, str2: String) -> i64 {
    let a: Vec<char> = str1.chars().collect();
    let b: Vec<char> = str2.chars().collect();
    let mut row: Vec<usize> = (0..=b.len()).collect();
    for (i, ca) in a.iter().enumerate() {
        let mut prev = row[0];
        row[0] = i + 1;
        for (j, cb) in b.iter().enumerate() {
            let cur = row[j + 1];
            row[j + 1] = if ca == cb { prev } else { 1 + prev.min(row[j]).min(row[j + 1]) };
            prev = cur;
        }
    }
    i64::try_from(row[b.len()]).unwrap_or(i64::MAX)
}
)";

// Distances count characters, not bytes: "kitten500日本" to "sitting500" takes 3 edits for the word
// and 2 to drop the last two characters, so `got[500]` is 5. Ranking against "abc" from 2 up
// compares 1, 0, 3 and 3, which leaves indices 2 and 3. A nil slice is a valid empty batch. The
// second `Close` must do nothing, and the deferred `recover` is set up before the last `Run` so
// that it can print that call's panic.
constexpr std::string_view kDistanceCaller = R"(package main

import (
	"fmt"

	lev "zelvane.local/batchlev_go"
)

func main() {
	items := make([]string, 100000)
	for i := range items {
		items[i] = fmt.Sprintf("kitten%d日本", i%1000)
	}
	b := lev.NewDistanceBatch(items)
	got := b.Run("sitting500")
	same := len(got) == len(items)
	for i, s := range items {
		same = same && got[i] == lev.Distance(s, "sitting500")
	}
	fmt.Println(same, len(got), got[500])
	fmt.Println(lev.NewDistanceBatch([]string{"ab", "abc", "", "x"}).Rank("abc", 2))
	fmt.Println(len(lev.NewDistanceBatch(nil).Run("x")))
	b.Close()
	b.Close()
	defer func() { fmt.Println(recover()) }()
	b.Run("x")
}
)";

// The Go fixture bridged with a batch: the wrapper package gains a type that Go code builds once
// and runs over 100,000 items, with the results of the single calls.
TEST(BatchClassesCli, GoBatchMatchesTheSingleCallsAndRefusesUseAfterClose) {
  ScratchDir scratch;
  CargoForTests cargo = cargo_for_tests(scratch.path());
  if (cargo.skip) GTEST_SKIP() << *cargo.skip;
  if (!find_program("go") || !find_program("gofmt")) GTEST_SKIP() << "go is not installed";
  const fs::path repo = scratch.path() / "levenshtein";
  // The bridge and the build add files to the repository, so they work on a copy of the fixture.
  fs::copy(source_path("tests/fixtures/go-levenshtein"), repo, fs::copy_options::recursive);
  // The batch is accepted at bridge time, before a port exists, unlike the batches over the JSON
  // stubs of the JavaScript sample.
  BinaryRun bridge = run_zelvane({"bridge", repo.string(), "levenshtein.go", "--name",
                                  "batchlev-go", "--batch", "Distance:str1"});
  ASSERT_EQ(bridge.exit_code, 0) << bridge.err;
  const fs::path crate = repo / "rust/batchlev-go";
  write_file(crate / "src/port.rs", kDistancePort);
  // No batch is named here: this refresh brings the glue into line with the new port and keeps the
  // batch from the bridge, which the Go program then uses.
  BinaryRun refresh = run_zelvane({"refresh", crate.string()});
  ASSERT_EQ(refresh.exit_code, 0) << refresh.err;
  CargoBuild build = cargo_build(cargo, crate);
  ASSERT_EQ(build.exit_code, 0) << build.err;
  // The wrapper links the library from the crate's own target folder.
  fs::create_directories(crate / "target/release");
  // Already there when the crate built in its own target folder (its name was held elsewhere).
  if (const fs::path built = build.target / "release/libbatchlev_go.so";
      built != crate / "target/release/libbatchlev_go.so")
    fs::copy_file(built, crate / "target/release/libbatchlev_go.so");

  // With the proxy off, the go command cannot download modules, so the wrapper and the program
  // have to build from local files. `-mod=mod` lets it update go.mod where needed.
  BinaryOptions go;
  go.env["GOPROXY"] = "off";
  go.env["GOFLAGS"] = "-mod=mod";
  // `gofmt -l` prints the names of files whose layout it would change, and listing them is not an
  // error for it. The check is therefore on empty output rather than on the exit code.
  BinaryRun gofmt = run_program(find_program("gofmt")->string(), {"-l", (crate / "go").string()});
  EXPECT_EQ(gofmt.out, "") << gofmt.err;
  // The same options serve twice: vet needs the wrapper's folder as working directory, and the
  // program run later needs its own.
  go.cwd = crate / "go";
  BinaryRun vet = run_program(find_program("go")->string(), {"vet", "."}, go);
  EXPECT_EQ(vet.exit_code, 0) << vet.out << vet.err;
  const fs::path app = scratch.path() / "app";
  // The program is a module of its own, as a user's would be. The `replace` line points the
  // wrapper's module path at the generated folder, since version v0.0.0 of it exists nowhere else.
  write_file(app / "go.mod", fmt::format("module example.com/app\n\ngo 1.21\n\n"
                                         "require zelvane.local/batchlev_go v0.0.0\n\n"
                                         "replace zelvane.local/batchlev_go => {}\n",
                                         (crate / "go").string()));
  write_file(app / "main.go", kDistanceCaller);
  go.cwd = app;
  BinaryRun run = run_program(find_program("go")->string(), {"run", "."}, go);
  // The last line is the recovered panic: `Run` returns no error for this function, so using a
  // closed batch has no other way to report itself.
  EXPECT_EQ(run.out,
            "true 100000 5\n"
            "[2 3]\n"
            "0\n"
            "zelvane: DistanceBatch is closed\n")
      << run.err;
}

// A Go function whose parameters bear the names the batch glue uses for its own values on both
// sides of the boundary (the method's locals, the builtin `len`, the handle and buffers of the
// exported Rust functions, the default index's item).
constexpr std::string_view kCollidingGo = R"(package collide

import (
	"errors"
	"strings"
)

// Score weighs the occurrences of item in text.
func Score(text string, n int, out string, err float64, i int, min float64, len int, index int, item string, h string) (float64, error) {
	if err < 0 {
		return 0, errors.New("negative weight")
	}
	score := float64(strings.Count(text, item)+n*i+index+len)*err + min
	if strings.HasPrefix(text, h) {
		score += float64(strings.Count(out, "o"))
	}
	return score, nil
}
)";

// Keeps the sum of the Go function term by term, so a mixed-up argument changes the result. The
// `allow` is needed because ten parameters exceed clippy's default limit of seven.
constexpr std::string_view kCollidingPort = R"(//! Port of `collide.go`.

/// Port of `Score`.
#[allow(clippy::too_many_arguments)]
pub fn score(
    text: String,
    n: i64,
    out: String,
    err: f64,
    i: i64,
    min: f64,
    len: i64,
    index: i64,
    item: String,
    h: String,
) -> Result<f64, String> {
    if err < 0.0 {
        return Err("negative weight".to_string());
    }
    let count = i64::try_from(text.matches(item.as_str()).count()).unwrap_or(i64::MAX);
    let mut score = (count + n * i + index + len) as f64 * err + min;
    if text.starts_with(h.as_str()) {
        score += out.matches('o').count() as f64;
    }
    Ok(score)
}
)";

// The numbers differ so that swapped arguments show. For texts[1], "ab1ab1", "ab" occurs 2 times:
// (2 + 2*3 + 5 + 4) * 0.5 + 1.5 = 10, and as the text starts with "ab1", the 2 letters o of "foo"
// make it 12. Texts without that prefix score 10, which just meets the rank's threshold, so all
// 2000 indices come back.
constexpr std::string_view kCollidingCaller = R"(package main

import (
	"fmt"

	c "zelvane.local/collide_go"
)

func main() {
	texts := make([]string, 2000)
	for k := range texts {
		texts[k] = fmt.Sprintf("ab%dab%d", k%7, k%3)
	}
	b := c.NewScoreBatch(texts)
	got, err := b.Run(2, "foo", 0.5, 3, 1.5, 4, 5, "ab", "ab1")
	same := err == nil && len(got) == len(texts)
	for k, t := range texts {
		want, _ := c.Score(t, 2, "foo", 0.5, 3, 1.5, 4, 5, "ab", "ab1")
		same = same && got[k] == want
	}
	top, err := b.Rank(2, "foo", 0.5, 3, 1.5, 4, 5, "ab", "ab1", 10)
	fmt.Println(same, got[1], len(top), err)
	_, err = b.Run(2, "foo", -1, 3, 1.5, 4, 5, "ab", "ab1")
	fmt.Println(err)
}
)";

// Parameters named like the glue's own values keep their meaning on both sides: the package
// passes gofmt and go vet, and the batch gives the single calls' results.
TEST(BatchClassesCli, GoBatchKeepsParametersNamedLikeTheGluesOwnValues) {
  ScratchDir scratch;
  CargoForTests cargo = cargo_for_tests(scratch.path());
  if (cargo.skip) GTEST_SKIP() << *cargo.skip;
  if (!find_program("go") || !find_program("gofmt")) GTEST_SKIP() << "go is not installed";
  // No fixture is needed: a go.mod and one source file are enough for the bridge to treat the
  // folder as a Go module.
  const fs::path repo = scratch.path() / "collide";
  write_file(repo / "go.mod", "module example.com/collide\n\ngo 1.21\n");
  write_file(repo / "collide.go", kCollidingGo);
  // The bridge has to cope with the clashing names already here, from the Go signature alone; the
  // port repeats them, so the refresh meets them again.
  BinaryRun bridge = run_zelvane(
      {"bridge", repo.string(), "collide.go", "--name", "collide-go", "--batch", "Score:text"});
  ASSERT_EQ(bridge.exit_code, 0) << bridge.err;
  const fs::path crate = repo / "rust/collide-go";
  write_file(crate / "src/port.rs", kCollidingPort);
  BinaryRun refresh = run_zelvane({"refresh", crate.string()});
  ASSERT_EQ(refresh.exit_code, 0) << refresh.err;
  CargoBuild build = cargo_build(cargo, crate);
  ASSERT_EQ(build.exit_code, 0) << build.err;
  fs::create_directories(crate / "target/release");
  // Already there when the crate built in its own target folder (its name was held elsewhere).
  if (const fs::path built = build.target / "release/libcollide_go.so";
      built != crate / "target/release/libcollide_go.so")
    fs::copy_file(built, crate / "target/release/libcollide_go.so");

  // The same offline setup as in the previous Go test.
  BinaryOptions go;
  go.env["GOPROXY"] = "off";
  go.env["GOFLAGS"] = "-mod=mod";
  BinaryRun gofmt = run_program(find_program("gofmt")->string(), {"-l", (crate / "go").string()});
  EXPECT_EQ(gofmt.out, "") << gofmt.err;
  go.cwd = crate / "go";
  // Vet type-checks the package, so a parameter that shadows a local or the builtin `len` in a way
  // that breaks the wrapper fails here, before any result is compared.
  BinaryRun vet = run_program(find_program("go")->string(), {"vet", "."}, go);
  EXPECT_EQ(vet.exit_code, 0) << vet.out << vet.err;
  const fs::path app = scratch.path() / "app";
  write_file(app / "go.mod", fmt::format("module example.com/app\n\ngo 1.21\n\n"
                                         "require zelvane.local/collide_go v0.0.0\n\n"
                                         "replace zelvane.local/collide_go => {}\n",
                                         (crate / "go").string()));
  write_file(app / "main.go", kCollidingCaller);
  go.cwd = app;
  BinaryRun run = run_program(find_program("go")->string(), {"run", "."}, go);
  // `<nil>` is the error of the successful `Rank`. With a weight of -1 every text fails, so the
  // batch reports the first one, and `Run` returns it as an error value instead of panicking as it
  // does for a closed batch.
  EXPECT_EQ(run.out,
            "true 12 2000 <nil>\n"
            "item 0: negative weight\n")
      << run.err;
}

// A small Java class with a string and an integer function, as the Java bridge tests use it.
// `clamp`'s bounds are named like the batch class's field `count` and its threshold `min`.
constexpr std::string_view kSlugClass = R"(package com.acme.text;

public final class Slug {
    private Slug() {}

    public static String make(String title) {
        return title.trim().toLowerCase().replaceAll("[^a-z0-9]+", "-");
    }

    public static int clamp(int x, int min, int count) {
        if (min > count) {
            throw new IllegalArgumentException("empty range " + min + ".." + count);
        }
        return Math.max(min, Math.min(count, x));
    }
}
)";

// `dash` makes a run of other characters give one '-', as the `+` in the Java pattern does: in
// "hello, world" the comma writes it and the space adds none. Since 'Ç' is lowercased to a letter
// outside a-z, it joins the run too, and "99999 Ça va" ends as "99999-a-va". The text before the
// colon in the error of `clamp` names the Java exception to throw.
constexpr std::string_view kSlugPort =
    R"(//! The Rust port of `src/main/java/com/acme/text/Slug.java`.

/// Port of `make`.
pub fn make(title: String) -> Result<String, String> {
    let mut out = String::new();
    let mut dash = false;
    for c in title.trim().to_lowercase().chars() {
        if c.is_ascii_lowercase() || c.is_ascii_digit() {
            out.push(c);
            dash = false;
        } else if !dash {
            out.push('-');
            dash = true;
        }
    }
    Ok(out)
}

/// Port of `clamp`.
pub fn clamp(x: i64, min: i64, count: i64) -> Result<i64, String> {
    if min > count {
        return Err(format!("IllegalArgumentException: empty range {min}..{count}"));
    }
    Ok(x.min(count).max(min))
}
)";

// Compares each batch with the single calls of the crate's drop-in class over 100,000 items.
constexpr std::string_view kSlugCaller = R"(import com.acme.text.ClampBatch;
import com.acme.text.MakeBatch;
import com.acme.text.Slug;
import java.util.Arrays;

public class Main {
    public static void main(String[] args) {
        String[] titles = new String[100000];
        int[] xs = new int[100000];
        for (int i = 0; i < titles.length; i++) {
            titles[i] = " Hello, World " + i + " Ça va ";
            xs[i] = i - 50000;
        }
        try (MakeBatch make = new MakeBatch(titles); ClampBatch clamp = new ClampBatch(xs)) {
            String[] slugs = make.run();
            int[] clamped = clamp.run(-10, 10);
            boolean same = true;
            for (int i = 0; i < titles.length; i++) {
                same &= slugs[i].equals(Slug.make(titles[i])) && clamped[i] == Slug.clamp(xs[i], -10, 10);
            }
            System.out.println(same + " " + slugs.length + " " + slugs[99999] + " " + clamped[0]);
            System.out.println(Arrays.toString(new ClampBatch(new int[] {3, 9, -2, 7}).rank(0, 8, 5)));
            try {
                clamp.run(5, 1);
            } catch (IllegalArgumentException e) {
                System.out.println("IllegalArgumentException " + e.getMessage());
            }
            make.close();
            try {
                make.run();
            } catch (IllegalStateException e) {
                System.out.println(e.getMessage());
            }
        }
        System.out.println(new MakeBatch(java.util.List.of()).run().length);
    }
}
)";

// Covers a text batch and an integer batch of one class, both named at bridge time by repeating
// `--batch`, with the generated Java compiled and run on a real JVM.
TEST(BatchClassesCli, JavaBatchMatchesTheSingleCallsAndRefusesUseAfterClose) {
  ScratchDir scratch;
  CargoForTests cargo = cargo_for_tests(scratch.path());
  if (cargo.skip) GTEST_SKIP() << *cargo.skip;
  if (!find_program("javac") || !find_program("java")) GTEST_SKIP() << "no JDK is installed";
  const fs::path repo = scratch.path() / "repo";
  write_file(repo / "src/main/java/com/acme/text/Slug.java", kSlugClass);
  // The source is given by its path below the repository, and the generated classes land in the
  // same package, com.acme.text, which the program imports from.
  BinaryRun bridge =
      run_zelvane({"bridge", repo.string(), "src/main/java/com/acme/text/Slug.java", "--name",
                   "batchslug-java", "--batch", "make:title", "--batch", "clamp:x"});
  ASSERT_EQ(bridge.exit_code, 0) << bridge.err;
  const fs::path crate = repo / "rust/batchslug-java";
  write_file(crate / "src/port.rs", kSlugPort);
  BinaryRun refresh = run_zelvane({"refresh", crate.string()});
  ASSERT_EQ(refresh.exit_code, 0) << refresh.err;
  CargoBuild build = cargo_build(cargo, crate);
  ASSERT_EQ(build.exit_code, 0) << build.err;

  // The generated classes compile without a warning.
  const fs::path classes = scratch.path() / "classes";
  // `-Werror` turns any lint warning into a failed compile, so the exit code is enough to check
  // that there are none.
  std::vector<std::string> javac = {"-Xlint:all", "-Werror", "-d", classes.string()};
  // Takes every generated Java file, so the drop-in `Slug` is compiled along with the batch
  // classes. The original `Slug` is not on the class path, so the comparison runs against the
  // port.
  for (const auto& entry : fs::recursive_directory_iterator(crate / "java"))
    if (entry.path().extension() == ".java") javac.push_back(entry.path().string());
  BinaryRun compiled = run_program(find_program("javac")->string(), javac);
  ASSERT_EQ(compiled.exit_code, 0) << compiled.out << compiled.err;
  write_file(scratch.path() / "Main.java", kSlugCaller);
  // Compiled in a second step without the strict flags, so that the warnings check applies to the
  // generated code and not to the test's own program.
  compiled = run_program(
      find_program("javac")->string(),
      {"-d", classes.string(), "-cp", classes.string(), (scratch.path() / "Main.java").string()});
  ASSERT_EQ(compiled.exit_code, 0) << compiled.out << compiled.err;
  // The system property tells the generated classes where the native library lies, so unlike in
  // the Python and Go tests it need not be copied into the crate.
  BinaryRun run = run_program(
      find_program("java")->string(),
      {"-Dzelvane.lib.batchslug_java=" + (build.target / "release/libbatchslug_java.so").string(),
       "-cp", classes.string(), "Main"});
  // The first item, -50000, is clamped to -10. Clamping 3, 9, -2 and 7 to 0..8 gives 3, 8, 0 and
  // 7, of which indices 1 and 3 reach the threshold 5. `make` is closed by hand inside a
  // try-with-resources block, so it is closed a second time at the end, which must do no harm. The
  // last line shows that a list is accepted as well as an array, even an empty one.
  EXPECT_EQ(run.out,
            "true 100000 hello-world-99999-a-va -10\n"
            "[1, 3]\n"
            "IllegalArgumentException item 0: empty range 5..1\n"
            "MakeBatch is closed\n"
            "0\n")
      << run.err;
}

// A Kotlin file of top-level functions: its batch classes are Java classes in the file's
// package, beside the drop-in class `WordsKt`, which Kotlin callers use as they use Java's.
constexpr std::string_view kWordsKt = R"(package com.acme.notes

fun initials(name: String, sep: String): String =
    name.split(" ").filter { it.isNotEmpty() }.joinToString("") { it.substring(0, 1).toUpperCase() + sep }

fun safeDiv(a: Int, b: Int): Int {
    require(b != 0) { "division by zero" }
    return a / b
}
)";

// Integer division in Rust drops the fraction towards zero as Kotlin's does, so -50000 / 7 is
// -7142 and not -7143. The zero check must come first, since dividing by zero would panic instead
// of giving the message of the original's `require`.
constexpr std::string_view kWordsPort =
    R"(//! The Rust port of `src/main/kotlin/com/acme/notes/Words.kt`.

/// Port of `initials`.
pub fn initials(name: String, sep: String) -> Result<String, String> {
    Ok(name
        .split(' ')
        .filter(|s| !s.is_empty())
        .map(|w| format!("{}{}", w[..1].to_uppercase(), sep))
        .collect())
}

/// Port of `safeDiv`.
pub fn safe_div(a: i64, b: i64) -> Result<i64, String> {
    if b == 0 {
        return Err("IllegalArgumentException: division by zero".into());
    }
    Ok(a / b)
}
)";

// Kotlin calling the batch classes and, for comparison, the drop-in class's single calls.
constexpr std::string_view kWordsCaller = R"(import com.acme.notes.InitialsBatch
import com.acme.notes.SafeDivBatch
import com.acme.notes.WordsKt

fun main() {
    val names = Array(100000) { "ada lovelace $it" }
    val xs = IntArray(100000) { it - 50000 }
    val initials = InitialsBatch(names)
    val div = SafeDivBatch(xs)
    val got = initials.run(".")
    val quotients = div.run(7)
    var same = true
    for (i in names.indices) {
        same = same && got[i] == WordsKt.initials(names[i], ".") && quotients[i] == WordsKt.safeDiv(xs[i], 7)
    }
    println("$same ${got.size} ${got[99999]} ${quotients[0]}")
    println(java.util.Arrays.toString(SafeDivBatch(intArrayOf(3, 9, -2, 7)).rank(1, 5.0)))
    try {
        div.run(0)
    } catch (e: IllegalArgumentException) {
        println("IllegalArgumentException ${e.message}")
    }
    initials.close()
    try {
        initials.run(".")
    } catch (e: IllegalStateException) {
        println(e.message)
    }
    div.close()
}
)";

// The same path as the Java test, with two differences: one batch is named at bridge time and the
// other at refresh, and the caller is Kotlin, compiled against classes made by javac.
TEST(BatchClassesCli, KotlinBatchMatchesTheSingleCallsAndRefusesUseAfterClose) {
  ScratchDir scratch;
  CargoForTests cargo = cargo_for_tests(scratch.path());
  if (cargo.skip) GTEST_SKIP() << *cargo.skip;
  if (!find_program("kotlinc") || !find_program("javac") || !find_program("java"))
    GTEST_SKIP() << "kotlinc or the JDK is not installed";
  const fs::path repo = scratch.path() / "repo";
  write_file(repo / "src/main/kotlin/com/acme/notes/Words.kt", kWordsKt);
  BinaryRun bridge =
      run_zelvane({"bridge", repo.string(), "src/main/kotlin/com/acme/notes/Words.kt", "--name",
                   "batchwords-kt", "--batch", "initials:name"});
  ASSERT_EQ(bridge.exit_code, 0) << bridge.err;
  const fs::path crate = repo / "rust/batchwords-kt";
  // Checked before the refresh, so the class is known to come from the bridge itself.
  EXPECT_TRUE(fs::exists(crate / "java/com/acme/notes/InitialsBatch.java")) << bridge.out;
  write_file(crate / "src/port.rs", kWordsPort);
  // A batch added later goes through refresh, as for every language with batches.
  BinaryRun refresh = run_zelvane({"refresh", crate.string(), "--batch", "safeDiv:a"});
  ASSERT_EQ(refresh.exit_code, 0) << refresh.err;
  CargoBuild build = cargo_build(cargo, crate);
  ASSERT_EQ(build.exit_code, 0) << build.err;

  const fs::path classes = scratch.path() / "classes";
  // The generated sources are Java even for a Kotlin original, so javac compiles them, under the
  // same strict flags as in the Java test.
  std::vector<std::string> javac = {"-Xlint:all", "-Werror", "-d", classes.string()};
  for (const auto& entry : fs::recursive_directory_iterator(crate / "java"))
    if (entry.path().extension() == ".java") javac.push_back(entry.path().string());
  BinaryRun compiled = run_program(find_program("javac")->string(), javac);
  ASSERT_EQ(compiled.exit_code, 0) << compiled.out << compiled.err;
  write_file(scratch.path() / "Main.kt", kWordsCaller);
  const fs::path jar = scratch.path() / "main.jar";
  // Has to come after javac, whose class files the Kotlin program is compiled against.
  // `-include-runtime` packs Kotlin's own library into the jar, so that plain `java` can run it.
  compiled = run_program(find_program("kotlinc")->string(),
                         {(scratch.path() / "Main.kt").string(), "-cp", classes.string(),
                          "-include-runtime", "-d", jar.string()});
  ASSERT_EQ(compiled.exit_code, 0) << compiled.out << compiled.err;
  // Kotlin puts a top-level `main` from Main.kt into a class named `MainKt`. The class path needs
  // both the folder with the generated classes and the jar with the program.
  BinaryRun run = run_program(
      find_program("java")->string(),
      {"-Dzelvane.lib.batchwords_kt=" + (build.target / "release/libbatchwords_kt.so").string(),
       "-cp", classes.string() + ":" + jar.string(), "MainKt"});
  // "ada lovelace 99999" has three words, so the initials are A, L and 9, each followed by the
  // separator. Dividing 3, 9, -2 and 7 by 1 leaves them as they are, and indices 1 and 3 reach
  // 5.0.
  EXPECT_EQ(run.out,
            "true 100000 A.L.9. -7142\n"
            "[1, 3]\n"
            "IllegalArgumentException item 0: division by zero\n"
            "InitialsBatch is closed\n")
      << run.err;
}

// The two results take different routes through the glue: `total` returns a plain number, which
// can be ranked, and `discount` a JSON value, which the script just runs.
constexpr std::string_view kInventoryPort = R"(//! The Rust port of `lib/inventory/`.

#![forbid(unsafe_code)]

/// Port of `total` (`lib/inventory/pricing.rb:11`).
pub fn total(price: f64, ruby: i64) -> Result<f64, String> {
    Ok(price * ruby as f64)
}

/// Port of `discount` (`lib/inventory/pricing.rb:16`).
pub fn discount(amount: f64, guard: f64) -> Result<serde_json::Value, String> {
    Ok(serde_json::json!(amount - amount * guard))
}
)";

// Times 2, the prices 1.0, 5.0 and 2.0 become 2, 10 and 4, so indices 1 and 2 reach the threshold
// 3. `discounts.run` without an argument gives 90.0 and 9.0, which is the original's default of
// 0.1 at work. A string among the prices is refused when the batch is built, before any run.
constexpr std::string_view kInventoryCaller = R"(require_relative "batchinv_rs"
prices = (0...100_000).map { |i| i * 0.5 }
batch = Inventory::Pricing::TotalBatch.new(prices)
got = batch.run(3)
puts got == prices.map { |p| Inventory::Pricing.total(p, 3) }, got.length
p Inventory::Pricing::TotalBatch.new([1.0, 5.0, 2.0]).rank(2, min: 3)
discounts = Inventory::Pricing::DiscountBatch.new([100.0, 10.0])
p discounts.run(0.5), discounts.run
begin
  Inventory::Pricing::TotalBatch.new(["x"])
rescue TypeError => e
  puts e.class
end
)";

// The Ruby gem fixture with two batches: a number result that ranks, and a JSON result whose
// extra argument keeps the original's default. The port names those arguments like the glue's
// interpreter and helper.
TEST(BatchClassesCli, RubyBatchMatchesTheSingleCallsAndKeepsDefaults) {
  ScratchDir scratch;
  CargoForTests cargo = cargo_for_tests(scratch.path());
  if (cargo.skip) GTEST_SKIP() << *cargo.skip;
  if (!find_program("ruby")) GTEST_SKIP() << "ruby is not installed";
  const fs::path repo = scratch.path() / "gem";
  // Copied because the crate is generated inside the gem's own folder.
  fs::copy(source_path("tests/fixtures/ruby-gem"), repo, fs::copy_options::recursive);
  // A whole folder is bridged here instead of a single file; the batches are still named by
  // function and parameter alone.
  BinaryRun bridge =
      run_zelvane({"bridge", repo.string(), "lib/inventory/", "--name", "batchinv-rs", "--batch",
                   "total:price", "--batch", "discount:amount"});
  ASSERT_EQ(bridge.exit_code, 0) << bridge.err;
  const fs::path crate = repo / "rust/batchinv-rs";
  write_file(crate / "src/port.rs", kInventoryPort);
  // Brings the glue into line with the port's parameter names, `ruby` and `guard`, which have to
  // live beside the glue's own values; the build after it shows whether they do.
  BinaryRun refresh = run_zelvane({"refresh", crate.string()});
  ASSERT_EQ(refresh.exit_code, 0) << refresh.err;
  CargoBuild build = cargo_build(cargo, crate);
  ASSERT_EQ(build.exit_code, 0) << build.err;
  // The library is placed beside the generated Ruby file under the name of its native part, which
  // has to be done before the script loads it.
  fs::copy_file(build.target / "release/libbatchinv_rs.so", crate / "ruby/batchinv_rs_native.so");

  BinaryOptions options;
  // Code given with `-e` has no file of its own, so `require_relative` looks from the working
  // directory.
  options.cwd = crate / "ruby";
  BinaryRun run =
      run_program(find_program("ruby")->string(), {"-e", std::string(kInventoryCaller)}, options);
  // `puts` and `p` write each of their arguments on its own line, hence two lines for the
  // comparison and the length, and two for the pair of discount runs.
  EXPECT_EQ(run.out,
            "true\n100000\n"
            "[1, 2]\n"
            "[50.0, 5.0]\n[90.0, 9.0]\n"
            "TypeError\n")
      << run.err;
}

}  // namespace
}  // namespace zelvane::testing
