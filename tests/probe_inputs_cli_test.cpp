// `zelvane record` and `gate` on code whose faults sit where values drawn by type alone never
// reach: a bound of the body, a pattern's repetition, a helper that holds the constants. The
// recording holds inputs built around what the code is written with, so a port off by one there
// fails `diff`; a function whose recorded cases all threw is not taken as checked; and the
// recording and the bindings follow the files the unit really uses.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "json/read.h"
#include "support/cargo_shim.h"
#include "support/file_tree.h"
#include "support/golden.h"
#include "support/run_binary.h"

namespace zelvane::testing {
namespace {

namespace fs = std::filesystem;

// The two conversions of the PyPI package roman 4.2 (ZPL 2.1, tests/fixtures/python-roman). The
// range test is `-1 < n < 5000` and the pattern allows four M's; the edge values of the integer
// and string tables are all far from both.
TEST(ProbeInputsCli, PythonBoundsAndPatternRepeatsAreRecordedAndAPortOffByOneThereFailsDiff) {
  if (!find_program("python3")) GTEST_SKIP() << "python3 is not installed";
  ScratchDir scratch;
  const fs::path repo = scratch.path() / "repo";
  fs::copy(source_path("tests/fixtures/python-roman"), repo, fs::copy_options::recursive);
  const BinaryRun bridge = run_zelvane({"bridge", repo.string(), "roman.py", "--name", "roman-rs"});
  ASSERT_EQ(bridge.exit_code, 0) << bridge.err;
  const fs::path crate = repo / "rust/roman-rs";

  const BinaryRun record = run_zelvane({"record", crate.string()});
  ASSERT_EQ(record.exit_code, 0) << record.err;
  const std::string cases = read_file(crate / "cases.jsonl");
  for (const char* call : {R"("fn": "toRoman", "args": [4999], "ok": "MMMMCMXCIX")",
                           R"("fn": "toRoman", "args": [5000], "error": )",
                           R"("fn": "fromRoman", "args": ["MMMM"], "ok": 4000)",
                           R"("fn": "fromRoman", "args": ["MMMMM"], "error": )"})
    EXPECT_NE(cases.find(call), std::string::npos) << call << "\n" << cases;

  // Stand-ins for the built port: the original with the upper bound one lower, and with a
  // thousands group of at most three M's.
  std::string port = read_file(repo / "roman.py");
  const auto replaced = [&](std::string_view from, std::string_view to) {
    std::string text = port;
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
  };
  write_file(crate / "python/roman_rs/_native.so");
  const struct {
    const char* from;
    const char* to;
    const char* mismatch;
  } kBugs[] = {
      {"-1 < n < 5000", "-1 < n < 4999", "- toRoman(4999): expected {\"ok\":\"MMMMCMXCIX\"}"},
      {"M{0,4}", "M{0,3}", "- fromRoman(\"MMMM\"): expected {\"ok\":4000}"},
  };
  for (const auto& bug : kBugs) {
    write_file(crate / "python/roman_rs/__init__.py", replaced(bug.from, bug.to));
    const BinaryRun diff = run_zelvane({"diff", crate.string()});
    EXPECT_EQ(diff.exit_code, 1) << bug.to << "\n" << diff.out << diff.err;
    EXPECT_NE(diff.out.find(bug.mismatch), std::string::npos) << bug.to << "\n" << diff.out;
  }
  // The original itself matches every case.
  write_file(crate / "python/roman_rs/__init__.py", port);
  const BinaryRun same = run_zelvane({"diff", crate.string()});
  EXPECT_EQ(same.exit_code, 0) << same.out << same.err;
}

// A port that always fails matched every case of a function whose recorded cases all threw. The
// gate says what is not checked until the user accepts it for that function.
TEST(ProbeInputsCli, AFunctionWhoseRecordedCasesAllThrewFailsTheGateUntilAccepted) {
  if (!find_program("python3")) GTEST_SKIP() << "python3 is not installed";
  ScratchDir scratch;
  CargoForTests cargo = cargo_for_tests(scratch.path());
  if (cargo.skip) GTEST_SKIP() << *cargo.skip;
  const fs::path repo = scratch.path() / "repo";
  // Only a token whose checksum is the one it names returns: no generated input has it.
  write_file(repo / "tokens.py",
             "import zlib\n\n\n"
             "def token_user(token: str) -> str:\n"
             "    if zlib.crc32(token.encode()) != 0x5EED1234:\n"
             "        raise ValueError(\"bad token\")\n"
             "    return token.split(\":\")[0]\n");
  ASSERT_EQ(run_zelvane({"bridge", repo.string(), "tokens.py", "--name", "tokens-rs"}).exit_code,
            0);
  const fs::path crate = repo / "rust/tokens-rs";
  const BinaryRun record = run_zelvane({"record", crate.string(), "--count", "20"});
  ASSERT_EQ(record.exit_code, 0) << record.err;
  ASSERT_EQ(read_file(crate / "cases.jsonl").find("\"ok\""), std::string::npos)
      << read_file(crate / "cases.jsonl");

  // A port that always fails: every recorded case matches.
  write_file(crate / "src/port.rs",
             "//! The Rust port of `tokens.py`.\n\n"
             "#![forbid(unsafe_code)]\n\n"
             "/// Port of `token_user` (`tokens.py:4`).\n"
             "pub fn token_user(token: String) -> Result<String, String> {\n"
             "    let _ = token;\n"
             "    Err(\"ValueError: bad token\".to_string())\n"
             "}\n");
  const std::vector<std::string> gate = {"gate", crate.string(),     "--held-out-seed",
                                         "3",    "--held-out-cases", "10"};
  const BinaryRun refused = run_zelvane(gate, cargo.options);
  EXPECT_EQ(refused.exit_code, 1) << refused.out << refused.err;
  EXPECT_NE(refused.out.find("FAIL  behavior    76/76 recorded cases match; no recorded case of "
                             "token_user (76 threw) returned"),
            std::string::npos)
      << refused.out;
  EXPECT_NE(refused.out.find("no recorded case of token_user ("), std::string::npos) << refused.out;
  EXPECT_NE(refused.out.find("returned, so what it returns is not checked"), std::string::npos)
      << refused.out;
  // The fix names the crate as it runs from the folder the gate ran in.
  EXPECT_NE(refused.out.find("fix: zelvane record " + crate.string() + " --inputs FILE"),
            std::string::npos)
      << refused.out;

  std::vector<std::string> accepted = gate;
  accepted.insert(accepted.end(), {"--accept-errors-only", "token_user"});
  const BinaryRun passed = run_zelvane(accepted, cargo.options);
  EXPECT_NE(passed.out.find("only errors checked, as accepted (--accept-errors-only): token_user"),
            std::string::npos)
      << passed.out << passed.err;
  EXPECT_EQ(passed.exit_code, 0) << passed.out << passed.err;
}

// An ES module in TypeScript names its helper `./util.js`: the recording depends on util.ts, so
// a change there shows in `map --check`.
TEST(ProbeInputsCli, TsRecordingDependsOnTheTsSourceOfAJsSpecifier) {
  if (!find_program("node")) GTEST_SKIP() << "node is not installed";
  ScratchDir scratch;
  const fs::path repo = scratch.path() / "repo";
  write_file(repo / "package.json", "{\"name\": \"labels\", \"type\": \"module\"}\n");
  write_file(repo / "src/unit.ts",
             "import { pad } from './util.js';\n\n"
             "export function label(text: string): string {\n"
             "  return pad(text);\n"
             "}\n");
  write_file(repo / "src/util.ts",
             "export function pad(text: string): string {\n"
             "  return '[' + text + ']';\n"
             "}\n");
  fs::create_directory_symlink(source_path("deps/node_modules"), repo / "node_modules");
  ASSERT_EQ(
      run_zelvane({"bridge", repo.string(), "src/unit.ts", "--kind", "napi", "--name", "labels-rs"})
          .exit_code,
      0);
  const fs::path crate = repo / "rust/labels-rs";
  const BinaryRun record = run_zelvane({"record", crate.string(), "--count", "3"});
  ASSERT_EQ(record.exit_code, 0) << record.out << record.err;
  EXPECT_NE(read_file(crate / "recorded-from.json").find("\"files\": 2"), std::string::npos)
      << read_file(crate / "recorded-from.json");
  const BinaryRun before = run_zelvane({"map", "--check"}, BinaryOptions{.cwd = repo});
  EXPECT_EQ(before.exit_code, 0) << before.out << before.err;

  write_file(repo / "src/util.ts",
             "export function pad(text: string): string {\n"
             "  return '<' + text + '>';\n"
             "}\n");
  const BinaryRun after = run_zelvane({"map", "--check"}, BinaryOptions{.cwd = repo});
  EXPECT_EQ(after.exit_code, 1) << after.out << after.err;
  EXPECT_NE(after.out.find("changed upstream"), std::string::npos) << after.out;
}

// The bindings of a Go crate are made from the Go sources of its manifest's root: a root without
// any is refused before a file is written, not bound as a package of another name.
TEST(ProbeInputsCli, GoRefreshRefusesARootThatHoldsNoGoSources) {
  if (!find_program("go")) GTEST_SKIP() << "go is not installed";
  ScratchDir scratch;
  const fs::path repo = scratch.path() / "smetrics";
  fs::copy(source_path("tests/fixtures/go-hamming"), repo, fs::copy_options::recursive);
  BinaryOptions go;
  go.env["GOMODCACHE"] = source_path("deps/go-modules").string();
  go.env["GOPROXY"] = "off";
  go.env["GOFLAGS"] = "-mod=mod";
  const BinaryRun bridge =
      run_zelvane({"bridge", repo.string(), "hamming.go", "--name", "hamming-go"}, go);
  ASSERT_EQ(bridge.exit_code, 0) << bridge.err;
  const fs::path crate = repo / "rust/hamming-go";
  const std::string wrapper = read_file(crate / "go/smetrics.go");

  fs::create_directories(repo / "empty");
  std::string manifest = read_file(crate / "zelvane.json");
  const std::size_t at = manifest.find("\"root\": \"../..\"");
  ASSERT_NE(at, std::string::npos) << manifest;
  manifest.replace(at, 15, "\"root\": \"../../empty\"");
  write_file(crate / "zelvane.json", manifest);

  const BinaryRun refresh = run_zelvane({"refresh", crate.string()}, go);
  EXPECT_EQ(refresh.exit_code, 2) << refresh.out << refresh.err;
  EXPECT_NE(refresh.err.find("cannot read the Go sources of `hamming.go` under "),
            std::string::npos)
      << refresh.err;
  EXPECT_NE(refresh.err.find("is `root` in zelvane.json right?"), std::string::npos) << refresh.err;
  EXPECT_FALSE(fs::exists(crate / "go/port.go"));
  EXPECT_EQ(read_file(crate / "go/smetrics.go"), wrapper);
}

// The Soundex code of the Ruby gem text 1.3.1 (Expat, tests/fixtures/ruby-text-soundex) maps
// letters to digits with `tr!`: each letter of that set is a character the code treats apart, so
// the recording splices them into strings, and a port that gives R the digit of M and N fails
// `diff` (the whole set, the only place R stood before, runs out of digits before it).
TEST(ProbeInputsCli, RubyTrSetsLettersAreRecordedAndAPortMappingOneWrongFailsDiff) {
  if (!find_program("ruby")) GTEST_SKIP() << "ruby is not installed";
  ScratchDir scratch;
  const fs::path repo = scratch.path() / "repo";
  fs::copy(source_path("tests/fixtures/ruby-text-soundex"), repo, fs::copy_options::recursive);
  const BinaryRun bridge =
      run_zelvane({"bridge", repo.string(), "lib/text/soundex.rb", "--name", "soundex-rs"});
  ASSERT_EQ(bridge.exit_code, 0) << bridge.err;
  const fs::path crate = repo / "rust/soundex-rs";
  const BinaryRun record = run_zelvane({"record", crate.string()});
  ASSERT_EQ(record.exit_code, 0) << record.err;
  const std::string cases = read_file(crate / "cases.jsonl");
  for (const char* call : {R"("args":["abR"],"ok":"A160")", R"("args":["H"],"ok":"H000")"})
    EXPECT_NE(cases.find(call), std::string::npos) << call << "\n" << cases;

  // A stand-in for the built port: the original, loaded as the wrapper, with R coded 5.
  const std::string original = read_file(repo / "lib/text/soundex.rb");
  std::string wrong = original;
  const std::size_t at = wrong.find("334556\"");
  ASSERT_NE(at, std::string::npos);
  wrong.replace(at, 7, "334555\"");
  write_file(crate / "ruby/soundex_rs_native.so");
  write_file(crate / "ruby/soundex_rs.rb", wrong);
  const BinaryRun diff = run_zelvane({"diff", crate.string()});
  EXPECT_EQ(diff.exit_code, 1) << diff.out << diff.err;
  EXPECT_NE(diff.out.find(R"(- soundex("abR"): expected {"ok":"A160"}, got {"ok":"A150"})"),
            std::string::npos)
      << diff.out;
  write_file(crate / "ruby/soundex_rs.rb", original);
  const BinaryRun same = run_zelvane({"diff", crate.string()});
  EXPECT_EQ(same.exit_code, 0) << same.out << same.err;
}

// American Soundex steps over H and W without breaking a run of one code: "BHB" is B000, as
// "BB" is. The recording puts the body's one-letter texts between two letters of its code sets,
// so a port that lets H break the run (B100) has cases that tell it apart.
constexpr std::string_view kSoundex = R"(module Phonetic
  CODES = { "BFPV" => "1", "CGJKQSXZ" => "2", "DT" => "3", "L" => "4", "MN" => "5", "R" => "6" }

  def self.soundex(s)
    return "" if s.empty?
    s = s.upcase
    result = s[0]
    last = code_of(s[0])
    count = 1
    s[1..].each_char do |letter|
      code = code_of(letter)
      if code
        if code != last
          result += code
          count += 1
        end
        last = code
      elsif letter != "H" && letter != "W"
        last = nil
      end
      break if count == 4
    end
    result + "0" * (4 - count)
  end

  def self.code_of(letter)
    CODES.each { |set, code| return code if set.include?(letter) }
    nil
  end
end
)";

TEST(ProbeInputsCli,
     RubySeparatorBetweenTwoLettersOfOneCodeIsRecordedAndAPortSplittingThereFailsDiff) {
  if (!find_program("ruby")) GTEST_SKIP() << "ruby is not installed";
  ScratchDir scratch;
  const fs::path repo = scratch.path() / "repo";
  write_file(repo / "lib/phonetic.rb", std::string(kSoundex));
  ASSERT_EQ(run_zelvane({"bridge", repo.string(), "lib/phonetic.rb"}).exit_code, 0);
  const fs::path crate = repo / "rust/phonetic-rs";
  const BinaryRun record = run_zelvane({"record", crate.string()});
  ASSERT_EQ(record.exit_code, 0) << record.err;
  const std::string cases = read_file(crate / "cases.jsonl");
  for (const char* call : {R"("args":["BHB"],"ok":"B000")", R"("args":["CHG"],"ok":"C000")"})
    EXPECT_NE(cases.find(call), std::string::npos) << call << "\n" << cases;

  // A stand-in for the built port: the original, loaded as the wrapper, with H and W breaking
  // the run as a vowel does.
  std::string wrong(kSoundex);
  const std::string_view skip = R"(elsif letter != "H" && letter != "W")";
  const std::size_t at = wrong.find(skip);
  ASSERT_NE(at, std::string::npos);
  wrong.replace(at, skip.size(), "else");
  write_file(crate / "ruby/phonetic_rs_native.so");
  write_file(crate / "ruby/phonetic_rs.rb", wrong);
  const BinaryRun diff = run_zelvane({"diff", crate.string()});
  EXPECT_EQ(diff.exit_code, 1) << diff.out << diff.err;
  EXPECT_NE(diff.out.find(R"(soundex("BHB"): expected {"ok":"B000"}, got {"ok":"B100"})"),
            std::string::npos)
      << diff.out;
}

// gnulib's filevercmp (LGPLv3+, tests/fixtures/c-filevercmp) sorts "." first, then "..", then
// other names with a leading dot: a block only two strings that both start with "." reach. The
// recording puts the body's texts at the start of both, alone and repeated in one of them, so the
// block runs and a port that takes "..." for ".." has a case that tells them apart.
TEST(ProbeInputsCli, CBothStringsStartWithTheBodysTextSoTheLeadingDotBlockRuns) {
  if (!find_program("cc") || !find_program("gcov")) GTEST_SKIP() << "needs cc and gcov";
  ScratchDir scratch;
  const fs::path repo = scratch.path() / "repo";
  fs::copy(source_path("tests/fixtures/c-filevercmp"), repo, fs::copy_options::recursive);
  const BinaryRun bridge =
      run_zelvane({"bridge", repo.string(), "filevercmp.c", "--name", "filevercmp-rs"});
  ASSERT_EQ(bridge.exit_code, 0) << bridge.err;
  const fs::path crate = repo / "rust/filevercmp-rs";
  const BinaryRun record = run_zelvane({"record", crate.string()});
  ASSERT_EQ(record.exit_code, 0) << record.err;
  const std::string cases = read_file(crate / "cases.jsonl");
  for (const char* call : {R"("args":["...",".a..b"],"ok":205)", R"("args":[".",".a..b"],"ok":-1)"})
    EXPECT_NE(cases.find(call), std::string::npos) << call << "\n" << cases;
  // Of the leading-dot block only the two returns for ".." on the right are left unrun.
  EXPECT_NE(record.out.find("never ran: filevercmp.c: 117, 160, 162 (add inputs"),
            std::string::npos)
      << record.out;
}

}  // namespace
}  // namespace zelvane::testing
