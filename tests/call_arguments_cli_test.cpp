// Every argument reaches the original and the port as the caller gave it: an argument left out
// in the middle of a Python call leaves its parameter to its default, a Go string that is not
// UTF-8 crosses as the bytes a `Vec<u8>` port takes, and a Java reference parameter is given
// null, which a port typed without room for it fails on in `diff`.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/cargo_shim.h"
#include "support/file_tree.h"
#include "support/golden.h"
#include "support/run_binary.h"

namespace zelvane::testing {
namespace {

namespace fs = std::filesystem;

// Both flags and the format are plain types here, so this port has no way of its own to see that
// an argument was left out. Traced for 3000 with `gnu` true and "%.3f": the base is 1024, the
// first unit tried is 1024^2 = 1048576, 3000 is below it, so the suffix is K and 1024 * 3000 /
// 1048576 = 2.9296875 prints as "2.930K".
constexpr std::string_view kNaturalsizePort = R"(//! The Rust port of `filesize.py`.

#![forbid(unsafe_code)]

const DECIMAL: [&str; 8] = [" kB", " MB", " GB", " TB", " PB", " EB", " ZB", " YB"];
const BINARY: [&str; 8] = [" KiB", " MiB", " GiB", " TiB", " PiB", " EiB", " ZiB", " YiB"];
const GNU: [&str; 8] = ["K", "M", "G", "T", "P", "E", "Z", "Y"];

/// Port of `naturalsize` (`filesize.py:14`).
pub fn naturalsize(
    value: serde_json::Value,
    binary: bool,
    gnu: bool,
    format: String,
) -> Result<String, String> {
    let bytes = match &value {
        serde_json::Value::Number(n) => n.as_f64().ok_or("not a number")?,
        serde_json::Value::String(s) => s
            .trim()
            .parse::<f64>()
            .map_err(|_| format!("ValueError: could not convert string to float: {s:?}"))?,
        _ => return Err("TypeError: float() argument must be a string or a real number".into()),
    };
    let suffixes = if gnu { GNU } else if binary { BINARY } else { DECIMAL };
    let base = if gnu || binary { 1024.0 } else { 1000.0 };
    let abs_bytes = bytes.abs();
    if abs_bytes == 1.0 && !gnu {
        return Ok(format!("{} Byte", bytes as i64));
    }
    if abs_bytes < base && !gnu {
        return Ok(format!("{} Bytes", bytes as i64));
    }
    if abs_bytes < base && gnu {
        return Ok(format!("{}B", bytes as i64));
    }
    let digits: usize = format
        .strip_prefix("%.")
        .and_then(|f| f.strip_suffix('f'))
        .and_then(|d| d.parse().ok())
        .ok_or_else(|| format!("unsupported format {format:?}"))?;
    let mut unit = base;
    let mut suffix = "";
    for (i, s) in suffixes.iter().enumerate() {
        unit = f64::powi(base, i as i32 + 2);
        suffix = s;
        if abs_bytes < unit {
            break;
        }
    }
    Ok(format!("{:.*}{}", digits, base * bytes / unit, suffix))
}
)";

// humanize's own examples, with `binary` left out before a `gnu` or `format` that is given.
constexpr std::string_view kNaturalsizeInputs =
    "{\"fn\": \"naturalsize\", \"args\": [3000000]}\n"
    "{\"fn\": \"naturalsize\", \"args\": [300, false, true]}\n"
    "{\"fn\": \"naturalsize\", \"args\": [3000, {\"$undefined\": true}, true]}\n"
    "{\"fn\": \"naturalsize\", \"args\": [3000, {\"$undefined\": true}, true, \"%.3f\"]}\n"
    "{\"fn\": \"naturalsize\", \"args\": [-4096, true]}\n"
    "{\"fn\": \"naturalsize\", \"args\": [10000, {\"$undefined\": true}, {\"$undefined\": true}, "
    "\"%.2f\"]}\n";

// The recording is made from the Python original before the port is put in place, so the expected
// results owe nothing to the Rust code. Only then is the port written, built and compared with the
// recorded cases.
TEST(CallArgumentsCli, PythonArgumentLeftOutInTheMiddleKeepsItsDefaultOnBothSides) {
  ScratchDir scratch;
  CargoForTests cargo = cargo_for_tests(scratch.path());
  // The skip value carries its own reason, which becomes the skip message. The check comes first
  // because `build` and `diff` further down run with the cargo options.
  if (cargo.skip) GTEST_SKIP() << *cargo.skip;
  const fs::path repo = scratch.path() / "filesize";
  // The fixture is copied because the crate is created inside the repository, under `rust/`, and
  // the source tree must stay as it is. Without `recursive`, `fs::copy` would take only the files
  // directly in the folder and leave out its subfolders.
  fs::copy(source_path("tests/fixtures/python-filesize"), repo, fs::copy_options::recursive);
  const BinaryRun bridge =
      run_zelvane({"bridge", repo.string(), "filesize.py", "--name", "filesize-args"});
  ASSERT_EQ(bridge.exit_code, 0) << bridge.err;
  const fs::path crate = repo / "rust/filesize-args";
  write_file(scratch.path() / "in.jsonl", kNaturalsizeInputs);
  // With a count of 0 the cases are the lines of the inputs file and no others, which is what lets
  // the test expect an exact total at the end.
  const BinaryRun record = run_zelvane({"record", crate.string(), "--count", "0", "--inputs",
                                        (scratch.path() / "in.jsonl").string()});
  ASSERT_EQ(record.exit_code, 0) << record.err;
  const std::string cases = read_file(crate / "cases.jsonl");
  // The placeholder stays in the recorded arguments instead of being replaced by the default's
  // value, while the result is the one computed with the default, `binary` false. This is an
  // EXPECT, so a mismatch here still lets the port be built and compared.
  EXPECT_NE(cases.find(R"("args": [3000, {"$undefined": true}, true, "%.3f"], "ok": "2.930K")"),
            std::string::npos)
      << cases;

  write_file(crate / "src/port.rs", kNaturalsizePort);
  const BinaryRun build = run_zelvane({"build", crate.string()}, cargo.options);
  ASSERT_EQ(build.exit_code, 0) << build.err;
  const BinaryRun diff = run_zelvane({"diff", crate.string()}, cargo.options);
  EXPECT_EQ(diff.exit_code, 0) << diff.out << diff.err;
  // One case for each line of the inputs, six in all. The last one leaves out two arguments in a
  // row: 10000 with "%.2f" has base 1000 and unit 1000000, so it gives 1000 * 10000 / 1000000,
  // printed as "10.00 kB".
  EXPECT_NE(diff.out.find("6/6 cases match"), std::string::npos) << diff.out << diff.err;
}

// The result is `Vec<u8>` because a decoded byte need not be part of valid text: "%41%ff" gives 4
// << 4 | 1 = 65 and then 255. For "%zz" `unhex` returns None, and the function fails with the
// offending escape quoted, as in `invalid URL escape "%zz"`.
constexpr std::string_view kUnescapePort = R"(//! The Rust port of `pct.go`.

#![forbid(unsafe_code)]

fn unhex(c: u8) -> Option<u8> {
    match c {
        b'0'..=b'9' => Some(c - b'0'),
        b'a'..=b'f' => Some(c - b'a' + 10),
        b'A'..=b'F' => Some(c - b'A' + 10),
        _ => None,
    }
}

/// Port of `QueryUnescape` (`pct.go:44`): the bytes decoded, which need not be UTF-8.
pub fn query_unescape(s: String) -> Result<Vec<u8>, String> {
    let b = s.as_bytes();
    let mut out = Vec::with_capacity(b.len());
    let mut i = 0;
    while i < b.len() {
        match b[i] {
            b'%' => {
                let pair = (b.get(i + 1).copied().and_then(unhex), b.get(i + 2).copied().and_then(unhex));
                let (Some(hi), Some(lo)) = pair else {
                    let end = (i + 3).min(b.len());
                    return Err(format!("invalid URL escape {:?}", &s[i..end]));
                };
                out.push(hi << 4 | lo);
                i += 3;
            }
            b'+' => {
                out.push(b' ');
                i += 1;
            }
            c => {
                out.push(c);
                i += 1;
            }
        }
    }
    Ok(out)
}
)";

// Go from the machine, with no module downloads.
std::optional<BinaryOptions> go_options() {
  // An empty optional means that Go is not on this machine, and the callers turn it into a skipped
  // test.
  if (!find_program("go")) return std::nullopt;
  BinaryOptions options;
  // The module cache is the one kept in the source tree. `GOPROXY=off` makes Go fail instead of
  // fetching a module missing from it, and `-mod=mod` makes it ignore a vendor directory and
  // allows it to update go.mod.
  options.env["GOMODCACHE"] = source_path("deps/go-modules").string();
  options.env["GOPROXY"] = "off";
  options.env["GOFLAGS"] = "-mod=mod";
  return options;
}

TEST(CallArgumentsCli, GoStringOfBytesReachesAVecU8PortAfterRefresh) {
  ScratchDir scratch;
  CargoForTests cargo = cargo_for_tests(scratch.path());
  if (cargo.skip) GTEST_SKIP() << *cargo.skip;
  std::optional<BinaryOptions> go = go_options();
  if (!go) GTEST_SKIP() << "go is not installed";
  // Go's variables are added to the cargo options, so a single set of options serves the commands
  // that may need either toolchain. A variable set on both sides takes Go's value, and the others
  // in the cargo environment are kept.
  for (auto& [name, value] : go->env)
    cargo.options.env[name] = value;
  const fs::path repo = scratch.path() / "pct";
  fs::copy(source_path("tests/fixtures/go-pct"), repo, fs::copy_options::recursive);
  const BinaryRun bridge = run_zelvane({"bridge", repo.string(), "pct.go", "--name", "pct-bytes"});
  ASSERT_EQ(bridge.exit_code, 0) << bridge.err;
  const fs::path crate = repo / "rust/pct-bytes";
  // Three kinds of outcome: bytes that are not UTF-8, plain text decoded from both `+` and `%20`,
  // and an escape that fails. The failing one is recorded as a case too and counts towards the
  // total below.
  write_file(scratch.path() / "in.jsonl",
             "{\"fn\": \"QueryUnescape\", \"args\": [\"%41%ff\"]}\n"
             "{\"fn\": \"QueryUnescape\", \"args\": [\"a+b%20c\"]}\n"
             "{\"fn\": \"QueryUnescape\", \"args\": [\"%zz\"]}\n");
  const BinaryRun record = run_zelvane({"record", crate.string(), "--count", "0", "--inputs",
                                        (scratch.path() / "in.jsonl").string()},
                                       cargo.options);
  ASSERT_EQ(record.exit_code, 0) << record.err;
  const std::string cases = read_file(crate / "cases.jsonl");
  // 0x41 is 65 and 0xff is 255. The byte 255 never occurs in UTF-8, so the result cannot be
  // written as a JSON string and is recorded as a list under `$bytes`. The searched text has no
  // spaces after colons and commas, unlike the Python recording, so it has to stay in this form.
  EXPECT_NE(cases.find(R"("args":["%41%ff"],"ok":{"$bytes":[65,255]})"), std::string::npos)
      << cases;

  write_file(crate / "src/port.rs", kUnescapePort);
  // The port with its `Vec<u8>` result came after `bridge` and `record`, so refresh runs once it
  // is in place and before the crate is built around it.
  const BinaryRun refresh = run_zelvane({"refresh", crate.string()});
  ASSERT_EQ(refresh.exit_code, 0) << refresh.err;
  const BinaryRun build = run_zelvane({"build", crate.string()}, cargo.options);
  ASSERT_EQ(build.exit_code, 0) << build.err;
  const BinaryRun diff = run_zelvane({"diff", crate.string()}, cargo.options);
  EXPECT_EQ(diff.exit_code, 0) << diff.out << diff.err;
  EXPECT_NE(diff.out.find("3/3 cases match"), std::string::npos) << diff.out << diff.err;
}

// A Go function whose result takes the JSON dispatcher: a port that takes its string as
// `Vec<u8>` gets the bytes of texts and of those that are not UTF-8 alike.
TEST(CallArgumentsCli, GoStringOfBytesReachesAVecU8PortThroughTheJsonDispatcher) {
  // The order differs from the test above: the port is written and refreshed before anything is
  // recorded, so `record` already works on a crate whose port takes `Vec<u8>`.
  ScratchDir scratch;
  CargoForTests cargo = cargo_for_tests(scratch.path());
  if (cargo.skip) GTEST_SKIP() << *cargo.skip;
  std::optional<BinaryOptions> go = go_options();
  if (!go) GTEST_SKIP() << "go is not installed";
  for (auto& [name, value] : go->env)
    cargo.options.env[name] = value;
  const fs::path repo = scratch.path() / "width";
  write_file(repo / "go.mod", "module example.com/width\n\ngo 1.21\n");
  write_file(repo / "width.go", R"(package width

import "errors"

// Width counts the bytes of s and refuses an empty one.
func Width(s string) (uint64, error) {
	if s == "" {
		return 0, errors.New("empty")
	}
	return uint64(len(s)), nil
}
)");
  // No name is given, so the crate is called after the unit: `width.go` becomes `rust/width-rs`.
  const BinaryRun bridge = run_zelvane({"bridge", repo.string(), "width.go"});
  ASSERT_EQ(bridge.exit_code, 0) << bridge.err;
  const fs::path crate = repo / "rust/width-rs";
  write_file(crate / "src/port.rs", R"(//! The Rust port of `width.go`.

#![forbid(unsafe_code)]

/// Port of `Width` (`width.go:6`).
pub fn width(s: Vec<u8>) -> Result<u64, String> {
    if s.is_empty() {
        return Err("empty".to_string());
    }
    Ok(s.len() as u64)
}
)");
  ASSERT_EQ(run_zelvane({"refresh", crate.string()}).exit_code, 0);
  // The expected widths are 3 for the raw bytes, where 255 is not valid UTF-8, and 6 for the
  // accented word, whose second letter takes two bytes in UTF-8. A port counting characters would
  // give 5 there and be caught. The empty string is refused by both sides with the message
  // "empty".
  write_file(scratch.path() / "in.jsonl",
             "{\"fn\": \"Width\", \"args\": [{\"$bytes\": [97, 255, 98]}]}\n"
             "{\"fn\": \"Width\", \"args\": [\"h\u00e9llo\"]}\n"
             "{\"fn\": \"Width\", \"args\": [\"\"]}\n");
  const BinaryRun record = run_zelvane({"record", crate.string(), "--count", "0", "--inputs",
                                        (scratch.path() / "in.jsonl").string()},
                                       cargo.options);
  ASSERT_EQ(record.exit_code, 0) << record.err;
  const BinaryRun build = run_zelvane({"build", crate.string()}, cargo.options);
  ASSERT_EQ(build.exit_code, 0) << build.err;
  const BinaryRun diff = run_zelvane({"diff", crate.string()}, cargo.options);
  EXPECT_EQ(diff.exit_code, 0) << diff.out << diff.err;
  EXPECT_NE(diff.out.find("3/3 cases match"), std::string::npos) << diff.out << diff.err;
}

constexpr std::string_view kUnit = "src/main/java/org/apache/commons/lang3/StringUtils.java";

// Java counts a string in UTF-16 units, so the port cuts on those and not on bytes or characters.
// The negative check has to precede the cast, since -1 as `usize` would be a huge index. With
// "abcd" and 2, `right` takes the units from 4 - 2 = 2 on, "cd". A cut through a surrogate pair
// makes `from_utf16` fail and is returned as an error.
constexpr std::string_view kStringPort =
    R"(//! The Rust port of `StringUtils.java`, typed without room for null.

#![forbid(unsafe_code)]

/// Port of `left` (`StringUtils.java:37`).
pub fn left(str: String, len: i64) -> Result<String, String> {
    let u: Vec<u16> = str.encode_utf16().collect();
    if len < 0 {
        return Ok(String::new());
    }
    if u.len() as i64 <= len {
        return Ok(str);
    }
    String::from_utf16(&u[..len as usize]).map_err(|e| e.to_string())
}

/// Port of `right` (`StringUtils.java:81`).
pub fn right(str: String, len: i64) -> Result<String, String> {
    let u: Vec<u16> = str.encode_utf16().collect();
    if len < 0 {
        return Ok(String::new());
    }
    if u.len() as i64 <= len {
        return Ok(str);
    }
    String::from_utf16(&u[u.len() - len as usize..]).map_err(|e| e.to_string())
}
)";

// Null is answered before the length is looked at, so `left(null, -1)` gives null and not the
// empty string. Apart from that the cuts are the same as in the port without `Option`.
constexpr std::string_view kOptionPort = R"(//! The Rust port of `StringUtils.java`.

#![forbid(unsafe_code)]

fn units(s: &str) -> Vec<u16> {
    s.encode_utf16().collect()
}

fn text(units: &[u16]) -> Result<String, String> {
    String::from_utf16(units).map_err(|e| e.to_string())
}

/// Port of `left` (`StringUtils.java:37`).
pub fn left(str: Option<String>, len: i64) -> Result<Option<String>, String> {
    let Some(s) = str else { return Ok(None) };
    let u = units(&s);
    if len < 0 {
        return Ok(Some(String::new()));
    }
    if u.len() as i64 <= len {
        return Ok(Some(s));
    }
    text(&u[..len as usize]).map(Some)
}

/// Port of `right` (`StringUtils.java:81`).
pub fn right(str: Option<String>, len: i64) -> Result<Option<String>, String> {
    let Some(s) = str else { return Ok(None) };
    let u = units(&s);
    if len < 0 {
        return Ok(Some(String::new()));
    }
    if u.len() as i64 <= len {
        return Ok(Some(s));
    }
    text(&u[u.len() - len as usize..]).map(Some)
}
)";

// A single recording is held against two ports that differ in whether they can take null, so the
// change from a failing to a passing `diff` comes from the types of the port and not from other
// cases.
TEST(CallArgumentsCli, JavaReferenceParameterIsGivenNullAndAPortWithoutRoomForItFailsDiff) {
  if (!find_program("javac") || !find_program("java")) GTEST_SKIP() << "no JDK is installed";
  ScratchDir scratch;
  CargoForTests cargo = cargo_for_tests(scratch.path());
  if (cargo.skip) GTEST_SKIP() << *cargo.skip;
  const fs::path repo = scratch.path() / "lang";
  fs::copy(source_path("tests/fixtures/java-commons-strings"), repo, fs::copy_options::recursive);
  const BinaryRun bridge = run_zelvane(
      {"bridge", repo.string(), std::string(kUnit), "--name", "lang-nulls", "--keep", "mid"});
  ASSERT_EQ(bridge.exit_code, 0) << bridge.err;
  const fs::path crate = repo / "rust/lang-nulls";
  // No inputs file is given, so the null arguments looked for below are chosen by `record` itself,
  // even at a count of 1.
  const BinaryRun record = run_zelvane({"record", crate.string(), "--count", "1"});
  ASSERT_EQ(record.exit_code, 0) << record.err;
  const std::string cases = read_file(crate / "cases.jsonl");
  // The doubled brace is how fmt writes a literal one: for `left` the searched text is
  // `{"fn":"left","args":[null,`.
  for (std::string_view fn : {"left", "right"})
    EXPECT_NE(cases.find(fmt::format(R"({{"fn":"{}","args":[null,)", fn)), std::string::npos)
        << fn << "\n"
        << cases;

  write_file(crate / "src/port.rs", kStringPort);
  const BinaryRun build = run_zelvane({"build", crate.string()}, cargo.options);
  ASSERT_EQ(build.exit_code, 0) << build.err;
  // The port compiles, as nothing in its own code is wrong; the null shows up only when the cases
  // are run. Exit code 1 is the wanted result here, and the output must name the call with its
  // null argument.
  const BinaryRun refused = run_zelvane({"diff", crate.string()}, cargo.options);
  EXPECT_EQ(refused.exit_code, 1) << refused.out << refused.err;
  EXPECT_NE(refused.out.find("left(null, "), std::string::npos) << refused.out;

  write_file(crate / "src/port.rs", kOptionPort);
  // The parameters and results went from `String` to `Option<String>`, so the crate is refreshed
  // and built again before the second comparison. Nothing is recorded anew.
  ASSERT_EQ(run_zelvane({"refresh", crate.string()}).exit_code, 0);
  const BinaryRun rebuild = run_zelvane({"build", crate.string()}, cargo.options);
  ASSERT_EQ(rebuild.exit_code, 0) << rebuild.err;
  const BinaryRun diff = run_zelvane({"diff", crate.string()}, cargo.options);
  EXPECT_EQ(diff.exit_code, 0) << diff.out << diff.err;
}

}  // namespace
}  // namespace zelvane::testing
