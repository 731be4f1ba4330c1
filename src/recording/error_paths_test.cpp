/*
 * Runs the two gate rows about failures against a small TypeScript repo and a Rust crate written
 * to a scratch folder. The row tests build a Fixture, write the case file or port sources, run the
 * check and compare its verdict and detail text, mostly word for word. Changing the wording, the
 * order of findings or the line numbering in the checks therefore breaks them. Some tests check
 * again after shrinking the manifest or rewriting a file, so their later assertions rest on the
 * earlier edits.
 */
#include "recording/error_paths.h"

#include <gtest/gtest.h>

#include "support/file_tree.h"
#include "support/run_binary.h"

namespace zelvane::recording {
namespace {

using testing::ScratchDir;
using testing::write_file;

// A TS unit whose `parse` and `load` throw and whose `add` never fails.
struct Fixture {
  // Holds both the repo and the crate, so it must live as long as the checks that read them.
  ScratchDir scratch;
  std::filesystem::path crate;
  model::Manifest manifest;

  Fixture() {
    crate = scratch.path() / "crate";
    write_file(scratch.path() / "repo/src/u.ts",
               "export function parse(s) {\n  throw new Error('bad');\n}\n"
               "export function add(a, b) {\n  return a + b;\n}\n"
               "export function load(p) {\n  if (!p) {\n    throw new Error('no');\n  }\n}\n");
    manifest.root = scratch.path() / "repo";
    manifest.unit = "src/u.ts";
    // These are the 1-based definition lines in the text above; moving a function there means
    // changing its line here.
    manifest.exports = {{.name = "parse", .file = "src/u.ts", .line = 1},
                        {.name = "add", .file = "src/u.ts", .line = 4},
                        {.name = "load", .file = "src/u.ts", .line = 7}};
  }
};

TEST(RecordedFailingFunctions, CountsErrorAndPanicKeysWhateverTheirValue) {
  ScratchDir scratch;
  // Two of the six lines count. A null error counts because the key is present, and `b` is found
  // although the line before it is not JSON. `c` has neither key, and the last two lines give no
  // `fn`.
  write_file(scratch.path() / "cases.jsonl",
             "{\"fn\":\"a\",\"args\":[],\"error\":null}\n"
             "not json\n"
             "{\"fn\":\"b\",\"args\":[],\"panic\":\"boom\"}\n"
             "{\"fn\":\"c\",\"args\":[],\"ok\":1}\n"
             "{\"class\":\"K\",\"error\":\"x\"}\n[1]\n");
  EXPECT_EQ(recorded_failing_functions(scratch.path()), (std::set<std::string>{"a", "b"}));
  EXPECT_TRUE(recorded_failing_functions(scratch.path() / "none").empty());
}

TEST(CheckErrorCases, NamesTheFailingFunctionsWithoutAFailingCase) {
  Fixture f;
  // parse has its failing case, so load alone is named, with the line of its `throw`.
  write_file(f.crate / "cases.jsonl", "{\"fn\":\"parse\",\"args\":[\"\"],\"error\":\"bad\"}\n");
  Check check = check_error_cases(f.crate, f.manifest);
  EXPECT_EQ(check.name, "error cases");
  EXPECT_FALSE(check.passed);
  EXPECT_EQ(check.detail,
            "no recorded case reaches these error paths: add inputs that fail (record --inputs)\n"
            "load fails at src/u.ts:9");
  EXPECT_FALSE(check.fix.has_value());

  // These records carry no `args`; `fn` and `error` are enough for a failing case.
  write_file(f.crate / "cases.jsonl",
             "{\"fn\":\"parse\",\"error\":\"bad\"}\n{\"fn\":\"load\",\"error\":\"no\"}\n");
  check = check_error_cases(f.crate, f.manifest);
  EXPECT_TRUE(check.passed);
  EXPECT_EQ(check.detail,
            "each of the 2 functions that fail in the original has a recorded failing case");

  // Without load one failing function remains, which switches the detail to its singular wording.
  f.manifest.exports.pop_back();
  EXPECT_EQ(check_error_cases(f.crate, f.manifest).detail,
            "the 1 function that fails in the original has a recorded failing case");
  // Now add alone is left. With nothing that fails, the row passes whatever the case file holds.
  f.manifest.exports.erase(f.manifest.exports.begin());
  check = check_error_cases(f.crate, f.manifest);
  EXPECT_TRUE(check.passed);
  EXPECT_EQ(check.detail, "the original fails on purpose nowhere");
}

TEST(CheckErrorPathsInPort, FindsUnwrapsReachedFromFailingFunctions) {
  Fixture f;
  // This parse unwraps too, yet the expected findings hold no row for `src/lib.rs`.
  write_file(f.crate / "src/lib.rs", "pub fn parse() { x.unwrap(); }\n");
  write_file(f.crate / "src/port.rs",
             "pub fn parse(s: &str) -> Result<i64, String> {\n"
             "    let v = helper(s) ;\n"                   // 2
             "    let w = s . unwrap ( );\n"               // 3: offence, spaced
             "    s.unwrap_or(0); s.expect_err(\"x\");\n"  // 4: no offence
             "    let t = \"a.unwrap()\"; // .unwrap()\n"  // 5: string and comment
             "    panic![\"x\"];\n"                        // 6
             "}\n"
             "fn helper(s: &str) -> i64 {\n"
             "    // INFALLIBLE: the text was checked by parse above\n"
             "    // and more words\n"
             "    s.parse().unwrap();\n"  // 11: excused
             "    // INFALLIBLE: ok\n"
             "    s.expect(\"x\");\n"        // 13: bare, offence
             "    fn inner() { todo!{} }\n"  // 14: nested, reached: helper "calls" inner
             "    deep();\n"
             "}\n"
             "fn deep() { s.unwrap(); }\n"                 // 17: reached through helper
             "pub fn add(a: i64) -> i64 { a.unwrap() }\n"  // 18: add never fails
             "#[cfg(test)]\nmod tests {\n    fn parse() { x.unwrap(); }\n}\n"
             "#[test]\nfn t() { parse(); y.unwrap(); }\n");
  const Check check = check_error_paths_in_port(f.crate, f.manifest);
  EXPECT_EQ(check.name, "panics");
  EXPECT_FALSE(check.passed);
  EXPECT_EQ(check.detail,
            "the original returns an error here, so the port must too (return Err), or mark a "
            "state the original also treats as impossible with `// INFALLIBLE: <why>` (1 excused "
            "by `// INFALLIBLE:`; 1 such comments give no reason and excuse nothing)\n"
            "src/port.rs:3 `.unwrap()` in parse\n"
            "src/port.rs:6 `panic!(` in parse\n"
            "src/port.rs:13 `.expect(` in helper (called from parse)\n"
            "src/port.rs:14 `todo!(` in inner (called from parse)\n"
            "src/port.rs:17 `.unwrap()` in deep (called from parse)");
}

TEST(CheckErrorPathsInPort, PassesWhenNothingFailsOrEverythingIsExcused) {
  Fixture f;
  // One comment covers both unwraps on the line after it. The expected count is 2, so sites are
  // counted and not comments.
  write_file(f.crate / "src/port.rs",
             "pub fn load(p: &str) {\n    // INFALLIBLE: checked by the caller\n"
             "    p.unwrap(); p.unwrap();\n}\n");
  Check check = check_error_paths_in_port(f.crate, f.manifest);
  EXPECT_TRUE(check.passed);
  EXPECT_EQ(check.detail,
            "no unwrap, expect or panic where the original returns an error (2 excused by `// "
            "INFALLIBLE:`)");

  // add does not fail in the original, so its unwrap is allowed and no excuse is counted.
  f.manifest.exports = {{.name = "add", .file = "src/u.ts", .line = 4}};
  write_file(f.crate / "src/port.rs", "pub fn add() { x.unwrap(); }\n");
  check = check_error_paths_in_port(f.crate, f.manifest);
  EXPECT_TRUE(check.passed);
  EXPECT_EQ(check.detail, "no unwrap, expect or panic where the original returns an error");
}

TEST(CheckErrorPathsInPort, AttributesASharedFunctionToTheFirstFailingNameAndMergesFiles) {
  Fixture f;
  // parse comes before load in the manifest and in this file, yet the finding names load, which
  // sorts first by name.
  write_file(f.crate / "src/port.rs",
             "pub fn parse() { shared(); }\npub fn load() { shared(); }\n");
  // The callee sits in another file, so the finding appears only if calls are followed from
  // `src/port.rs` into `src/port/`.
  write_file(f.crate / "src/port/more.rs", "fn shared() { x.unwrap(); }\n");
  const Check check = check_error_paths_in_port(f.crate, f.manifest);
  EXPECT_FALSE(check.passed);
  // The leading line feed pins the match to the start of a row.
  EXPECT_NE(check.detail.find("\nsrc/port/more.rs:1 `.unwrap()` in shared (called from load)"),
            std::string::npos)
      << check.detail;
}

}  // namespace
}  // namespace zelvane::recording
