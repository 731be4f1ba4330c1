#include "languages/php/driver/driver.h"

#include <gtest/gtest.h>

#include <map>

#include "base/error.h"
#include "json/read.h"
#include "json/write.h"
#include "support/cargo_shim.h"
#include "support/file_tree.h"
#include "support/run_binary.h"

namespace zelvane::harness {
namespace {

namespace fs = std::filesystem;
using testing::BinaryOptions;
using testing::BinaryRun;
using testing::read_file;
using testing::ScratchDir;
using testing::write_file;

constexpr std::string_view kOriginal = R"(<?php
namespace Lib;

function add(int $a, int $b = 10, int $c = 100): int { return $a + $b + $c; }
function negzero(): float { return -0.0; }
function one(): float { return 1.0; }
function bad(): array { return ["\xff" => 1]; }
function raw(string $s): string { return $s . "\xff"; }
function shout(string $s): void { echo strtoupper($s); }
function push(array &$xs, int $v): int { $xs[] = $v; return count($xs); }
function fail(string $m): int { throw new \InvalidArgumentException($m); }

final class Calc
{
    public static function twice(int $x): int { return 2 * $x; }
}
)";

model::ExportedFn export_of(std::string name, std::string prototype) {
  model::ExportedFn fn;
  fn.name = std::move(name);
  fn.file = "src/lib.php";
  fn.prototype = std::move(prototype);
  return fn;
}

class PhpDriverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testing::find_program("php")) GTEST_SKIP() << "php is not installed";
    write_file(scratch_.path() / "repo/src/lib.php", kOriginal);
    manifest_.root = scratch_.path() / "repo";
    manifest_.unit = "src/lib.php";
    manifest_.language = Language::Php;
    manifest_.kind = model::BindingKind::Ffi;
    manifest_.crate_name = "lib-rs";
    for (const char* name : {"add", "negzero", "one", "bad", "raw", "shout", "push", "fail"})
      manifest_.exports.push_back(export_of(name, fmt::format("Lib\\{}(...)", name)));
    manifest_.exports.push_back(export_of("twice", "Lib\\Calc::twice(int $x)"));
  }
  fs::path crate() const { return scratch_.path() / "crate"; }

  BinaryRun run(std::string_view mode, const fs::path& cases, const fs::path& out,
                std::map<std::string, std::string> env = {}) {
    const process::Command command =
        write_php_driver(crate(), manifest_, mode, cases, out, 0, PhpSide::Original);
    BinaryOptions options;
    options.unset_env = {"ZELVANE_PROGRESS", "ZELVANE_MESSAGES", "ZELVANE_PHP_AUTOLOAD",
                         "ZELVANE_PHP_CLASSMAP"};
    options.env = std::move(env);
    return testing::run_program(testing::find_program("php")->string(), command.args, options);
  }

  ScratchDir scratch_;
  model::Manifest manifest_;
};

TEST_F(PhpDriverTest, TargetsAreTheSignatureHeads) {
  EXPECT_EQ(json::to_string(php_driver_targets(manifest_.exports)),
            R"({"add":"Lib\\add","negzero":"Lib\\negzero","one":"Lib\\one","bad":"Lib\\bad",)"
            R"("raw":"Lib\\raw",)"
            R"("shout":"Lib\\shout","push":"Lib\\push","fail":"Lib\\fail",)"
            R"("twice":"Lib\\Calc::twice"})");
}

TEST_F(PhpDriverTest, RecordsResultsErrorsOutputAndChangedArguments) {
  const fs::path inputs = scratch_.path() / "inputs.json";
  write_file(inputs, R"([
    {"fn": "add", "args": [1, {"$undefined": true}, 3]},
    {"fn": "add", "args": [1, {"$undefined": true}]},
    {"fn": "negzero", "args": []},
    {"fn": "one"},
    {"fn": "bad", "args": []},
    {"fn": "raw", "args": [{"$bytes": [0, 200]}]},
    {"fn": "shout", "args": ["hi"]},
    {"fn": "push", "args": [[1], 2]},
    {"fn": "fail", "args": ["no"]},
    {"fn": "twice", "args": [{"$num": "-0"}]}
  ])");
  const fs::path out = scratch_.path() / "out.jsonl";
  const fs::path progress = scratch_.path() / "progress";
  const BinaryRun result = run("record", inputs, out, {{"ZELVANE_PROGRESS", progress.string()}});
  ASSERT_EQ(result.exit_code, 0) << result.err;
  // A string that is not UTF-8 is recorded as bytes; the key of `bad`, which no JSON can hold,
  // leaves no line; every other input has one.
  EXPECT_EQ(
      read_file(out),
      R"({"fn":"add","args":[1,{"$undefined":true},3],"ok":14,"post":true})"
      "\n"
      R"({"fn":"add","args":[1,{"$undefined":true}],"ok":111,"post":true})"
      "\n"
      R"({"fn":"negzero","args":[],"ok":{"$num":"-0"},"post":true})"
      "\n"
      R"({"fn":"one","args":[],"ok":1.0,"post":true})"
      "\n"
      R"({"fn":"raw","args":[{"$bytes":[0,200]}],"ok":{"$bytes":[0,200,255]},"post":true})"
      "\n"
      R"({"fn":"shout","args":["hi"],"ok":null,"output":"HI","post":true})"
      "\n"
      R"({"fn":"push","args":[[1],2],"ok":2,"post":true,"args_after":[[1,2],2]})"
      "\n"
      R"({"fn":"fail","args":["no"],"error":"no","error_type":"InvalidArgumentException","post":true})"
      "\n"
      R"({"fn":"twice","args":[{"$num":"-0"}],"ok":0,"post":true})"
      "\n");
  EXPECT_EQ(read_file(progress), "0\n1\n2\n3\n4\n5\n6\n7\n8\n9\n");
}

// The line of the driver that calls the original is named in the errors PHP raises for the
// call's arguments, which recordings keep: it stays where the recordings have it.
TEST_F(PhpDriverTest, ACallErrorNamesTheDriverLineTheRecordingsHave) {
  const fs::path inputs = scratch_.path() / "inputs.json";
  write_file(inputs, R"([{"fn": "add", "args": ["x"]}])");
  const fs::path out = scratch_.path() / "out.jsonl";
  const BinaryRun result = run("record", inputs, out);
  ASSERT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(read_file(out), fmt::format(R"({{"fn":"add","args":["x"],"error":"Lib\\add(): )"
                                        R"(Argument #1 ($a) must be of type int, string given, )"
                                        R"(called in {} on line 227","error_type":"TypeError",)"
                                        R"("post":true}})"
                                        "\n",
                                        (crate() / ".zelvane/driver.php").string()));
}

// Where the runner takes marks, each case's start is a "#" line of the output joined to the line
// before it, an input without a line keeps its mark, and the last line is followed by a mark.
TEST_F(PhpDriverTest, MarksInTheOutputAnnounceEachCase) {
  const fs::path inputs = scratch_.path() / "inputs.json";
  write_file(inputs, R"([{"fn": "one"}, {"fn": "bad", "args": []}, {"fn": "one"}])");
  const fs::path out = scratch_.path() / "out.jsonl";
  const fs::path progress = scratch_.path() / "progress";
  const BinaryRun result =
      run("record", inputs, out,
          {{"ZELVANE_PROGRESS", progress.string()}, {"ZELVANE_PROGRESS_MARKS", "1"}});
  ASSERT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(read_file(out),
            "#0\n"
            R"({"fn":"one","args":[],"ok":1.0,"post":true})"
            "\n#1\n#2\n"
            R"({"fn":"one","args":[],"ok":1.0,"post":true})"
            "\n#2\n");
  EXPECT_FALSE(fs::exists(progress));
}

TEST_F(PhpDriverTest, DiffComparesResultsErrorsOutputAndEffects) {
  const fs::path cases = scratch_.path() / "cases.jsonl";
  write_file(
      cases,
      R"({"fn":"add","args":[1,2,3],"ok":6,"post":true})"
      "\n"
      R"({"fn":"add","args":[1,2,3],"ok":7,"post":true})"
      "\n"
      R"({"fn":"fail","args":["now"],"error":"then","error_type":"InvalidArgumentException","post":true})"
      "\n"
      R"({"fn":"fail","args":["x"],"error":"x","error_type":"TypeError","post":true})"
      "\n"
      R"({"fn":"shout","args":["a"],"ok":null,"post":true})"
      "\n"
      R"({"fn":"push","args":[[1],2],"ok":2,"post":true,"args_after":[[1,2],2]})"
      "\n"
      R"({"fn":"push","args":[[1],2],"ok":2,"post":true})"
      "\n"
      R"({"fn":"push","args":[[1],2],"ok":2})"
      "\n"
      R"({"fn":"gone","args":[]})"
      "\n"
      R"({"fn":"gone","args":[1]})"
      "\n");
  const fs::path out = scratch_.path() / "summary.json";
  BinaryRun result = run("diff", cases, out);
  ASSERT_EQ(result.exit_code, 0) << result.err;
  json::Value summary = json::parse(read_file(out));
  const auto count = [&](std::string_view key) { return summary.find(key)->as_u64(); };
  EXPECT_EQ(count("total"), 10u);
  // Passing: add 6, fail with another message, push with its effects, the legacy push.
  EXPECT_EQ(count("passed"), 4u);
  EXPECT_EQ(count("failed"), 6u);
  EXPECT_EQ(count("legacy_cases"), 1u);
  EXPECT_EQ(json::to_string(*summary.find("missing")), R"(["gone"])");
  const json::Array& mismatches = summary.find("mismatches")->as_array();
  ASSERT_EQ(mismatches.size(), 6u);
  EXPECT_EQ(json::to_string(mismatches[4]),
            R"({"fn":"gone","args":[],"expected":{},"actual":{"missing":true}})");
  EXPECT_EQ(
      json::to_string(mismatches[3]),
      R"({"fn":"push","args":[[1],2],"expected":{"ok":2},"actual":{"ok":2,"args_after":[[1,2],2]}})");

  // With messages compared, the error whose message differs fails too.
  result = run("diff", cases, out, {{"ZELVANE_MESSAGES", "1"}});
  ASSERT_EQ(result.exit_code, 0) << result.err;
  summary = json::parse(read_file(out));
  EXPECT_EQ(count("passed"), 3u);
}

TEST_F(PhpDriverTest, BenchTimesEachFunctionOnce) {
  const fs::path cases = scratch_.path() / "cases.jsonl";
  write_file(cases, R"({"fn":"add","args":[1,2,3]})"
                    "\n"
                    R"({"fn":"twice","args":[4]})"
                    "\n"
                    R"({"fn":"add","args":[4]})"
                    "\n");
  const fs::path out = scratch_.path() / "bench.json";
  const process::Command command =
      write_php_driver(crate(), manifest_, "bench", cases, out, 1, PhpSide::Original);
  const BinaryRun result =
      testing::run_program(testing::find_program("php")->string(), command.args, {});
  ASSERT_EQ(result.exit_code, 0) << result.err;
  const json::Value rows = json::parse(read_file(out));
  ASSERT_EQ(rows.as_object().size(), 2u);
  EXPECT_EQ(rows.find("add")->find("cases")->as_u64(), 2u);
  EXPECT_EQ(rows.find("twice")->find("cases")->as_u64(), 1u);
  EXPECT_GT(rows.find("add")->find("ns")->as_f64(), 0.0);
}

TEST_F(PhpDriverTest, TheCommandLoadsTheOriginalOrTheWrapper) {
  const process::Command original =
      write_php_driver(crate(), manifest_, "diff", "c", "o", 0, PhpSide::Original);
  ASSERT_GE(original.args.size(), 13u);
  // Only a record measures coverage.
  EXPECT_EQ(original.args[5], "pcov.enabled=0");
  EXPECT_EQ(original.args[6], (crate() / ".zelvane/driver.php").string());
  EXPECT_EQ(original.args.back(), (manifest_.root / "src/lib.php").string());
  EXPECT_EQ(std::count(original.args.begin(), original.args.end(), "ffi.enable=1"), 0);

  // The rust side needs the wrapper; the class map leaves out the unit's own file.
  EXPECT_THROW(write_php_driver(crate(), manifest_, "diff", "c", "o", 0, PhpSide::Rust), Error);
  write_file(crate() / "php/lib_rs.php", "<?php\n");
  write_file(manifest_.root / "src/Other.php", "<?php\nnamespace Lib;\nclass Other {}\n");
  const process::Command rust =
      write_php_driver(crate(), manifest_, "diff", "c", "o", 0, PhpSide::Rust);
  EXPECT_EQ(std::count(rust.args.begin(), rust.args.end(), "ffi.enable=1"), 1);
  EXPECT_EQ(rust.args.back(), fs::canonical(crate() / "php/lib_rs.php").string());
  EXPECT_EQ(read_file(crate() / ".zelvane/php-classes.json"),
            fmt::format(R"({{"lib\\other":"{}"}})", (manifest_.root / "src/Other.php").string()));
}

}  // namespace
}  // namespace zelvane::harness
