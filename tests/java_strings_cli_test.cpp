// Java strings are UTF-16, and a substring can end inside a surrogate pair: such a string is no
// JSON text, so it is recorded as its code units ({"$utf16": [...]}) and the recording goes on.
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

// Follows Java strings cut inside a surrogate pair from the recording to the comparison with a
// Rust port. Each test sets up its own scratch repo, bridges one Java file and records inputs
// given by hand. The first checks how such results are written, the second what happens where that
// form cannot be used, and the third feeds the recording to ports that take their text in
// different ways. The first and third share this path and the inputs below, while the second
// brings its own Java source.
constexpr std::string_view kUnit = "src/main/java/org/apache/commons/lang3/StringUtils.java";

// "a" and U+1F600, which Java holds as the pair D83D DE00.
constexpr std::string_view kInputs =
    "{\"fn\": \"left\", \"args\": [\"a\\ud83d\\ude00\", 2]}\n"
    "{\"fn\": \"right\", \"args\": [\"a\\ud83d\\ude00\", 1]}\n"
    "{\"fn\": \"mid\", \"args\": [\"a\\ud83d\\ude00b\", 2, 2]}\n"
    "{\"fn\": \"left\", \"args\": [\"a\\ud83d\\ude00\", 3]}\n"
    "{\"fn\": \"left\", \"args\": [null, 3]}\n";

// In UTF-16 the text is the units 97, 55357, 56832. Taking two from the left keeps 97 and the
// first half of the pair, and taking one from the right keeps just the second half, 56832. The
// `mid` input starts on that second half and adds 98, the "b". Taking three keeps the pair whole,
// so that result stays an ordinary JSON string, and a null text gives null.
TEST(JavaStringsCli, RecordsLoneSurrogatesAsCodeUnits) {
  if (!find_program("javac") || !find_program("java")) GTEST_SKIP() << "no JDK is installed";
  ScratchDir scratch;
  const fs::path repo = scratch.path() / "lang";
  fs::copy(source_path("tests/fixtures/java-commons-strings"), repo, fs::copy_options::recursive);
  const BinaryRun bridge =
      run_zelvane({"bridge", repo.string(), std::string(kUnit), "--name", "lang-strings"});
  ASSERT_EQ(bridge.exit_code, 0) << bridge.err;
  const fs::path crate = repo / "rust/lang-strings";
  write_file(scratch.path() / "in.jsonl", kInputs);
  const BinaryRun record = run_zelvane({"record", crate.string(), "--count", "0", "--inputs",
                                        (scratch.path() / "in.jsonl").string()});
  ASSERT_EQ(record.exit_code, 0) << record.err;
  const std::string cases = read_file(crate / "cases.jsonl");
  // Each line is looked up by itself, so the check doesn't depend on the order of the cases.
  for (std::string_view line : {
           R"({"fn":"left","args":["a\ud83d\ude00",2],"ok":{"$utf16":[97,55357]},"post":true})",
           R"({"fn":"right","args":["a\ud83d\ude00",1],"ok":{"$utf16":[56832]},"post":true})",
           R"({"fn":"mid","args":["a\ud83d\ude00b",2,2],"ok":{"$utf16":[56832,98]},"post":true})",
           R"({"fn":"left","args":["a\ud83d\ude00",3],"ok":"a\ud83d\ude00","post":true})",
           R"({"fn":"left","args":[null,3],"ok":null,"post":true})",
       })
    EXPECT_NE(cases.find(line), std::string::npos) << line << "\n" << cases;
}

// An object key cannot be a {"$utf16": [...]} object: a result keyed by a lone surrogate is
// dropped on its own, with the reason, and the other cases record.
TEST(JavaStringsCli, AResultKeyedByALoneSurrogateDropsOnlyItsCase) {
  if (!find_program("javac") || !find_program("java")) GTEST_SKIP() << "no JDK is installed";
  ScratchDir scratch;
  const fs::path repo = scratch.path() / "tally";
  // Counts words by their first `len` units. `Math.min` keeps `substring` inside words shorter
  // than `len`, and the LinkedHashMap iterates its keys in the order they were first added.
  write_file(repo / "src/main/java/com/acme/Tally.java", R"(package com.acme;

import java.util.LinkedHashMap;
import java.util.Map;

public final class Tally {
    private Tally() {}

    public static Map<String, Integer> byPrefix(String[] words, int len) {
        Map<String, Integer> out = new LinkedHashMap<>();
        for (String word : words) {
            out.merge(word.substring(0, Math.min(len, word.length())), 1, Integer::sum);
        }
        return out;
    }
}
)");
  ASSERT_EQ(
      run_zelvane({"bridge", repo.string(), "src/main/java/com/acme/Tally.java", "--name", "tally"})
          .exit_code,
      0);
  const fs::path crate = repo / "rust/tally";
  // The first input counts "a" twice and "b" once. The second cuts the pair after its first half,
  // which leaves a lone surrogate as the key. The third gives "xy" and shows that recording goes
  // on after the dropped case.
  write_file(scratch.path() / "in.jsonl",
             "{\"fn\": \"byPrefix\", \"args\": [[\"ab\", \"ac\", \"b\"], 1]}\n"
             "{\"fn\": \"byPrefix\", \"args\": [[\"\\ud83d\\ude00x\"], 1]}\n"
             "{\"fn\": \"byPrefix\", \"args\": [[\"xyz\"], 2]}\n");
  // The arguments are kept so that the second run repeats the same command with just the allowance
  // added.
  std::vector<std::string> args = {
      "record", crate.string(), "--count", "0", "--inputs", (scratch.path() / "in.jsonl").string()};
  const BinaryRun refused = run_zelvane(args);
  // Without an allowance, one dropped case is enough to fail the command.
  EXPECT_EQ(refused.exit_code, 2) << refused.err;
  // The search stops before the input's number, so the test doesn't fix how inputs are counted.
  EXPECT_NE(refused.err.find("  - byPrefix (input "), std::string::npos) << refused.err;
  EXPECT_NE(refused.err.find("): not recorded: the driver skipped it (its result could not be "
                             "encoded as JSON"),
            std::string::npos)
      << refused.err;
  // One drop is allowed, exactly the number this batch produces.
  args.insert(args.end(), {"--allow-dropped", "1"});
  const BinaryRun record = run_zelvane(args);
  ASSERT_EQ(record.exit_code, 0) << record.err;
  // Comparing the whole file shows that the dropped case leaves no line behind and that its
  // neighbours are complete.
  EXPECT_EQ(read_file(crate / "cases.jsonl"),
            "{\"fn\":\"byPrefix\",\"args\":[[\"ab\",\"ac\",\"b\"],1],\"ok\":{\"a\":2,\"b\":1},"
            "\"post\":true}\n"
            "{\"fn\":\"byPrefix\",\"args\":[[\"xyz\"],2],\"ok\":{\"xy\":1},\"post\":true}\n");
}

// A port that counts UTF-16 code units as Java does, answering through JSON: a result that is not
// well-formed goes back as its code units and reads as the same Java string. A text holding a lone
// surrogate reaches only a port that takes it as any value; one taking a `String` refuses it.
constexpr std::string_view kPort = R"(//! The Rust port of `StringUtils.java`.

use serde_json::{json, Value};

fn text(units: &[u16]) -> Value {
    match String::from_utf16(units) {
        Ok(text) => Value::String(text),
        Err(_) => json!({"$utf16": units}),
    }
}

fn slice(str: Option<String>, pos: i64, len: i64) -> Value {
    let Some(str) = str else { return Value::Null };
    let units: Vec<u16> = str.encode_utf16().collect();
    let pos = usize::try_from(pos.max(0)).unwrap_or(usize::MAX).min(units.len());
    let end = pos.saturating_add(usize::try_from(len.max(0)).unwrap_or(usize::MAX)).min(units.len());
    text(&units[pos..end])
}

pub fn left(str: Option<String>, len: i64) -> Result<Value, String> {
    Ok(slice(str, 0, len))
}

pub fn mid(str: Option<String>, pos: i64, len: i64) -> Result<Value, String> {
    Ok(slice(str, pos, len))
}

pub fn right(str: Option<String>, len: i64) -> Result<Value, String> {
    let Some(str) = str else { return Ok(Value::Null) };
    let count = i64::try_from(str.encode_utf16().count()).unwrap_or(i64::MAX);
    let len = len.max(0).min(count);
    Ok(slice(Some(str), count - len, len))
}
)";

TEST(JavaStringsCli, DiffMatchesAPortAnsweringTheSameCodeUnits) {
  if (!find_program("javac") || !find_program("java")) GTEST_SKIP() << "no JDK is installed";
  ScratchDir scratch;
  CargoForTests cargo = cargo_for_tests(scratch.path());
  if (cargo.skip) GTEST_SKIP() << *cargo.skip;
  const fs::path repo = scratch.path() / "lang";
  fs::copy(source_path("tests/fixtures/java-commons-strings"), repo, fs::copy_options::recursive);
  ASSERT_EQ(run_zelvane({"bridge", repo.string(), std::string(kUnit), "--name", "lang-strings"})
                .exit_code,
            0);
  const fs::path crate = repo / "rust/lang-strings";
  write_file(scratch.path() / "in.jsonl", kInputs);
  const BinaryRun record = run_zelvane({"record", crate.string(), "--count", "0", "--inputs",
                                        (scratch.path() / "in.jsonl").string()});
  ASSERT_EQ(record.exit_code, 0) << record.err;

  // The port clamps negative positions and lengths to 0 and ends to the text's length, counting in
  // UTF-16 units. For `right` with length 1 on three units, it slices from position 2 and gets
  // 56832. That isn't well-formed text, so it answers with the same `$utf16` object that the
  // recording holds.
  write_file(crate / "src/port.rs", kPort);
  // The refresh comes after the port is written and before the build, here and again when the
  // signature of `left` changes below.
  const BinaryRun refresh = run_zelvane({"refresh", crate.string()});
  ASSERT_EQ(refresh.exit_code, 0) << refresh.err;
  const BinaryRun build = run_zelvane({"build", crate.string()}, cargo.options);
  ASSERT_EQ(build.exit_code, 0) << build.err;
  const BinaryRun diff = run_zelvane({"diff", crate.string()}, cargo.options);
  EXPECT_EQ(diff.exit_code, 0) << diff.out << diff.err;
  EXPECT_NE(diff.out.find("5/5 cases match"), std::string::npos) << diff.out << diff.err;

  // A lone surrogate, which the port's `Option<String>` cannot hold, is refused by the binding,
  // never handed over replaced.
  write_file(
      scratch.path() / "lone.jsonl",
      std::string(kInputs) + "{\"fn\": \"left\", \"args\": [{\"$utf16\": [97, 55357]}, 2]}\n");
  // Records into the same crate with six inputs, the five from before and one whose argument is
  // itself a lone surrogate. The total of 6 below shows that this recording takes the place of the
  // earlier one.
  const BinaryRun lone = run_zelvane({"record", crate.string(), "--count", "0", "--inputs",
                                      (scratch.path() / "lone.jsonl").string()});
  ASSERT_EQ(lone.exit_code, 0) << lone.err;
  // The port hasn't changed since the last build, so the diff runs without a new one.
  const BinaryRun refused = run_zelvane({"diff", crate.string()}, cargo.options);
  EXPECT_NE(refused.exit_code, 0) << refused.out;
  EXPECT_NE(refused.out.find("5/6 cases match"), std::string::npos) << refused.out;
  // Java returns both units unchanged for length 2, so the expected side is the input itself. The
  // refusal shows up as an error result of this one case, and the other five still match.
  EXPECT_NE(
      refused.out.find(
          R"(- left({"$utf16":[97,55357]}, 2): expected {"ok":{"$utf16":[97,55357]}}, got {"error":"argument 1 of left has a lone surrogate, which a Rust String cannot hold","error_type":"IllegalArgumentException"})"),
      std::string::npos)
      << refused.out;

  // A port taking the text as any value gets its code units.
  std::string port(kPort);
  // The text has to match the port's source to the last newline. The assertion below stops the
  // test if it doesn't, before `replace` could throw on a position of npos.
  const std::string left =
      "pub fn left(str: Option<String>, len: i64) -> Result<Value, String> {\n    Ok(slice(str, 0, "
      "len))\n}\n";
  ASSERT_NE(port.find(left), std::string::npos);
  // Just `left` changes, since the lone surrogate is passed to no other function. It tells three
  // forms apart: null returns at once, a string is encoded to UTF-16, and anything else is read as
  // an object with a `$utf16` list. For the units 97 and 55357 with length 2, it slices both and
  // `text` wraps them again.
  port.replace(port.find(left), left.size(),
               R"(pub fn left(str: Value, len: i64) -> Result<Value, String> {
    let units: Vec<u16> = match &str {
        Value::Null => return Ok(Value::Null),
        Value::String(text) => text.encode_utf16().collect(),
        other => serde_json::from_value(other["$utf16"].clone()).map_err(|e| e.to_string())?,
    };
    let len = usize::try_from(len.max(0)).unwrap_or(usize::MAX).min(units.len());
    Ok(text(&units[..len]))
}
)");
  write_file(crate / "src/port.rs", port);
  ASSERT_EQ(run_zelvane({"refresh", crate.string()}).exit_code, 0);
  ASSERT_EQ(run_zelvane({"build", crate.string()}, cargo.options).exit_code, 0);
  // The six recorded cases stay as they are, so the change from 5/6 to 6/6 comes from the port's
  // new parameter type alone.
  const BinaryRun units = run_zelvane({"diff", crate.string()}, cargo.options);
  EXPECT_EQ(units.exit_code, 0) << units.out << units.err;
  EXPECT_NE(units.out.find("6/6 cases match"), std::string::npos) << units.out << units.err;
}

}  // namespace
}  // namespace zelvane::testing
