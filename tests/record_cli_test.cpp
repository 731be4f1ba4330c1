// `zelvane record` seen from outside: the cases a TS unit of the example, a function of a
// published npm package and a module of a published Python package record, the same bytes on a
// second run, the refusals that keep the previous recording, an input the original hangs on, a
// batch whose inputs switch between two modules, the pinned clock, two records of one crate at
// once, and the calls captured from node's test runner and from pytest.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <future>
#include <limits>
#include <sstream>
#include <string>

#include "json/read.h"
#include "json/value.h"
#include "json/write.h"
#include "support/cargo_shim.h"
#include "support/file_tree.h"
#include "support/golden.h"
#include "support/processes.h"
#include "support/run_binary.h"

namespace zelvane::testing {
namespace {

namespace fs = std::filesystem;

// A copy of the example with the project's pinned tsx where a TS project keeps its dev tools.
struct BridgedExample {
  ScratchDir scratch;
  fs::path repo;
  fs::path crate;
  std::optional<std::string> skip;

  BridgedExample(std::string_view fixture, std::string_view unit, std::string_view crate_name) {
    if (!find_program("node")) {
      skip = "node is not installed";
      return;
    }
    repo = scratch.path() / "repo";
    fs::copy(source_path(fixture), repo, fs::copy_options::recursive);
    fs::create_directory_symlink(source_path("deps/node_modules"), repo / "node_modules");
    BinaryRun bridge = run_zelvane({"bridge", repo.string(), std::string(unit)});
    if (bridge.exit_code != 0) throw std::runtime_error(bridge.err);
    crate = repo / "rust" / crate_name;
  }
};

// What `record` says of the coverage of `.ts` sources that a Node without type stripping ran
// through tsx.
constexpr std::string_view kTsxCoverageUnmeasured =
    "Coverage: line coverage of the original was not measured, so nothing shows how much of it "
    "the recorded cases ran: Node measures no lines of `.ts` sources that it runs through tsx; "
    "record with Node 22.6 or later, which strips the types itself";

std::string first_lines(const std::string& text, int count) {
  std::size_t end = 0;
  for (int i = 0; i < count && end != std::string::npos; ++i)
    end = text.find('\n', end + 1);
  return text.substr(0, end == std::string::npos ? text.size() : end + 1);
}

TEST(RecordCli, RecordsATsUnitThroughNodeTheSameWayTwice) {
  BridgedExample example("examples/ts-app", "src/text", "text-rs");
  if (example.skip) GTEST_SKIP() << *example.skip;
  BinaryRun run = run_zelvane({"record", example.crate.string(), "--count", "5"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  // A Node that strips types (on PATH or installed beside zelvane) measures the lines; tsx does
  // not.
  constexpr std::string_view kMeasured =
      "Coverage: the recorded cases ran 24 of the original's 24 lines (100%)";
  const std::string_view coverage =
      run.out.find(kMeasured) != std::string::npos ? kMeasured : kTsxCoverageUnmeasured;
  // Five generated cases per function, their edge variants, then at most five of each kind built
  // around the body, a short text of the body between two characters of another among them.
  EXPECT_EQ(run.out, fmt::format("Recorded 112 cases (0 threw) in {}\n  countWords: 37\n  "
                                 "slugify: 39\n  titleCase: 36\n{}\n",
                                 (example.crate / "cases.jsonl").string(), coverage));
  const std::string cases = read_file(example.crate / "cases.jsonl");
  EXPECT_EQ(first_lines(cases, 3),
            "{\"fn\":\"slugify\",\"args\":[\"a..b\"],\"ok\":\"a-b\",\"post\":true}\n"
            "{\"fn\":\"slugify\",\"args\":[\"a😀b😀c\"],\"ok\":\"a-b-c\",\"post\":true}\n"
            "{\"fn\":\"slugify\",\"args\":[\"line1\\nline2\"],\"ok\":\"line1-line2\","
            "\"post\":true}\n");
  const std::string recorded_from = read_file(example.crate / "recorded-from.json");
  EXPECT_NE(recorded_from.find("\"unit\": \"src/text/\""), std::string::npos) << recorded_from;
  EXPECT_NE(recorded_from.find("\"cases\": 112"), std::string::npos) << recorded_from;

  BinaryRun again = run_zelvane({"record", example.crate.string(), "--count", "5"});
  ASSERT_EQ(again.exit_code, 0) << again.err;
  EXPECT_EQ(read_file(example.crate / "cases.jsonl"), cases);
  EXPECT_EQ(read_file(example.crate / "recorded-from.json"), recorded_from);
}

// content-type's two functions as TypeScript: generated texts are almost never media types, so
// `parse` throws on nearly all of them while the given `format` calls succeed. The record says
// so for `parse` although most of the recording did not throw, and says that coverage was not
// measured; the gate does not pass its coverage row on a coverage nobody measured.
TEST(RecordCli, MostlyThrowingFunctionAndUnmeasuredCoverageAreReported) {
  if (!find_program("node")) GTEST_SKIP() << "node is not installed";
  ScratchDir scratch;
  CargoForTests cargo = cargo_for_tests(scratch.path());
  if (cargo.skip) GTEST_SKIP() << *cargo.skip;
  const fs::path repo = scratch.path() / "repo";
  fs::copy(source_path("tests/fixtures/content-type"), repo, fs::copy_options::recursive);
  fs::create_directory_symlink(source_path("deps/node_modules"), repo / "node_modules");
  // A package name of its own: other suites build `index-rs` crates in the shared target
  // folder, and a crate finding its name taken there builds every dependency again in its own.
  ASSERT_EQ(run_zelvane({"bridge", repo.string(), "index.ts", "--kind", "napi", "--name",
                         "content-type-rs"})
                .exit_code,
            0);
  const fs::path crate = repo / "rust/content-type-rs";
  std::string inputs;
  for (int i = 0; i < 200; ++i) {
    inputs += fmt::format(
        "{{\"fn\": \"format\", \"args\": [{{\"type\": \"text/plain\", \"parameters\": "
        "{{\"charset\": \"utf-{}\"}}}}]}}\n",
        i);
  }
  write_file(scratch.path() / "in.jsonl", inputs);
  const BinaryRun run = run_zelvane({"record", crate.string(), "--count", "20", "--inputs",
                                     (scratch.path() / "in.jsonl").string()});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.out.find("recorded cases threw: the generated inputs"), std::string::npos)
      << run.out;
  const std::size_t warning = run.out.find("Warning: ");
  ASSERT_NE(warning, std::string::npos) << run.out;
  const std::string line = run.out.substr(warning, run.out.find('\n', warning) - warning);
  EXPECT_NE(line.find(" recorded cases of parse threw: the generated inputs probably do not fit "
                      "its parameters, so its recording mostly checks error paths. Add real "
                      "inputs with --inputs, annotate the parameter types, or record the "
                      "original's own tests with --from-tests."),
            std::string::npos)
      << line;
  EXPECT_EQ(run.out.find("recorded cases of format threw"), std::string::npos) << run.out;

  const bool measured = run.out.find("Coverage: the recorded cases ran") != std::string::npos;
  if (!measured) {
    EXPECT_NE(run.out.find(kTsxCoverageUnmeasured), std::string::npos) << run.out;
  }

  const BinaryRun gate =
      run_zelvane({"gate", crate.string(), "--json", "--held-out-cases", "0"}, cargo.options);
  const json::Value report = json::parse(gate.out);
  const json::Object* coverage = nullptr;
  for (const json::Value& check : report.as_object().at("checks").as_array()) {
    if (check.as_object().at("name").as_string() == "coverage") coverage = &check.as_object();
  }
  ASSERT_NE(coverage, nullptr) << gate.out;
  EXPECT_EQ(coverage->at("passed").as_bool(), measured) << gate.out;
  if (!measured) {
    EXPECT_EQ("Coverage: " + coverage->at("detail").as_string(), kTsxCoverageUnmeasured);
    EXPECT_EQ(coverage->at("fix").as_string(),
              "put Node 22.6 or later first on PATH, which strips the types itself and measures "
              "the lines of `.ts` sources, then `zelvane record rust/content-type-rs`");
  }
}

TEST(RecordCli, RecordsAFunctionOfAPublishedNpmPackage) {
  ScratchDir scratch;
  if (!find_program("node")) GTEST_SKIP() << "node is not installed";
  fs::path repo = scratch.path() / "semver";
  fs::copy(source_path("deps/npm-samples/node_modules/semver"), repo, fs::copy_options::recursive);
  ASSERT_EQ(run_zelvane({"bridge", repo.string(), "internal/"}).exit_code, 0);
  fs::path crate = repo / "rust/internal-rs";
  write_file(scratch.path() / "in.jsonl",
             "{\"fn\": \"compareIdentifiers\", \"args\": [\"10\", \"9\"]}\n"
             "{\"fn\": \"compareIdentifiers\", \"args\": [\"alpha\", \"1\"]}\n"
             "{\"fn\": \"rcompareIdentifiers\", \"args\": [\"a\", \"b\"]}\n");
  BinaryRun run = run_zelvane({"record", crate.string(), "--count", "0", "--inputs",
                               (scratch.path() / "in.jsonl").string()});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(read_file(crate / "cases.jsonl"),
            "{\"fn\":\"compareIdentifiers\",\"args\":[\"10\",\"9\"],\"ok\":1,\"post\":true}\n"
            "{\"fn\":\"compareIdentifiers\",\"args\":[\"alpha\",\"1\"],\"ok\":1,\"post\":true}\n"
            "{\"fn\":\"rcompareIdentifiers\",\"args\":[\"a\",\"b\"],\"ok\":1,\"post\":true}\n");
}

// python-slugify and text-unidecode as published, copied into a repository of their own.
TEST(RecordCli, RecordsAModuleOfAPublishedPythonPackage) {
  const fs::path installed = source_path("deps/python-packages");
  if (!fs::is_directory(installed / "slugify") || !fs::is_directory(installed / "text_unidecode"))
    GTEST_SKIP() << "python-slugify is not installed in deps/python-packages: run "
                    "scripts/install-deps";
  ScratchDir scratch;
  fs::path repo = scratch.path() / "repo";
  fs::create_directories(repo);
  for (const char* package : {"slugify", "text_unidecode"}) {
    fs::copy(installed / package, repo / package, fs::copy_options::recursive);
    fs::remove_all(repo / package / "__pycache__");
  }
  // The package picks its transliteration module at run time, which the map counts as dynamic code.
  BinaryRun bridge = run_zelvane({"bridge", repo.string(), "slugify/slugify.py", "--force"});
  ASSERT_EQ(bridge.exit_code, 0) << bridge.err;
  fs::path crate = repo / "rust/slugify-rs";
  write_file(
      scratch.path() / "in.jsonl",
      "{\"fn\": \"slugify\", \"args\": [\"Hello, World!\"]}\n"
      "{\"fn\": \"slugify\", \"args\": [\"Ça coûte 10 € &amp; plus\"], \"kwargs\": "
      "{\"backend\": \"text-unidecode\"}}\n"
      "{\"fn\": \"slugify\", \"args\": [\"影師嗎\"], \"kwargs\": {\"backend\": "
      "\"text-unidecode\"}}\n"
      "{\"fn\": \"slugify\", \"args\": [\"one two three four\", true, true, true, 9, true]}\n"
      "{\"fn\": \"slugify\", \"args\": [\"a b c\"], \"kwargs\": {\"algorithm\": \"fancy\"}}\n");
  const std::vector<std::string> record = {
      "record", crate.string(), "--count", "0", "--inputs", (scratch.path() / "in.jsonl").string()};
  BinaryRun run = run_zelvane(record);
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_TRUE(run.out.starts_with(fmt::format("Recorded 5 cases (1 threw) in {}\n  slugify: 5\n",
                                              (crate / "cases.jsonl").string())))
      << run.out;
  const std::string cases = read_file(crate / "cases.jsonl");
  EXPECT_EQ(cases,
            "{\"fn\": \"slugify\", \"args\": [\"Hello, World!\"], \"ok\": \"hello-world\", "
            "\"post\": true}\n"
            "{\"fn\": \"slugify\", \"args\": [\"Ça coûte 10 € &amp; plus\"], \"kwargs\": "
            "{\"backend\": \"text-unidecode\"}, \"ok\": \"ca-coute-10-eur-plus\", \"post\": true}\n"
            "{\"fn\": \"slugify\", \"args\": [\"影師嗎\"], \"kwargs\": {\"backend\": "
            "\"text-unidecode\"}, \"ok\": \"ying-shi-ma\", \"post\": true}\n"
            "{\"fn\": \"slugify\", \"args\": [\"one two three four\", true, true, true, 9, true], "
            "\"ok\": \"one-two\", \"post\": true}\n"
            "{\"fn\": \"slugify\", \"args\": [\"a b c\"], \"kwargs\": {\"algorithm\": \"fancy\"}, "
            "\"error\": \"ValueError: algorithm must be 'legacy' or 'modern'\", \"post\": true}\n");
  const std::string recorded_from = read_file(crate / "recorded-from.json");
  for (const char* expected : {"\"unit\": \"slugify/slugify.py\"", "\"cases\": 5",
                               "\"generated\": 5", "\"dropped\": 0", "\"inapplicable\": 0"})
    EXPECT_NE(recorded_from.find(expected), std::string::npos) << expected << recorded_from;

  ASSERT_EQ(run_zelvane(record).exit_code, 0);
  EXPECT_EQ(read_file(crate / "cases.jsonl"), cases);
  EXPECT_EQ(read_file(crate / "recorded-from.json"), recorded_from);
}

// The generated inputs of one function through `record --count 1`: one drawn list from the fixed
// tables, then that list once per boundary value of each parameter, in order, with only that
// parameter changed: a string parameter of a file that uses regular expressions gets the string
// boundary values and then the twelve regex traps.
TEST(RecordCli, GeneratedInputsComeFromTheFixedTablesInTheirOrder) {
  if (!find_program("python3")) GTEST_SKIP() << "python3 is not installed";
  ScratchDir scratch;
  const fs::path repo = scratch.path() / "repo";
  write_file(repo / "words.py",
             "import re\n\n\n"
             "def first_words(text: str, limit: int) -> list:\n"
             "    \"\"\"The first `limit` words of `text`.\"\"\"\n"
             "    return re.findall(r\"\\w+\", text)[:limit]\n");
  ASSERT_EQ(run_zelvane({"bridge", repo.string(), "words.py", "--name", "words-rs"}).exit_code, 0);
  const fs::path crate = repo / "rust/words-rs";
  const BinaryRun record = run_zelvane({"record", crate.string(), "--count", "1"});
  ASSERT_EQ(record.exit_code, 0) << record.err;
  EXPECT_NE(record.out.find("Regex traps (non-ASCII \\w, \\b and case folding) added for: "
                            "first_words"),
            std::string::npos)
      << record.out;

  std::vector<json::Array> args;
  std::istringstream lines(read_file(crate / "cases.jsonl"));
  for (std::string line; std::getline(lines, line);)
    args.push_back(json::parse(line).as_object().at("args").as_array());
  ASSERT_FALSE(args.empty());
  const json::Array base = args.front();
  ASSERT_EQ(base.size(), 2u);

  const std::vector<std::string> edge_strings = {"",
                                                 "a",
                                                 "ab",
                                                 "abc",
                                                 "hello",
                                                 "hello world",
                                                 "Hello World",
                                                 "HELLO",
                                                 "  padded  ",
                                                 "a.b.c",
                                                 "ns:key.path",
                                                 "a:b:c",
                                                 ":",
                                                 ".leading",
                                                 "trailing.",
                                                 "a..b",
                                                 "src/a/b.ts",
                                                 "./x/**/*.json",
                                                 "key_name-1",
                                                 "{name} has {count} items",
                                                 "line1\nline2",
                                                 "tab\tseparated",
                                                 "\u00fcn\u00efc\u00f6d\u00e9",
                                                 "stra\u00dfe",
                                                 "\u0130stanbul",
                                                 "\u03a3\u038a\u03a3\u03a5\u03a6\u039f\u03a3",
                                                 "\u65e5\u672c\u8a9e\u306e\u30c6\u30ad\u30b9\u30c8",
                                                 "emoji \U0001F44D\U0001F3FD mix",
                                                 "\U0001F600",
                                                 "a\U0001F600b\U0001F600c",
                                                 "\u00e9",
                                                 "\ufeffbom"};
  const std::vector<std::int64_t> edge_ints = {
      0, 1, -1, 2, 7, 42, 100, -100, 255, 2147483647, -2147483648, 9223372036854775807};
  // The drawn string is one entry of the table, or two of them joined.
  bool drawn = false;
  for (const std::string& a : edge_strings)
    for (const std::string& b : edge_strings)
      drawn = drawn || base[0].as_string() == a || base[0].as_string() == a + b;
  EXPECT_TRUE(drawn) << base[0].as_string();
  EXPECT_NE(std::find(edge_ints.begin(), edge_ints.end(), base[1].as_i64()), edge_ints.end());

  std::vector<json::Value> text_values = {
      "", "a", " ", "  padded  ", "hello world", "Hello World", "HELLO", "a.b.c", "line1\nline2",
      "tab\tseparated", "0", "-1", "true", "null", "\u00fcn\u00efc\u00f6d\u00e9", "stra\u00dfe",
      "\u0130stanbul", "\u65e5\u672c\u8a9e\u306e\u30c6\u30ad\u30b9\u30c8", "\U0001F600",
      "emoji \U0001F44D\U0001F3FD mix", "\ufeffbom",
      // The regex traps, after the string's own boundary values.
      "I\u0131 \u0130i", "K \u212a k", "\u017f s S",
      "x\u200dy \U0001F468\u200d\U0001F469\u200d\U0001F467", "a\u00a0b\u2009c\u3000d",
      "\u0661\u0662\u0663 \u0664\u0665", "\U0001D7D8\U0001D7D9 \u00b2\u00b3",
      "snake_case foo-bar o'neil", "\u01c5ungla \u01c4", "one\r\ntwo\u2028three\u0085four",
      "cafe\u0301 caf\u00e9", "\u03a3\u0391\u03a3 \u03c3\u03b1\u03c2 \u03c2"};
  std::vector<json::Value> limit_values = {0,
                                           1,
                                           -1,
                                           -7,
                                           2,
                                           255,
                                           256,
                                           2147483647,
                                           2147483648,
                                           -2147483648,
                                           -2147483649,
                                           9007199254740991,
                                           9007199254740993,
                                           std::numeric_limits<std::int64_t>::max(),
                                           std::numeric_limits<std::int64_t>::min()};
  std::vector<json::Array> want = {base};
  for (const json::Value& text : text_values)
    if (!(text == base[0])) want.push_back(json::Array{text, base[1]});
  for (const json::Value& limit : limit_values)
    if (!(limit == base[1])) want.push_back(json::Array{base[0], limit});
  // Then, as many as the count asks for, the lists built around what the body is written with:
  // its pattern first.
  want.push_back(json::Array{"\\w+", base[1]});
  // And a short text of the body (`_`, of the class `\w`) between two characters of another.
  want.push_back(json::Array{"\\_\\", base[1]});
  // After them, on the list with its integer at 10: the first of the pattern's characters twice
  // before the drawn text, and the lists around the body again.
  want.push_back(json::Array{"__" + base[0].as_string(), 10});
  want.push_back(json::Array{"\\w+", 10});
  ASSERT_EQ(args.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i)
    EXPECT_EQ(json::to_string(json::Value(args[i])), json::to_string(json::Value(want[i]))) << i;
}

TEST(RecordCli, RefusalsKeepThePreviousRecording) {
  BridgedExample example("examples/ts-app", "src/text", "text-rs");
  if (example.skip) GTEST_SKIP() << *example.skip;
  ASSERT_EQ(run_zelvane({"record", example.crate.string(), "--count", "2"}).exit_code, 0);
  const std::string before = read_file(example.crate / "cases.jsonl");

  write_file(example.scratch.path() / "extra.jsonl",
             "{\"fn\": \"slugify\", \"args\": [\"From Inputs\"]}\n"
             "{\"fn\": \"countWords\", \"args\": [\"a b c\"]}\n"
             "not json\n");
  BinaryRun bad_inputs = run_zelvane({"record", example.crate.string(), "--inputs",
                                      (example.scratch.path() / "extra.jsonl").string()});
  EXPECT_EQ(bad_inputs.exit_code, 2);
  EXPECT_TRUE(bad_inputs.err.starts_with(
      fmt::format("error: {}:3 ", (example.scratch.path() / "extra.jsonl").string())))
      << bad_inputs.err;

  BinaryRun nothing = run_zelvane({"record", example.crate.string(), "--count", "0"});
  EXPECT_EQ(nothing.err,
            "error: `--count 0` records nothing: pass --count 1 or more, or give cases with "
            "--inputs or --from-tests\n");

  // A result that carries the value of a secret-looking variable.
  write_file(example.scratch.path() / "secret.jsonl",
             "{\"fn\": \"slugify\", \"args\": [\"Quiet Owl Seven\"]}\n");
  BinaryOptions secret;
  secret.env["SECRET_TOKEN"] = "quiet-owl-seven";
  BinaryRun leaked = run_zelvane({"record", example.crate.string(), "--count", "2", "--inputs",
                                  (example.scratch.path() / "secret.jsonl").string()},
                                 secret);
  EXPECT_EQ(leaked.exit_code, 2);
  EXPECT_TRUE(leaked.err.starts_with(
      "error: the recording held the value of SECRET_TOKEN (in slugify), and cases.jsonl is "
      "meant to be committed: it was removed, and the previous recording put back"))
      << leaked.err;
  EXPECT_EQ(leaked.err.find("quiet-owl-seven"), std::string::npos);
  EXPECT_EQ(read_file(example.crate / "cases.jsonl"), before);

  BinaryRun device = run_zelvane({"record", example.crate.string(), "--device", "x"});
  EXPECT_EQ(device.err, "error: `--device` needs `--profile android`\n");

  // Signed numbers reach the checks: a negative tolerance is refused before anything is read.
  BinaryRun negative =
      run_zelvane({"record", example.crate.string(), "--float-tolerance", "-0.5", "--count", "+3"});
  EXPECT_EQ(negative.err,
            "error: --float-tolerance must be at least 0 and below 1 (e.g. 1e-9), not -0.5\n");
  EXPECT_EQ(read_file(example.crate / "cases.jsonl"), before);
}

TEST(RecordCli, AnInputTheOriginalHangsOnIsLeftOutAsTimedOut) {
  ScratchDir scratch;
  if (!find_program("node")) GTEST_SKIP() << "node is not installed";
  fs::path repo = scratch.path() / "repo";
  write_file(repo / "package.json",
             "{\"name\": \"spin\", \"version\": \"1.0.0\", \"type\": "
             "\"module\"}\n");
  write_file(repo / "src/spin.js",
             "/** @param {number} n @returns {number} */\n"
             "export function spin(n) {\n"
             "  if (n === 42) { for (;;) {} }\n"
             "  return n + 1\n"
             "}\n");
  ASSERT_EQ(run_zelvane({"bridge", repo.string(), "src/spin.js", "--kind", "napi"}).exit_code, 0);
  fs::path crate = repo / "rust/spin-rs";
  write_file(scratch.path() / "in.jsonl",
             "{\"fn\": \"spin\", \"args\": [1]}\n{\"fn\": \"spin\", \"args\": [42]}\n"
             "{\"fn\": \"spin\", \"args\": [2]}\n");
  BinaryOptions options;
  options.env["ZELVANE_CASE_TIMEOUT"] = "1";
  BinaryRun run = run_zelvane({"record", crate.string(), "--count", "0", "--inputs",
                               (scratch.path() / "in.jsonl").string()},
                              options);
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(read_file(crate / "cases.jsonl"),
            "{\"fn\":\"spin\",\"args\":[1],\"ok\":2,\"post\":true}\n"
            "{\"fn\":\"spin\",\"args\":[2],\"ok\":3,\"post\":true}\n");
  // The input as the driver got it; it is left out of the recording, not dropped.
  EXPECT_EQ(read_file(crate / ".zelvane/timed-out.json"),
            fmt::format("[{{\"fn\":\"spin\",\"args\":[42],\"module\":\"{}\"}}]",
                        (repo / "src/spin.js").string()));
  EXPECT_EQ(read_file(crate / ".zelvane/dropped.json"), "{\"generated\":3,\"dropped\":[]}");
  EXPECT_NE(run.out.find("Left out 1 input the original ran too long on"), std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("  spin([42])\n"), std::string::npos) << run.out;
}

// A unit of two modules, its inputs switching between them and one of them hanging: the driver's
// batch names a module only where it changes from the input before, the attempt after the
// time-out too (its replayed inputs first), and every case records from its own module.
TEST(RecordCli, TheBatchNamesAModuleWhereItChanges) {
  ScratchDir scratch;
  if (!find_program("node")) GTEST_SKIP() << "node is not installed";
  const fs::path repo = scratch.path() / "repo";
  write_file(repo / "package.json",
             "{\"name\": \"two\", \"version\": \"1.0.0\", \"type\": \"module\"}\n");
  write_file(repo / "src/lib/a.js",
             "import { shout } from './b.js'\n\n"
             "/** @param {number} x @returns {number} */\n"
             "export function double(x) {\n  return x * 2\n}\n\n"
             "/** @param {string} s @returns {string} */\n"
             "export function echo(s) {\n  return shout(s) + s\n}\n");
  write_file(repo / "src/lib/b.js",
             "/** @param {string} s @returns {string} */\n"
             "export function shout(s) {\n  return s.toUpperCase()\n}\n\n"
             "/** @param {number} n @returns {number} */\n"
             "export function spin(n) {\n  if (n === 42) { for (;;) {} }\n  return n\n}\n");
  ASSERT_EQ(run_zelvane({"bridge", repo.string(), "src/lib/", "--kind", "napi"}).exit_code, 0);
  const fs::path crate = repo / "rust/lib-rs";
  write_file(scratch.path() / "in.jsonl",
             "{\"fn\": \"double\", \"args\": [1]}\n{\"fn\": \"shout\", \"args\": [\"a\"]}\n"
             "{\"fn\": \"spin\", \"args\": [42]}\n{\"fn\": \"shout\", \"args\": [\"b\"]}\n"
             "{\"fn\": \"double\", \"args\": [2]}\n{\"fn\": \"echo\", \"args\": [\"c\"]}\n");
  BinaryOptions options;
  options.env["ZELVANE_CASE_TIMEOUT"] = "1";
  const BinaryRun run = run_zelvane({"record", crate.string(), "--count", "0", "--inputs",
                                     (scratch.path() / "in.jsonl").string()},
                                    options);
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(read_file(crate / "cases.jsonl"),
            "{\"fn\":\"double\",\"args\":[1],\"ok\":2,\"post\":true}\n"
            "{\"fn\":\"shout\",\"args\":[\"a\"],\"ok\":\"A\",\"post\":true}\n"
            "{\"fn\":\"shout\",\"args\":[\"b\"],\"ok\":\"B\",\"post\":true}\n"
            "{\"fn\":\"double\",\"args\":[2],\"ok\":4,\"post\":true}\n"
            "{\"fn\":\"echo\",\"args\":[\"c\"],\"ok\":\"Cc\",\"post\":true}\n");
  const std::string a = (repo / "src/lib/a.js").string();
  const std::string b = (repo / "src/lib/b.js").string();
  EXPECT_EQ(read_file(crate / ".zelvane/timed-out.json"),
            fmt::format("[{{\"fn\":\"spin\",\"args\":[42],\"module\":\"{}\"}}]", b));
  // The batch of the attempt after the time-out: the two inputs that ran before it, then the rest.
  EXPECT_EQ(read_file(crate / ".zelvane/record-inputs.json"),
            fmt::format("[{{\"fn\":\"double\",\"args\":[1],\"module\":\"{0}\"}},"
                        "{{\"fn\":\"shout\",\"args\":[\"a\"],\"module\":\"{1}\"}},"
                        "{{\"fn\":\"shout\",\"args\":[\"b\"]}},"
                        "{{\"fn\":\"double\",\"args\":[2],\"module\":\"{0}\"}},"
                        "{{\"fn\":\"echo\",\"args\":[\"c\"]}}]",
                        a, b));
}

// The node on PATH decides which Node the drivers start, by its version: a record asks it once, and
// the records after it, which find the same node on the same PATH, start no process to ask again
// until that node changes.
TEST(RecordCli, TheNodeOnPathIsAskedItsVersionOnceUntilItChanges) {
  const std::optional<fs::path> node = find_program("node");
  if (!node) GTEST_SKIP() << "node is not installed";
  ScratchDir scratch;
  const fs::path repo = scratch.path() / "repo";
  write_file(repo / "package.json",
             "{\"name\": \"twice\", \"version\": \"1.0.0\", \"type\": \"module\"}\n");
  write_file(repo / "src/twice.js",
             "/** @param {number} x @returns {number} */\n"
             "export function twice(x) {\n  return x * 2\n}\n");
  ASSERT_EQ(run_zelvane({"bridge", repo.string(), "src/twice.js", "--kind", "napi"}).exit_code, 0);
  const fs::path crate = repo / "rust/twice-rs";
  write_file(scratch.path() / "in.jsonl", "{\"fn\": \"twice\", \"args\": [1]}\n");
  // A node first on PATH that notes each time it is asked its version, and is the real one.
  const fs::path bin = scratch.path() / "bin";
  const fs::path asked = scratch.path() / "asked";
  const auto write_node = [&](std::string_view note) {
    fs::remove(bin / "node");
    write_file(bin / "node", fmt::format("#!/bin/sh\n"
                                         "# {}\n"
                                         "if [ \"$1\" = --version ]; then echo asked >>'{}'; fi\n"
                                         "exec '{}' \"$@\"\n",
                                         note, asked.string(), node->string()));
    fs::permissions(bin / "node", fs::perms::owner_all);
  };
  write_node("first");
  BinaryOptions options;
  const char* path = std::getenv("PATH");
  options.env["PATH"] = bin.string() + ":" + (path ? path : "");
  const auto record_and_count = [&] {
    fs::remove(asked);
    const BinaryRun run = run_zelvane({"record", crate.string(), "--count", "0", "--inputs",
                                       (scratch.path() / "in.jsonl").string()},
                                      options);
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(read_file(crate / "cases.jsonl"),
              "{\"fn\":\"twice\",\"args\":[1],\"ok\":2,\"post\":true}\n");
    const std::string notes = fs::exists(asked) ? read_file(asked) : std::string();
    return std::count(notes.begin(), notes.end(), '\n');
  };
  EXPECT_EQ(record_and_count(), 1);
  EXPECT_EQ(record_and_count(), 0);
  write_node("changed");
  EXPECT_EQ(record_and_count(), 1);
}

TEST(RecordCli, PinClockWritesThePinAndSaysSo) {
  BridgedExample example("examples/ts-app", "src/text", "text-rs");
  if (example.skip) GTEST_SKIP() << *example.skip;
  BinaryRun run = run_zelvane({"record", example.crate.string(), "--count", "1", "--pin-clock"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_TRUE(fs::exists(example.crate / "pinned.json"));
  EXPECT_NE(run.out.find("Clock pinned at 1700000000000 ms (UTC), random numbers from seed 1 "
                         "(pinned.json)\n"),
            std::string::npos)
      << run.out;
}

TEST(RecordCli, FromTestsRecordsTheCallsPytestMakes) {
  ScratchDir scratch;
  if (run_program("/usr/bin/env", {"python3", "-m", "pytest", "--version"}).exit_code != 0)
    GTEST_SKIP() << "python3 with pytest is not installed";
  fs::path repo = scratch.path() / "repo";
  fs::copy(source_path("examples/python-app"), repo, fs::copy_options::recursive);
  ASSERT_EQ(run_zelvane({"bridge", repo.string(), "pricing.py"}).exit_code, 0);
  fs::path crate = repo / "rust/pricing-rs";
  BinaryOptions options;
  options.cwd = repo;
  options.env["ZELVANE_CASE_TIMEOUT"] = "1";
  BinaryRun run = run_zelvane({"record", crate.string(), "--count", "1", "--from-tests", "--",
                               "python3", "-m", "pytest", "-q", "tests"},
                              options);
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_NE(run.out.find("Captured 3 calls from the tests:\n  apply_discount: 1\n  split_evenly: "
                         "1\n  total: 1\n"),
            std::string::npos)
      << run.out;
  const std::string kept = read_file(crate / "test-inputs.jsonl");
  EXPECT_EQ(std::count(kept.begin(), kept.end(), '\n'), 3) << kept;
  EXPECT_NE(read_file(crate / "cases.jsonl").find("\"fn\": \"apply_discount\""), std::string::npos);
  // The captured calls are the unit's own files' business: the sources are as they were.
  EXPECT_EQ(read_file(repo / "pricing.py"),
            read_file(source_path("examples/python-app/pricing.py")));
}

// A src layout whose tests find the package through the PYTHONPATH an `env` sets: the capture
// keeps that path beside its own; a passing run that calls none of the functions is warned of.
TEST(RecordCli, FromTestsKeepsThePathAnEnvCommandSetsAndWarnsOfNoCalls) {
  ScratchDir scratch;
  if (run_program("/usr/bin/env", {"python3", "-m", "pytest", "--version"}).exit_code != 0)
    GTEST_SKIP() << "python3 with pytest is not installed";
  const fs::path repo = scratch.path() / "repo";
  write_file(repo / "pyproject.toml", "[project]\nname = \"shop\"\nversion = \"0.1.0\"\n");
  write_file(repo / "src/shop/__init__.py", "");
  write_file(repo / "src/shop/prices.py",
             "def total(prices: list[int]) -> int:\n    return sum(prices)\n");
  write_file(repo / "tests/test_prices.py",
             "from shop.prices import total\n\n"
             "def test_total():\n    assert total([1, 2]) == 3\n\n"
             "def test_other():\n    assert 1 + 1 == 2\n");
  const BinaryRun bridged = run_zelvane({"bridge", repo.string(), "src/shop/prices.py"});
  ASSERT_EQ(bridged.exit_code, 0) << bridged.err;
  const fs::path crate = repo / "rust/prices-rs";
  BinaryOptions options;
  options.cwd = repo;
  options.env["ZELVANE_CASE_TIMEOUT"] = "1";
  options.unset_env = {"PYTHONPATH"};
  const auto record = [&](std::string_view selected) {
    return run_zelvane({"record", crate.string(), "--count", "1", "--from-tests", "--", "env",
                        "PYTHONPATH=src", "python3", "-m", "pytest", "-q", "-p", "no:cacheprovider",
                        "tests", "-k", std::string(selected)},
                       options);
  };
  const BinaryRun called = record("test_total");
  ASSERT_EQ(called.exit_code, 0) << called.err;
  EXPECT_NE(called.out.find("Captured 1 call from the tests:\n  total: 1\n"), std::string::npos)
      << called.out;
  EXPECT_EQ(called.out.find("warning"), std::string::npos) << called.out;

  const BinaryRun none = record("test_other");
  ASSERT_EQ(none.exit_code, 0) << none.err;
  EXPECT_NE(none.out.find("Captured 0 calls from the tests:\n  warning: the tests passed without "
                          "calling any of the unit's functions: check that they import the "
                          "unit's own sources and that the test command keeps the environment "
                          "it is given\n"),
            std::string::npos)
      << none.out;
}

// A second record of the same crate waits for the first to finish: the calls of the two runs
// never interleave, and the recording left is the whole of the second run's.
TEST(RecordCli, ASecondRecordOfTheSameCrateWaitsForTheFirst) {
  ScratchDir scratch;
  fs::path repo = scratch.path() / "repo";
  write_file(repo / "slow.py",
             "import os\n"
             "import time\n\n"
             "LOG = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'calls.log')\n\n\n"
             "def slow_double(n: int) -> int:\n"
             "    with open(LOG, 'a') as log:\n"
             "        log.write(f'{os.getpid()} start {n}\\n')\n"
             "    time.sleep(0.2)\n"
             "    with open(LOG, 'a') as log:\n"
             "        log.write(f'{os.getpid()} end {n}\\n')\n"
             "    return n * 2\n");
  ASSERT_EQ(run_zelvane({"bridge", repo.string(), "slow.py"}).exit_code, 0);
  fs::path crate = repo / "rust/slow-rs";
  write_file(scratch.path() / "first.jsonl",
             "{\"fn\": \"slow_double\", \"args\": [1]}\n{\"fn\": \"slow_double\", \"args\": [2]}\n"
             "{\"fn\": \"slow_double\", \"args\": [3]}\n");
  write_file(
      scratch.path() / "second.jsonl",
      "{\"fn\": \"slow_double\", \"args\": [4]}\n{\"fn\": \"slow_double\", \"args\": [5]}\n");
  const fs::path log = repo / "calls.log";
  auto record = [&](const char* inputs) {
    return run_zelvane(
        {"record", crate.string(), "--count", "0", "--inputs", (scratch.path() / inputs).string()});
  };

  std::future<BinaryRun> first = std::async(std::launch::async, record, "first.jsonl");
  // The first run holds the lock once its driver has called the unit.
  ASSERT_FALSE(wait_for_pids(log, 1, std::chrono::seconds(30)).empty()) << "the first run never "
                                                                           "called the unit";
  BinaryRun second = record("second.jsonl");
  BinaryRun first_run = first.get();

  ASSERT_EQ(first_run.exit_code, 0) << first_run.err;
  ASSERT_EQ(second.exit_code, 0) << second.err;
  const std::string cases_path = (crate / "cases.jsonl").string();
  EXPECT_EQ(first_run.out.substr(0, first_run.out.find("Coverage")),
            fmt::format("Recorded 3 cases (0 threw) in {}\n  slow_double: 3\n", cases_path));
  EXPECT_EQ(second.out.substr(0, second.out.find("Coverage")),
            fmt::format("Recorded 2 cases (0 threw) in {}\n  slow_double: 2\n", cases_path));
  // Nothing is said while waiting.
  EXPECT_EQ(second.err, "");
  EXPECT_EQ(read_file(crate / "cases.jsonl"),
            "{\"fn\": \"slow_double\", \"args\": [4], \"ok\": 8, \"post\": true}\n"
            "{\"fn\": \"slow_double\", \"args\": [5], \"ok\": 10, \"post\": true}\n");
  std::string order;
  std::istringstream lines(read_file(log));
  for (std::string line; std::getline(lines, line);)
    order += line.substr(line.find(' ') + 1) + ";";
  EXPECT_EQ(order, "start 1;end 1;start 2;end 2;start 3;end 3;start 4;end 4;start 5;end 5;");
}

// `--from-tests -- node --test`: node's own test runner, with its test files run in processes of
// their own, calls the unit; each distinct call is recorded once and the sources are left as
// they were.
TEST(RecordCli, FromTestsRecordsTheCallsOfNodesTestRunner) {
  ScratchDir scratch;
  if (!find_program("node")) GTEST_SKIP() << "node is not installed";
  fs::path repo = scratch.path() / "repo";
  write_file(repo / "package.json",
             "{\"name\": \"money\", \"version\": \"1.0.0\", \"type\": \"module\"}\n");
  const std::string source =
      "/**\n * @param {number} cents\n * @returns {string}\n */\n"
      "export function formatCents(cents) {\n"
      "  const sign = cents < 0 ? '-' : ''\n"
      "  const abs = Math.abs(cents)\n"
      "  return `${sign}${Math.floor(abs / 100)}.${String(abs % 100).padStart(2, '0')}`\n"
      "}\n\n"
      "/**\n * @param {number[]} parts\n * @returns {number}\n */\n"
      "export function sum(parts) {\n"
      "  return parts.reduce((a, b) => a + b, 0)\n"
      "}\n";
  write_file(repo / "src/money.js", source);
  write_file(repo / "test/format.test.js",
             "import { test } from 'node:test'\n"
             "import assert from 'node:assert/strict'\n"
             "import { formatCents } from '../src/money.js'\n\n"
             "test('formats cents', () => {\n"
             "  assert.equal(formatCents(1999), '19.99')\n"
             "  assert.equal(formatCents(-5), '-0.05')\n"
             "  assert.equal(formatCents(1999), '19.99')\n"
             "})\n");
  write_file(repo / "test/sum.test.js",
             "import { test } from 'node:test'\n"
             "import assert from 'node:assert/strict'\n"
             "import { sum } from '../src/money.js'\n\n"
             "test('adds parts', () => {\n"
             "  assert.equal(sum([1, 2, 3]), 6)\n"
             "  assert.equal(sum([]), 0)\n"
             "})\n");
  ASSERT_EQ(run_zelvane({"bridge", repo.string(), "src/money.js", "--kind", "napi"}).exit_code, 0);
  fs::path crate = repo / "rust/money-rs";
  BinaryRun run = run_zelvane(
      {"record", crate.string(), "--count", "0", "--from-tests", "--", "node", "--test"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_TRUE(run.out.starts_with(
      fmt::format("Captured 4 calls from the tests:\n  formatCents: 2\n  sum: 2\n"
                  "Recorded 4 cases (0 threw) in {}\n  formatCents: 2\n  sum: 2\n",
                  (crate / "cases.jsonl").string())))
      << run.out;
  EXPECT_EQ(read_file(crate / "cases.jsonl"),
            "{\"fn\":\"formatCents\",\"args\":[1999],\"ok\":\"19.99\",\"post\":true}\n"
            "{\"fn\":\"formatCents\",\"args\":[-5],\"ok\":\"-0.05\",\"post\":true}\n"
            "{\"fn\":\"sum\",\"args\":[[1,2,3]],\"ok\":6,\"post\":true}\n"
            "{\"fn\":\"sum\",\"args\":[[]],\"ok\":0,\"post\":true}\n");
  EXPECT_EQ(read_file(crate / "test-inputs.jsonl"),
            "{\"fn\":\"formatCents\",\"args\":[1999]}\n{\"fn\":\"formatCents\",\"args\":[-5]}\n"
            "{\"fn\":\"sum\",\"args\":[[1,2,3]]}\n{\"fn\":\"sum\",\"args\":[[]]}\n");
  EXPECT_EQ(read_file(repo / "src/money.js"), source);
  EXPECT_FALSE(fs::exists(crate / "target/from-tests") &&
               !fs::is_empty(crate / "target/from-tests"));
}

// Functions held by variables (`const f = (...) => ...`, exported in place or by a list) are
// captured as declared functions are, the module's own calls of them included, and the module
// is left as it was.
TEST(RecordCli, FromTestsRecordsTheCallsOfFunctionsHeldByConstants) {
  ScratchDir scratch;
  if (!find_program("node")) GTEST_SKIP() << "node is not installed";
  const fs::path repo = scratch.path() / "repo";
  fs::copy(source_path("tests/fixtures/js-const-functions"), repo, fs::copy_options::recursive);
  const std::string source = read_file(repo / "strings.mjs");
  write_file(repo / "test/strings.test.mjs",
             "import { test } from 'node:test'\n"
             "import assert from 'node:assert/strict'\n"
             "import { capitalize, title, dash, plain } from '../strings.mjs'\n\n"
             "test('strings', () => {\n"
             "  assert.equal(capitalize('hELLO'), 'Hello')\n"
             "  assert.equal(title('ab cd'), 'Ab Cd')\n"
             "  assert.equal(dash('A B'), 'a-b')\n"
             "  assert.equal(plain('x'), 'x')\n"
             "})\n");
  ASSERT_EQ(run_zelvane({"bridge", repo.string(), "strings.mjs", "--kind", "napi"}).exit_code, 0);
  const fs::path crate = repo / "rust/strings-rs";
  const BinaryRun run = run_zelvane(
      {"record", crate.string(), "--count", "0", "--from-tests", "--", "node", "--test"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.out.find("not captured"), std::string::npos) << run.out;
  const std::string inputs = read_file(crate / "test-inputs.jsonl");
  for (std::string_view call :
       {R"({"fn":"capitalize","args":["hELLO"]})", R"({"fn":"title","args":["ab cd"]})",
        R"({"fn":"capitalize","args":["ab"]})", R"({"fn":"dash","args":["A B"]})",
        R"({"fn":"plain","args":["x"]})"})
    EXPECT_NE(inputs.find(call), std::string::npos) << call << "\n" << inputs;
  EXPECT_NE(read_file(crate / "cases.jsonl")
                .find(R"({"fn":"title","args":["ab cd"],"ok":"Ab Cd","post":true})"),
            std::string::npos)
      << read_file(crate / "cases.jsonl");
  EXPECT_EQ(read_file(repo / "strings.mjs"), source);
}

}  // namespace
}  // namespace zelvane::testing
