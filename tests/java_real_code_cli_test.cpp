// The loop on Java code no one here wrote: two static methods of commons-text's WordUtils, from
// its published sources, built against the commons-lang3 jar that CLASSPATH names. `record`
// compiles the whole source tree with javac, `diff` passes on a faithful port and fails with
// exit 1 on a planted difference.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/cargo_shim.h"
#include "support/file_tree.h"
#include "support/run_binary.h"

namespace zelvane::testing {
namespace {

namespace fs = std::filesystem;

// Drives one commons-text source file through the whole command sequence: unpack the sources,
// bridge WordUtils into a Rust crate, record what Java answers to the inputs below, then compare
// Rust ports with that recording. The recording is made once and serves both comparisons, so the
// faithful and the planted port are judged against the same Java answers. Each port has to be
// written into the crate and built before its diff. The steps build on files left by the ones
// before, so a failed exit code stops the test at once.
constexpr std::string_view kInputs = R"({"fn": "swapCase", "args": ["The dog has a BONE"]}
{"fn": "swapCase", "args": ["\u00c9lan vital"]}
{"fn": "swapCase", "args": [""]}
{"fn": "abbreviate", "args": ["Now is the time for all good men", 10, -1, "..."]}
{"fn": "abbreviate", "args": ["Now is the time for all good men", 5, 10, "..."]}
{"fn": "abbreviate", "args": ["Now is the time", 9, 7, ""]}
{"fn": "abbreviate", "args": ["", 0, 4, "-"]}
)";

// The range checks come before the empty-text return, so an empty text with a bad range still
// gives an error. For lower 5 and upper 10 the first space at or after unit 5 is at 6, and the
// result is "Now is...". With upper -1 the limit becomes the text's length, and lower 10 cuts at
// the space at 10: "Now is the...". An error puts the exception's name before its message, while
// the recording holds the two in separate fields.
constexpr std::string_view kPort =
    R"(//! The Rust port of `WordUtils.abbreviate` and `WordUtils.swapCase`.

pub fn abbreviate(
    str: String,
    lower: i64,
    upper: i64,
    append_to_end: String,
) -> Result<String, String> {
    if upper < -1 {
        return Err("IllegalArgumentException: upper value cannot be less than -1".into());
    }
    if upper < lower && upper != -1 {
        return Err("IllegalArgumentException: upper value is less than lower value".into());
    }
    if str.is_empty() {
        return Ok(str);
    }
    let units: Vec<u16> = str.encode_utf16().collect();
    let len = units.len() as i64;
    let lower = lower.min(len).max(0) as usize;
    let upper = if upper == -1 || upper > len { len } else { upper } as usize;
    let space = units[lower..].iter().position(|&u| u == u16::from(b' ')).map(|i| i + lower);
    let mut out = match space {
        Some(index) => String::from_utf16_lossy(&units[..index.min(upper)]),
        None => String::from_utf16_lossy(&units[..upper]),
    };
    if space.is_some() || upper != units.len() {
        out.push_str(&append_to_end);
    }
    Ok(out)
}

pub fn swap_case(str: String) -> Result<String, String> {
    let mut out = String::new();
    let mut whitespace = true;
    for c in str.chars() {
        if c.is_uppercase() {
            out.extend(c.to_lowercase());
            whitespace = false;
        } else if c.is_lowercase() {
            out.extend(c.to_uppercase());
            whitespace = false;
        } else {
            whitespace = c.is_whitespace();
            out.push(c);
        }
    }
    let _ = whitespace;
    Ok(out)
}
)";

TEST(JavaRealCodeCli, RecordsAndDiffsWordUtilsOfCommonsText) {
  const fs::path samples = fs::path(ZELVANE_SOURCE_DIR) / "deps/maven-samples";
  const fs::path sources = samples / "commons-text-1.15.0-sources.jar";
  const fs::path lang3 = samples / "commons-lang3-3.22.0.jar";
  // A missing jar or JDK skips the test, since it says nothing about the code under test.
  if (!fs::exists(sources) || !fs::exists(lang3))
    GTEST_SKIP() << "deps/maven-samples lacks the commons jars: run scripts/install-deps";
  if (!find_program("javac") || !find_program("java") || !find_program("jar"))
    GTEST_SKIP() << "no JDK is installed";
  ScratchDir scratch;
  CargoForTests cargo = cargo_for_tests(scratch.path());
  if (cargo.skip) GTEST_SKIP() << *cargo.skip;
  const fs::path repo = scratch.path() / "commons-text";
  fs::create_directories(repo);
  // `jar xf` extracts into its working directory, so it has to run inside the repo.
  BinaryOptions in_repo;
  in_repo.cwd = repo;
  BinaryRun unpack = run_program(find_program("jar")->string(), {"xf", sources.string()}, in_repo);
  ASSERT_EQ(unpack.exit_code, 0) << unpack.err;

  BinaryRun bridge = run_zelvane(
      {"bridge", repo.string(), "org/apache/commons/text/WordUtils.java", "--name", "text-words"});
  ASSERT_EQ(bridge.exit_code, 0) << bridge.err;
  const fs::path crate = repo / "rust/text-words";

  BinaryOptions options = cargo.options;
  // The library sources need commons-lang3 to compile; the variable is added to cargo's own
  // settings, which the later builds and diffs use too.
  options.env["CLASSPATH"] = lang3.string();
  write_file(scratch.path() / "in.jsonl", kInputs);
  // A count of 0 leaves just the seven inputs written above, the total that the diff's 7/7 relies
  // on.
  BinaryRun record = run_zelvane({"record", crate.string(), "--count", "0", "--inputs",
                                  (scratch.path() / "in.jsonl").string()},
                                 options);
  ASSERT_EQ(record.exit_code, 0) << record.err;
  const std::string cases = read_file(crate / "cases.jsonl");
  EXPECT_NE(
      cases.find(
          R"({"fn":"swapCase","args":["The dog has a BONE"],"ok":"tHE DOG HAS A bone","post":true})"),
      std::string::npos)
      << cases;
  // This comes from the input with lower 9 and upper 7: a thrown exception is recorded as a
  // result, and the recording still exits with 0.
  EXPECT_NE(
      cases.find(
          R"("error":"upper value is less than lower value","error_type":"IllegalArgumentException")"),
      std::string::npos)
      << cases;

  write_file(crate / "src/port.rs", kPort);
  BinaryRun build = run_zelvane({"build", crate.string()}, options);
  ASSERT_EQ(build.exit_code, 0) << build.err;
  BinaryRun diff = run_zelvane({"diff", crate.string()}, options);
  EXPECT_EQ(diff.exit_code, 0) << diff.out << diff.err;
  EXPECT_NE(diff.out.find("7/7 cases match"), std::string::npos) << diff.out;

  // A port that upper-cases everything misses the lower-casing of capitals.
  std::string planted(kPort);
  // 29 is the length of the text being replaced. If that text leaves the port, `find` returns npos
  // and `replace` throws.
  planted.replace(planted.find("out.extend(c.to_lowercase());"), 29, "out.push(c);");
  write_file(crate / "src/port.rs", planted);
  build = run_zelvane({"build", crate.string()}, options);
  // The planted port has to compile, so that the exit code 1 below comes from differing answers:
  // "THE DOG HAS A BONE" where Java gave "tHE DOG HAS A bone".
  ASSERT_EQ(build.exit_code, 0) << build.err;
  diff = run_zelvane({"diff", crate.string()}, options);
  EXPECT_EQ(diff.exit_code, 1) << diff.out << diff.err;
  EXPECT_NE((diff.out + diff.err).find("swapCase"), std::string::npos) << diff.out;
}

}  // namespace
}  // namespace zelvane::testing
