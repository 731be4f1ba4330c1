// The whole loop of a Ruby unit seen from outside: `bridge` writes a magnus extension and a Ruby
// wrapper that `ruby -c` accepts, `record` runs the original through the Ruby driver, `build`
// installs the extension beside the wrapper, `diff` replays the cases through it (a faithful port
// passes, a planted difference fails) and `bench` times both sides. One unit is our own module
// with changed arguments, printed text and a raised error; the other is a method of a Ruby
// library that Debian ships (rainbow), copied into the test's repository.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/bench_count.h"
#include "support/cargo_shim.h"
#include "support/file_tree.h"
#include "support/run_binary.h"

namespace zelvane::testing {
namespace {

namespace fs = std::filesystem;

// `clamp` raises before it computes, so a reversed range never gives a number. `bump` has three
// effects at once: `map!` changes the caller's own array, `puts` prints, and the size is returned.
// A recorded case of it therefore needs `args_after` and `stdout` beside `ok`.
constexpr std::string_view kTally = R"(# frozen_string_literal: true

module Tally
  def self.clamp(x, lo, hi)
    raise ArgumentError, "empty range #{lo}..#{hi}" if lo > hi

    [[x, lo].max, hi].min
  end

  def self.bump(counts, n)
    counts.map! { |c| c + n }
    puts "bumped #{counts.size}"
    counts.size
  end
end
)";

// One call per line. [-4, 0, 10] is pulled up to 0, [2, 5, 1] has lo above hi and raises, and
// `bump` of an empty array changes nothing but still prints "bumped 0" and returns 0.
constexpr std::string_view kTallyInputs = R"({"fn": "clamp", "args": [5, 1, 3]}
{"fn": "clamp", "args": [-4, 0, 10]}
{"fn": "clamp", "args": [2, 5, 1]}
{"fn": "bump", "args": [[1, 2, 3], 10]}
{"fn": "bump", "args": [[], 1]}
)";

// An error is written as the Ruby class, a colon and the message, which pairs with `error_type`
// and `error` in the recording. The lo > hi test must stay ahead of `x.clamp`, because Rust's
// `clamp` panics on a reversed range. The `&mut` vector and the `stdout` string carry the effects
// back, and the "\n" is the line end that `puts` adds.
constexpr std::string_view kTallyPort = R"(#![forbid(unsafe_code)]

pub fn clamp(x: i64, lo: i64, hi: i64) -> Result<i64, String> {
    if lo > hi {
        return Err(format!("ArgumentError: empty range {lo}..{hi}"));
    }
    Ok(x.clamp(lo, hi))
}

pub fn bump(counts: &mut Vec<i64>, n: i64, stdout: &mut String) -> Result<i64, String> {
    for c in counts.iter_mut() {
        *c += n;
    }
    stdout.push_str(&format!("bumped {}\n", counts.len()));
    Ok(counts.len() as i64)
}
)";

constexpr std::string_view kRainbowInputs =
    R"({"fn": "uncolor", "args": ["\u001b[31mred\u001b[0m and \u001b[1;4mbold\u001b[m"]}
{"fn": "uncolor", "args": ["plain"]}
{"fn": "uncolor", "args": [7]}
{"fn": "wrap_with_sgr", "args": ["hi", [31]]}
{"fn": "wrap_with_sgr", "args": ["\u001b[1mhi\u001b[0m", [4, 32]]}
{"fn": "wrap_with_sgr", "args": ["hi", []]}
)";

// `sgr_len` of "\x1b[31m" counts two body bytes and gives 2 + 2 + 1 = 5. `uncolor` steps by whole
// characters, so its slices stay on UTF-8 boundaries. `wrap_with_sgr` puts the new codes after any
// leading sequences: "\x1b[1mhi\x1b[0m" with [4, 32] has a lead of 4 and becomes
// "\x1b[1m\x1b[4;32mhi\x1b[0m", with no second reset because one already ends the text.
constexpr std::string_view kRainbowPort = R"(#![forbid(unsafe_code)]

use serde_json::Value;

/// The length of the SGR sequence ("\x1b[", digits and ";", "m") at the start of `s`.
fn sgr_len(s: &str) -> Option<usize> {
    let rest = s.strip_prefix("\x1b[")?;
    let body = rest.bytes().take_while(|b| b.is_ascii_digit() || *b == b';').count();
    rest[body..].starts_with('m').then_some(2 + body + 1)
}

pub fn uncolor(string: Value) -> Result<Value, String> {
    let Value::String(s) = string else {
        return Err("NoMethodError: undefined method `gsub'".to_string());
    };
    let mut out = String::new();
    let mut at = 0;
    while at < s.len() {
        if let Some(n) = sgr_len(&s[at..]) {
            at += n;
        } else {
            let c = s[at..].chars().next().unwrap();
            out.push(c);
            at += c.len_utf8();
        }
    }
    Ok(Value::String(out))
}

pub fn wrap_with_sgr(string: Value, codes: Value) -> Result<Value, String> {
    let (Value::String(s), Value::Array(codes)) = (&string, &codes) else {
        return Err("NoMethodError: undefined method".to_string());
    };
    if codes.is_empty() {
        return Ok(string.clone());
    }
    let joined: Vec<String> = codes
        .iter()
        .map(|c| match c {
            Value::String(t) => t.clone(),
            other => other.to_string(),
        })
        .collect();
    let mut lead = 0;
    while let Some(n) = sgr_len(&s[lead..]) {
        lead += n;
    }
    let mut out = format!("{}\x1b[{}m{}", &s[..lead], joined.join(";"), &s[lead..]);
    if !out.ends_with("\x1b[0m") {
        out.push_str("\x1b[0m");
    }
    Ok(Value::String(out))
}
)";

// Words are added greedily while the line stays within the width. With width 5, "ab cd ef" first
// gives 2 + 1 + 2 = 5, which is not above 5, so "ab cd" is one line; then 5 + 1 + 2 = 8 starts a
// new one. The `false` test must come first, since an integer cannot be compared with `false`.
constexpr std::string_view kFill = R"(# frozen_string_literal: true

module Fill
  # Breaks a text into lines.
  # @param text [String] the text
  # @param width [Integer] the longest line, or false to keep the text on one line
  # @return [String]
  def self.fill(text, width = 80)
    return text.split.join(" ") if width == false

    lines = []
    text.split.each do |word|
      if lines.empty? || lines.last.size + 1 + word.size > width
        lines << word.dup
      else
        lines.last << " " << word
      end
    end
    lines.join("\n")
  end
end
)";

// The limit is worked out only once a line exists, as Ruby's `||` skips the comparison while
// `lines` is empty: a text of one word succeeds even with a width that cannot be compared. Null is
// taken as the default of 80, and lengths are counted in characters, not bytes, to agree with
// Ruby's `size`.
constexpr std::string_view kFillPort = R"(#![forbid(unsafe_code)]

use serde_json::Value;

pub fn fill(text: String, width: Value) -> Result<String, String> {
    let words = text.split_whitespace();
    if width == Value::Bool(false) {
        return Ok(words.collect::<Vec<_>>().join(" "));
    }
    let mut lines: Vec<String> = Vec::new();
    for word in words {
        let Some(last) = lines.last_mut() else {
            lines.push(word.to_string());
            continue;
        };
        let limit = match &width {
            Value::Null => 80.0,
            Value::Number(n) => n.as_f64().unwrap_or(0.0),
            _ => return Err("ArgumentError: comparison failed".to_string()),
        };
        if (last.chars().count() + 1 + word.chars().count()) as f64 > limit {
            lines.push(word.to_string());
        } else {
            last.push(' ');
            last.push_str(word);
        }
    }
    Ok(lines.join("\n"))
}
)";

// Ruby's `upcase` keeps the encoding of its string and follows its rules: byte 233 becomes 201 in
// ISO-8859-1, while in ASCII-8BIT only a to z change. The two methods cover a string standing
// alone and strings inside an array.
constexpr std::string_view kLatin = R"(# frozen_string_literal: true

module Latin
  # @param text [String]
  # @return [String]
  def self.shout(text)
    text.upcase
  end

  # @param texts [Array<String>]
  # @return [Array<String>]
  def self.shout_all(texts)
    texts.map(&:upcase)
  end
end
)";

// A string that is not UTF-8 is written as `$enc` with its encoding name and its bytes: [99, 97,
// 102, 233] is "café" in ISO-8859-1. Only the first and fourth cases are UTF-8 throughout, which
// the "2/5 cases match" check below depends on.
constexpr std::string_view kLatinInputs =
    R"({"fn": "shout", "args": ["abc"]}
{"fn": "shout", "args": [{"$enc": ["ISO-8859-1", [99, 97, 102, 233]]}]}
{"fn": "shout", "args": [{"$enc": ["ASCII-8BIT", [104, 255, 105]]}]}
{"fn": "shout_all", "args": [["ab", "stra\u00dfe"]]}
{"fn": "shout_all", "args": [["ab", {"$enc": ["ISO-8859-1", [99, 97, 102, 233]]}]]}
)";

// `shout` taking its text as `text_type` (`String` or any JSON value).
std::string latin_port(std::string_view text_type) {
  // `text_type` is only compared, not pasted into the source: every value but "String" selects the
  // port on JSON values. Here `shout_all` takes `Vec<String>`, so it is as strict about each
  // element as `shout` is about its text.
  if (text_type == "String") {
    return "#![forbid(unsafe_code)]\n\n"
           "pub fn shout(text: String) -> Result<String, String> {\n"
           "    Ok(text.to_uppercase())\n}\n\n"
           "pub fn shout_all(texts: Vec<String>) -> Result<Vec<String>, String> {\n"
           "    Ok(texts.iter().map(|t| t.to_uppercase()).collect())\n}\n";
  }
  // For ISO-8859-1, bytes 0xE0 to 0xFE lose 32, so 233 becomes 201. 0xF7 is the division sign and
  // has no capital, and 0xFF is left out because its capital is not in that encoding. `shout_all`
  // sends each item through `shout`, and collecting into a `Result` stops at the first error.
  return R"(#![forbid(unsafe_code)]

use serde_json::{json, Value};

/// Ruby's `upcase` of a string in ISO-8859-1 or ASCII-8BIT, byte by byte.
fn upcase_bytes(encoding: &str, bytes: &[u8]) -> Vec<u8> {
    bytes
        .iter()
        .map(|&b| match b {
            b'a'..=b'z' => b - 32,
            0xE0..=0xFE if b != 0xF7 && encoding == "ISO-8859-1" => b - 32,
            _ => b,
        })
        .collect()
}

pub fn shout(text: Value) -> Result<Value, String> {
    match &text {
        Value::String(s) => Ok(Value::String(s.to_uppercase())),
        Value::Object(m) => {
            let pair = m
                .get("$enc")
                .and_then(Value::as_array)
                .ok_or("NoMethodError: undefined method `upcase'")?;
            let encoding = pair[0].as_str().unwrap_or_default();
            let bytes: Vec<u8> = pair[1]
                .as_array()
                .into_iter()
                .flatten()
                .filter_map(Value::as_u64)
                .map(|b| b as u8)
                .collect();
            Ok(json!({"$enc": [encoding, upcase_bytes(encoding, &bytes)]}))
        }
        _ => Err("NoMethodError: undefined method `upcase'".to_string()),
    }
}

pub fn shout_all(texts: Value) -> Result<Value, String> {
    // An empty hash maps to an empty array; a hash's pairs have no `upcase`.
    if texts.as_object().is_some_and(|m| m.is_empty()) {
        return Ok(json!([]));
    }
    let items = texts.as_array().ok_or("NoMethodError: undefined method `upcase'")?;
    Ok(Value::Array(items.iter().cloned().map(shout).collect::<Result<_, _>>()?))
}
)";
}

// Bridges `file` of `repo` as `name`, checks the wrapper with `ruby -c` and records `inputs`.
fs::path bridge_and_record(const fs::path& repo, const std::string& file, const std::string& name,
                           std::string_view inputs, const fs::path& scratch) {
  // The checks here are EXPECT, because GoogleTest's ASSERT macros cannot be used in a function
  // that returns a value. After a failure the later steps still run, so the first message reported
  // is the one to read.
  BinaryRun bridge = run_zelvane({"bridge", repo.string(), file, "--name", name});
  EXPECT_EQ(bridge.exit_code, 0) << bridge.err;
  const fs::path crate = repo / "rust" / name;
  std::string ident = name;
  // The crate directory keeps the dashes, but its Ruby files use underscores: `rb-tally-loop`
  // holds `ruby/rb_tally_loop.rb`.
  std::replace(ident.begin(), ident.end(), '-', '_');
  const fs::path wrapper = crate / "ruby" / (ident + ".rb");
  EXPECT_TRUE(fs::exists(wrapper)) << bridge.out;
  // `find_program` is dereferenced without a test, so callers must run under the fixture, whose
  // `SetUp` skips when ruby is absent.
  BinaryRun syntax = run_program(find_program("ruby")->string(), {"-c", wrapper.string()});
  EXPECT_EQ(syntax.exit_code, 0) << syntax.out << syntax.err;
  const fs::path in = scratch / (name + ".jsonl");
  write_file(in, inputs);
  // A count of 0 adds no generated inputs, so the recording holds just the lines given and the
  // tests can rely on their number.
  BinaryRun record =
      run_zelvane({"record", crate.string(), "--count", "0", "--inputs", in.string()});
  EXPECT_EQ(record.exit_code, 0) << record.err;
  return crate;
}

// Writes `port` as the crate's port, refreshes the bindings from its signatures, builds and diffs.
void port_build_and_diff(const fs::path& crate, std::string_view port, const CargoForTests& cargo,
                         int expected_exit) {
  // The order matters: the bindings follow the signatures in the port, the extension is compiled
  // from both, and the diff loads what was built. A failed ASSERT leaves only this function, so
  // callers wrap it in ASSERT_NO_FATAL_FAILURE to stop as well.
  write_file(crate / "src/port.rs", port);
  BinaryRun refresh = run_zelvane({"refresh", crate.string()});
  ASSERT_EQ(refresh.exit_code, 0) << refresh.err;
  BinaryRun build = run_zelvane({"build", crate.string()}, cargo.options);
  ASSERT_EQ(build.exit_code, 0) << build.err;
  BinaryRun diff = run_zelvane({"diff", crate.string()}, cargo.options);
  // 0 is expected when every case matches and 1 when some case differs. A wrong exit code is not
  // fatal, so the calling test goes on.
  EXPECT_EQ(diff.exit_code, expected_exit) << diff.out << diff.err;
}

// GoogleTest builds a new fixture for each test, so no test sees another's repository or build. A
// missing ruby skips the whole test, while a missing cargo is left for the tests to check after
// recording, so that the recording is still tested without it.
class RubyLoopCli : public ::testing::Test {
 protected:
  void SetUp() override {
    cargo_ = cargo_for_tests(scratch_.path());
    if (!find_program("ruby")) GTEST_SKIP() << "ruby is not installed";
  }
  // Declared before `cargo_` so that the directory is created first and removed last.
  ScratchDir scratch_;
  CargoForTests cargo_;
};

// A recording whose generated inputs mostly raise is told how to get better ones, and only of
// ways that work for Ruby: `--from-tests` records TS/JS and Python test suites, not Ruby ones.
TEST_F(RubyLoopCli, AMostlyRaisingRecordingIsNotSentToFromTests) {
  const fs::path repo = scratch_.path() / "repo";
  // The anchored pattern accepts only three numbers joined by dots, such as "1.2.3". Generated
  // text hardly ever has that shape, so nearly every call raises, which is what brings up the
  // warning.
  write_file(repo / "version.rb", R"(# frozen_string_literal: true

module Version
  def self.parse(text)
    parts = /\A(\d+)\.(\d+)\.(\d+)\z/.match(text)
    raise ArgumentError, "malformed version #{text.inspect}" if parts.nil?

    parts.captures.map(&:to_i)
  end
end
)");
  ASSERT_EQ(run_zelvane({"bridge", repo.string(), "version.rb"}).exit_code, 0);
  const BinaryRun record = run_zelvane({"record", (repo / "rust/version-rs").string()});
  ASSERT_EQ(record.exit_code, 0) << record.err;
  const std::size_t at = record.out.find("Warning: ");
  ASSERT_NE(at, std::string::npos) << record.out;
  // Cuts out the warning's own line, so that the checks below say nothing about the rest of the
  // output. If no line end follows, `substr` stops at the end of the text.
  const std::string line = record.out.substr(at, record.out.find('\n', at) - at);
  EXPECT_TRUE(
      line.ends_with("mostly checks error paths. Add real inputs with --inputs, or "
                     "annotate the parameter types."))
      << line;
  EXPECT_EQ(line.find("--from-tests"), std::string::npos) << line;
}

TEST_F(RubyLoopCli, RecordsBuildsDiffsAndBenchesAModuleWithEffects) {
  const fs::path repo = scratch_.path() / "repo";
  write_file(repo / "lib/tally.rb", kTally);
  const fs::path crate =
      bridge_and_record(repo, "lib/tally.rb", "rb-tally-loop", kTallyInputs, scratch_.path());
  const std::string cases = read_file(crate / "cases.jsonl");
  // The closing brace straight after `post` is part of the check: a call that changes no argument
  // and prints nothing gets neither `args_after` nor `stdout`.
  EXPECT_NE(cases.find(R"({"fn":"clamp","args":[5,1,3],"ok":3,"post":true})"), std::string::npos)
      << cases;
  EXPECT_NE(cases.find(R"("error":"empty range 5..1","error_type":"ArgumentError","post":true)"),
            std::string::npos)
      << cases;
  EXPECT_NE(cases.find(R"({"fn":"bump","args":[[1,2,3],10],"ok":3,"post":true,)"
                       R"("args_after":[[11,12,13],10],"stdout":"bumped 3\n"})"),
            std::string::npos)
      << cases;

  if (cargo_.skip) GTEST_SKIP() << *cargo_.skip;
  ASSERT_NO_FATAL_FAILURE(port_build_and_diff(crate, kTallyPort, cargo_, 0));
  EXPECT_TRUE(fs::exists(crate / "ruby/rb_tally_loop_native.so"));

  // The short minimum time keeps the test quick, as only the presence of both functions is
  // checked, not their figures. This and the shadow run need the faithful port, so they come
  // before the planted one is built.
  BinaryRun bench =
      run_zelvane({"bench", crate.string(), "--min-ms", "2", "--json"}, cargo_.options);
  ASSERT_EQ(bench.exit_code, 0) << bench.err;
  for (std::string_view fn : {"\"clamp\"", "\"bump\""})
    EXPECT_NE(bench.out.find(fn), std::string::npos) << bench.out;
  expect_bench_count_on_terminal(crate, cargo_.options);

  // The shadow module runs both sides in the app: the original's results and effects reach the
  // caller, and a faithful port is never reported.
  BinaryRun shadow = run_zelvane({"shadow", crate.string()});
  ASSERT_EQ(shadow.exit_code, 0) << shadow.err;
  write_file(scratch_.path() / "app.rb",
             "require_relative \"repo/lib/tally\"\n"
             "require_relative \"repo/rust/rb-tally-loop/ruby/rb_tally_loop_shadow\"\n"
             "a = [1, 2]\np Tally.bump(a, 3)\np a\np Tally.clamp(9, 1, 3)\n"
             "p [ZelvaneShadow.calls, ZelvaneShadow.mismatches]\n");
  BinaryRun app = run_program(find_program("ruby")->string(), {"app.rb"}, {.cwd = scratch_.path()});
  EXPECT_EQ(app.exit_code, 0) << app.err;
  // `bump` adds 3 to [1, 2] once: [4, 5] and a single "bumped 2" show that the second side's run
  // neither changes the caller's array again nor prints again. The last pair is two calls and no
  // mismatch.
  EXPECT_EQ(app.out, "bumped 2\n2\n[4, 5]\n3\n[2, 0]\n") << app.err;
  // The unit's kill switch runs the original alone, whatever the mode says.
  for (std::string_view mode : {"shadow", "new"}) {
    BinaryRun killed = run_program(
        find_program("ruby")->string(), {"app.rb"},
        {.cwd = scratch_.path(),
         .env = {{"ZELVANE_MODE", std::string(mode)}, {"ZELVANE_UNIT_RB_TALLY_LOOP", "original"}}});
    EXPECT_EQ(killed.exit_code, 0) << killed.err;
    // The results are those of the shadow run, but the counters stay at 0 because no call was
    // compared.
    EXPECT_EQ(killed.out, "bumped 2\n2\n[4, 5]\n3\n[0, 0]\n") << mode << killed.err;
  }

  // A port that prints another text no longer matches the recording.
  std::string planted(kTallyPort);
  // 9 is the length of "bumped {}". Only the printed text changes, so the diff must fail on
  // `stdout` alone. If the port's wording changes, this search must follow it: `replace` throws
  // when the text is not found.
  planted.replace(planted.find("bumped {}"), 9, "bump {}");
  ASSERT_NO_FATAL_FAILURE(port_build_and_diff(crate, planted, cargo_, 1));
}

TEST_F(RubyLoopCli, PortsAMethodOfADebianRubyLibrary) {
  // The path names one version of the gem, so a system with another version skips this test.
  const fs::path installed =
      "/usr/share/rubygems-integration/all/gems/rainbow-3.1.1/lib/rainbow/string_utils.rb";
  if (!fs::exists(installed)) GTEST_SKIP() << "ruby-rainbow is not installed";
  const fs::path repo = scratch_.path() / "repo";
  write_file(repo / "lib/rainbow/string_utils.rb", read_file(installed));
  const fs::path crate = bridge_and_record(repo, "lib/rainbow/string_utils.rb", "rb-rainbow-loop",
                                           kRainbowInputs, scratch_.path());
  const std::string cases = read_file(crate / "cases.jsonl");
  EXPECT_NE(cases.find(R"("ok":"red and bold")"), std::string::npos) << cases;
  EXPECT_NE(cases.find(R"("error_type":"NoMethodError")"), std::string::npos) << cases;

  if (cargo_.skip) GTEST_SKIP() << *cargo_.skip;
  ASSERT_NO_FATAL_FAILURE(port_build_and_diff(crate, kRainbowPort, cargo_, 0));

  // Dropping the closing reset is caught.
  std::string planted(kRainbowPort);
  // The 25 characters are the statement's 24 and the line end after it, which leaves an empty `if`
  // that still compiles. "hi" with [31] then lacks its reset, while the text that already ended in
  // one still matches.
  planted.replace(planted.find("out.push_str(\"\\x1b[0m\");"), 25, "");
  ASSERT_NO_FATAL_FAILURE(port_build_and_diff(crate, planted, cargo_, 1));
}

// A parameter whose default is an integer but whose documentation says it also takes `false`
// is typed as both, so `record` draws `false` for it and a port that takes only integers cannot
// pass unseen.
TEST_F(RubyLoopCli, ADocumentedFalseBesideAnIntegerDefaultIsRecordedAndDiffed) {
  const fs::path repo = scratch_.path() / "repo";
  write_file(repo / "lib/fill.rb", kFill);
  ASSERT_EQ(run_zelvane({"bridge", repo.string(), "lib/fill.rb"}).exit_code, 0);
  const fs::path crate = repo / "rust/fill-rs";
  EXPECT_NE(read_file(crate / "zelvane.json").find("\"ts_type\": \"int | boolean\""),
            std::string::npos);
  const BinaryRun record = run_zelvane({"record", crate.string(), "--count", "40"});
  ASSERT_EQ(record.exit_code, 0) << record.err;
  const std::string cases = read_file(crate / "cases.jsonl");
  // The comma before `false` makes it the second argument, and `ok` after it shows that the
  // original returned a value for it.
  EXPECT_NE(cases.find(R"(,false],"ok":)"), std::string::npos) << cases;

  if (cargo_.skip) GTEST_SKIP() << *cargo_.skip;
  ASSERT_NO_FATAL_FAILURE(port_build_and_diff(crate, kFillPort, cargo_, 0));
  // A port that refuses `false`, as one taking an integer would, is caught.
  std::string planted(kFillPort);
  // With `false` no longer handled first, the port fails once it has a second word to place. A
  // text of one word or none gives the same result as before, so the diff relies on a recorded
  // boolean width beside a text of several words.
  planted.replace(planted.find("Value::Bool(false)"), 18, "Value::Bool(true)");
  ASSERT_NO_FATAL_FAILURE(port_build_and_diff(crate, planted, cargo_, 1));
}

// Strings in ISO-8859-1 and ASCII-8BIT are recorded with their encoding and bytes. A port taking
// a `String` refuses them visibly, one taking any JSON value gets and gives them as such, and the
// app then sees the original's encoding and bytes with Rust answering.
TEST_F(RubyLoopCli, StringsInOtherEncodingsCrossWithTheirEncodingAndBytes) {
  const fs::path repo = scratch_.path() / "repo";
  write_file(repo / "lib/latin.rb", kLatin);
  const fs::path crate =
      bridge_and_record(repo, "lib/latin.rb", "latin-rs", kLatinInputs, scratch_.path());
  const std::string cases = read_file(crate / "cases.jsonl");
  for (std::string_view recorded : {R"("ok":{"$enc":["ISO-8859-1",[67,65,70,201]]})",
                                    R"("ok":{"$enc":["ASCII-8BIT",[72,255,73]]})", R"("ok":"ABC")"})
    EXPECT_NE(cases.find(recorded), std::string::npos) << recorded << cases;

  if (cargo_.skip) GTEST_SKIP() << *cargo_.skip;
  ASSERT_NO_FATAL_FAILURE(port_build_and_diff(crate, latin_port("String"), cargo_, 1));
  // The helper keeps its output to itself, so the diff is run again to read the report.
  const BinaryRun refused = run_zelvane({"diff", crate.string()}, cargo_.options);
  EXPECT_NE(refused.out.find("2/5 cases match"), std::string::npos) << refused.out;
  // A string inside an array is refused as one standing alone, and the error says where.
  for (std::string_view at : {"", " at `texts[1]`"})
    EXPECT_NE(refused.out.find(fmt::format("\"error\":\"a string in ISO-8859-1{} cannot cross "
                                           "into a Rust `String`, which holds UTF-8 text: take "
                                           "`serde_json::Value`",
                                           at)),
              std::string::npos)
        << at << refused.out;
  // Switched on, the app gets UTF-8 results as the original gives them, and the TypeError.
  write_file(scratch_.path() / "typed.rb",
             "require_relative \"repo/rust/latin-rs/ruby/latin_rs\"\n"
             "p Latin.shout_all([\"ab\", \"stra\\u00DFe\"]).map { |t| [t, t.encoding.name] }\n"
             "begin\n  Latin.shout_all([\"ab\", \"caf\\xE9\".force_encoding(\"ISO-8859-1\")])\n"
             "rescue TypeError => e\n  puts e.message\nend\n");
  // This must run while the `String` port is still the one built, as the next port accepts the
  // same array.
  BinaryRun typed =
      run_program(find_program("ruby")->string(), {"typed.rb"}, {.cwd = scratch_.path()});
  EXPECT_EQ(typed.exit_code, 0) << typed.err;
  // The index in `texts[1]` counts from 0. The refusal reaches the app as a TypeError it can
  // rescue, with a message that names the type to take instead.
  EXPECT_EQ(typed.out,
            "[[\"AB\", \"UTF-8\"], [\"STRASSE\", \"UTF-8\"]]\n"
            "a string in ISO-8859-1 at `texts[1]` cannot cross into a Rust `String`, which holds "
            "UTF-8 text: take `serde_json::Value`, which gets it as {\"$enc\": [encoding, "
            "bytes]}\n");

  // The same five cases, not recorded again, now all match: only the port's types and the bindings
  // refreshed from them have changed.
  ASSERT_NO_FATAL_FAILURE(port_build_and_diff(crate, latin_port("any"), cargo_, 0));
  // The app loads only the wrapper. Comparing with a string forced to ISO-8859-1 checks the
  // encoding as well as the bytes, and `.b` makes the ASCII-8BIT argument.
  write_file(scratch_.path() / "app.rb",
             "require_relative \"repo/rust/latin-rs/ruby/latin_rs\"\n"
             "up = Latin.shout(\"caf\\xE9\".force_encoding(\"ISO-8859-1\"))\n"
             "p [up.encoding.name, up.bytes, up == \"CAF\\xC9\".force_encoding(\"ISO-8859-1\")]\n"
             "b = Latin.shout(\"h\\xFFi\".b)\np [b.encoding.name, b.bytes]\n"
             "p Latin.shout(\"stra\\u00DFe\")\n");
  BinaryRun app = run_program(find_program("ruby")->string(), {"app.rb"}, {.cwd = scratch_.path()});
  EXPECT_EQ(app.exit_code, 0) << app.err;
  EXPECT_EQ(app.out,
            "[\"ISO-8859-1\", [67, 65, 70, 201], true]\n[\"ASCII-8BIT\", [72, 255, 73]]\n"
            "\"STRASSE\"\n");

  // Generated inputs hold such strings now that the port can take them.
  ASSERT_EQ(run_zelvane({"record", crate.string(), "--count", "5"}).exit_code, 0);
  // The generated bytes 97, 255, 98 come back as 65, 255, 66: the two letters are raised and the
  // byte outside ASCII is kept.
  EXPECT_NE(
      read_file(crate / "cases.jsonl")
          .find(
              R"("args":[{"$enc":["ASCII-8BIT",[97,255,98]]}],"ok":{"$enc":["ASCII-8BIT",[65,255,66]]})"),
      std::string::npos)
      << read_file(crate / "cases.jsonl");
  // No build is needed before this diff, since only the recorded cases have changed and the
  // extension is still that of the JSON value port.
  const BinaryRun again = run_zelvane({"diff", crate.string()}, cargo_.options);
  EXPECT_EQ(again.exit_code, 0) << again.out << again.err;
}

}  // namespace
}  // namespace zelvane::testing
