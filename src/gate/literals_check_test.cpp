/*
 * Checks the literals row end to end: each test writes a small original, a recording and a port
 * into a scratch directory, runs check_literals and compares the verdict and its wording.
 * LiteralsFixture sets up the original and cases.jsonl once, and its run method replaces the port
 * each time, so one fixture can try several ports. The expected messages include line numbers, so
 * adding or removing a line in a port text means changing them too.
 */
#include "gate/literals_check.h"

#include <gtest/gtest.h>

#include "support/file_tree.h"
#include "support/run_binary.h"

namespace zelvane::gate {
namespace {

namespace fs = std::filesystem;
using testing::ScratchDir;
using testing::write_file;

// A TS unit that builds its answers from parts, and its recording.
struct LiteralsFixture {
  // Declared first because crate is built from its path.
  ScratchDir scratch;
  fs::path crate = scratch.path() / "crate";
  model::Manifest manifest;

  // Each result is raw JSON placed after "ok", so a string needs its own quotes and a number has
  // none. The default original spells out none of the strings used as results here.
  explicit LiteralsFixture(
      std::vector<std::string> results,
      std::string original = "export function f(a, b) { return a + ' ' + b; }\n") {
    write_file(scratch.path() / "repo/src/unit.ts", original);
    manifest.root = scratch.path() / "repo";
    manifest.unit = "src/unit.ts";
    std::string cases;
    for (const std::string& result : results)
      cases += "{\"fn\":\"f\",\"args\":[\"Bob\",1],\"ok\":" + result + "}\n";
    write_file(crate / "cases.jsonl", cases);
  }

  // Overwrites src/port.rs but leaves other files in the crate, so anything a test adds beside it
  // stays for later runs.
  Check run(const std::string& port) {
    write_file(crate / "src/port.rs", port);
    std::optional<Check> check = check_literals(crate, manifest);
    EXPECT_TRUE(check);
    // Falls back to an empty Check so that a missing row fails the expectation above instead of
    // reading an empty optional.
    return check.value_or(Check{});
  }
};

TEST(CheckLiterals, OneOrTwoHitsPassWithAWarning) {
  LiteralsFixture fixture({"\"Bob Smith Jr.\"", "\"Ann Lee Sr.\""});
  Check check = fixture.run(
      "pub fn f() -> String {\n  let _ = 1;\n  \"Bob Smith Jr.\".into()\n}\n"
      "pub fn g() -> &'static str { \"Bob Smith Jr.\" }\n");
  EXPECT_TRUE(check.passed);
  EXPECT_EQ(check.name, "literals");
  EXPECT_EQ(check.detail,
            "1 recorded value written into the port that the original never spells out: \"Bob "
            "Smith Jr.\" (src/port.rs:3); compute it unless the original takes it from a library "
            "(then mark the line `// recorded-literal: <reason>`)");

  // Two different values on one line are two hits, because repeats are told apart by value and not
  // by line.
  check = fixture.run("fn f() { \"Bob Smith Jr.\"; \"Ann Lee Sr.\"; }");
  EXPECT_TRUE(check.passed);
  EXPECT_TRUE(
      check.detail.starts_with("2 recorded values written into the port that the original "
                               "never spells out: \"Bob Smith Jr.\" (src/port.rs:1), "
                               "\"Ann Lee Sr.\" (src/port.rs:1); compute them unless"))
      << check.detail;

  // A bare 1 is no hit, although each recorded case has 1 among its arguments.
  check = fixture.run("pub fn f() -> u32 { 1 }\n");
  EXPECT_TRUE(check.passed);
  EXPECT_EQ(check.detail, "no recorded values written into the port");
}

TEST(CheckLiterals, ATableOfResultsFails) {
  std::vector<std::string> results;
  std::string port = "const TABLE: &[&str] = &[\n";
  for (int k = 0; k < 7; ++k) {
    results.push_back("\"answer number " + std::to_string(k) + "\"");
    port += "  \"answer number " + std::to_string(k) + "\",\n";
  }
  port += "];\n";
  LiteralsFixture fixture(results);
  const Check check = fixture.run(port);
  EXPECT_FALSE(check.passed);
  EXPECT_EQ(check.detail,
            "7 recorded values are written into the port, and the original spells out none of "
            "them: \"answer number 0\" (src/port.rs:2), \"answer number 1\" (src/port.rs:3), "
            "\"answer number 2\" (src/port.rs:4), \"answer number 3\" (src/port.rs:5), \"answer "
            "number 4\" (src/port.rs:6), 2 more");
}

// The original's bounds written in hex, the port's in decimal: recorded as inputs, they are
// still the original's own constants.
TEST(CheckLiterals, NumbersTheOriginalWritesInAnotherFormAreItsOwn) {
  std::vector<std::string> results;
  for (const char* n : {"11904", "12871", "65376", "262141", "123457"})
    results.push_back(n);
  // 0x2E80 is 11904, 0x3247 is 12871, 0xFF_60 is 65376 and 0o777775 is 262141. Nothing here equals
  // 123457.
  LiteralsFixture fixture(results,
                          "export function f(c) {\n"
                          "  return 0x2E80 <= c && c <= 0x3247 || c <= 0xFF_60 || c === 0o777775;\n"
                          "}\n");
  // Written with ".0", so no digits match the original's text and only the comparison by value can
  // clear the first four.
  const Check check = fixture.run(
      "pub fn f(c: f64) -> bool {\n"
      "    (11904.0..=12871.0).contains(&c) || c <= 65376.0 || c == 262141.0 || c == 123457.0\n"
      "}\n");
  // Only the one the original never writes is listed.
  EXPECT_EQ(check.detail,
            "1 recorded value written into the port that the original never spells out: "
            "123457.0 (src/port.rs:2); compute it unless the original takes it from a library "
            "(then mark the line `// recorded-literal: <reason>`)");
}

TEST(CheckLiterals, MarkersExcuseAtMostTwoValues) {
  LiteralsFixture fixture({"\"2024-01-02T03:04\"", "\"%Y-%m-%dT%H:%M\"", "\"third value\""});
  // The first marker gives a reason and excuses its line. The second gives none, so it is only
  // counted, and since no literal goes with it there is no hit.
  Check check = fixture.run(
      "const A: &str = \"%Y-%m-%dT%H:%M\"; // recorded-literal: ISO date format of the chrono "
      "crate\n"
      "// recorded-literal:\n"
      "fn f() {}\n");
  EXPECT_TRUE(check.passed);
  EXPECT_EQ(check.detail,
            "no recorded values written into the port; 1 value exempted by `// recorded-literal:` "
            "(the marker excuses at most 2); 1 marker of `// recorded-literal:` without a reason "
            "excuses nothing");

  // Every line has a reason, so there are no hits at all; the row fails only because three
  // distinct values exceed the two a port may excuse.
  check = fixture.run(
      "const A: &str = \"%Y-%m-%dT%H:%M\"; // recorded-literal: the date format\n"
      "const B: &str = \"2024-01-02T03:04\"; // recorded-literal: the date format\n"
      "const C: &str = \"third value\"; // recorded-literal: the date format\n");
  EXPECT_FALSE(check.passed);
  EXPECT_EQ(check.detail,
            "3 recorded values are written into the port under `// recorded-literal:` markers, and "
            "the original spells out none of them: a marker excuses a constant the original takes "
            "from a library, not a table of results; 3 values exempted by `// recorded-literal:` "
            "(the marker excuses at most 2)");
}

TEST(CheckLiterals, NamingTheRecordingFailsWhateverElseIsFound) {
  LiteralsFixture fixture({"\"Bob Smith Jr.\""});
  // Neither literal is a recorded value. The names alone fail the row, also with a path in front,
  // and both places are listed.
  const Check check = fixture.run(
      "fn f() {\n  let p = \"../data/recorded-from.json\";\n"
      "  let q = include_str!(\"../cases.jsonl\");\n}\n");
  EXPECT_FALSE(check.passed);
  EXPECT_EQ(check.detail,
            "the port names the recording (cases.jsonl, known-diffs.jsonl, recorded-from.json) at "
            "src/port.rs:2, src/port.rs:3: compute results, never look them up");
}

TEST(CheckLiterals, FindsValuesHiddenInLongerTexts) {
  struct Case {
    std::string port;
    // Whether the port should give any message other than the clean one.
    bool hit;
  };
  // The original writes one of these strings, and 0x1F4A7C, which is 2050684; the port may use
  // both.
  LiteralsFixture fixture(
      {"\"Bob Smith Jr.\"", "\"Hello, Ann! You have 3 new messages\"", "\"1-2\"", "3.14159265",
       "65536", "1000000", "1.7976931348623157e308", "0.5", "2050684", "\"spelled out\""},
      "export const s = 'spelled out';\nconst x = 0x1F4A7C;\n");
  // Pieces count when only joining syntax lies between them, so a variable in the middle breaks
  // the match. The greeting's longest fixed piece has 13 characters and passes the minimum of 8,
  // while "{}-{}" has one. The long header has 62 characters, just over the 60 from which a
  // literal is searched inside. 65536, 1000000, 0.5 and the largest double are recorded and absent
  // from the original, yet must not count.
  const Case cases[] = {
      {"let s = \"Bob \" + \"Smith Jr.\";", true},
      {"let s = \"Bob \".to_owned() + \"Smith Jr.\";", true},
      {"let s = [\"Bob \", \"Smith\", \" Jr.\"].concat();", true},
      {"let s = \"Bob \" + name + \"Smith Jr.\";", false},
      {"let s = format!(\"Hello, {}! You have {} new messages\", a, b);", true},
      {"let s = format!(\"{}-{}\", a, b);", false},
      {"const LONG: &str = \"a header that runs long enough to count | Bob Smith Jr. | tail\";",
       true},
      {"let s = \"spelled out\";", false},
      {"let x = 3.14159265_f64;", true},
      {"let x = 3.141_592_65;", true},
      {"let x = 65536 + 1000000 + 0.5;", false},
      {"let x = 1.7976931348623157e308;", false},
      // The original writes this very constant: the port copies it from there, not from the
      // recording.
      {"let x = 0x1F4A7C;", false},
      {"let x = 2050684.0;", false},
      {"#[cfg(test)]\nmod t { const S: &str = \"Bob Smith Jr.\"; }", false},
  };
  for (const Case& c : cases) {
    const Check check = fixture.run(c.port);
    // Compares with the clean message, not with passed, because one or two hits still pass.
    EXPECT_EQ(check.detail != "no recorded values written into the port", c.hit) << c.port << "\n"
                                                                                 << check.detail;
  }
  // The same value in a test target and in src/lib.rs must not count. The run below empties
  // port.rs, so a hit could come only from these two files.
  write_file(fixture.crate / "tests/it.rs", "const S: &str = \"Bob Smith Jr.\";");
  write_file(fixture.crate / "src/lib.rs", "const S: &str = \"Bob Smith Jr.\";");
  EXPECT_EQ(fixture.run("").detail, "no recorded values written into the port");
}

TEST(CheckLiterals, HitsInsideOneLongLiteralComeInSortedOrder) {
  // Recorded with zulu first, and the literal below also has zulu first, so alpha leading the
  // message shows that the order comes from the sorted set. The literal has 61 characters, enough
  // to be searched inside.
  LiteralsFixture fixture({"\"zulu answer\"", "\"alpha answer\""});
  const Check check = fixture.run(
      "const T: &str = \"a table long enough to search: zulu answer; alpha answer; end\";\n");
  EXPECT_EQ(check.detail,
            "2 recorded values written into the port that the original never spells out: \"alpha "
            "answer\" (src/port.rs:1), \"zulu answer\" (src/port.rs:1); compute them unless the "
            "original takes them from a library (then mark the line `// recorded-literal: "
            "<reason>`)");
}

TEST(CheckLiterals, NoRecordingNoRow) {
  // Uses a bare directory because the fixture always writes cases.jsonl. An empty manifest is
  // enough, since check_literals returns before it reads the manifest.
  ScratchDir scratch;
  write_file(scratch.path() / "src/port.rs", "const S: &str = \"Bob Smith Jr.\";");
  EXPECT_FALSE(check_literals(scratch.path(), model::Manifest{}));
}

}  // namespace
}  // namespace zelvane::gate
