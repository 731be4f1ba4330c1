// `zelvane analyze` seen from outside: where the plan goes, how a missing or unreadable folder
// fails, what unreadable files and folders inside it give, that a closed standard output does
// not change the exit code while one that cannot take the plan does, how running out of
// memory fails, and what the plan says of units it bridges with wasm-bindgen where the wasm32
// target is missing.
#include <fcntl.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>

#include "json/read.h"
#include "support/file_tree.h"
#include "support/golden.h"
#include "support/run_binary.h"

namespace zelvane::testing {
namespace {

namespace fs = std::filesystem;

std::string read_whole(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

constexpr const char* kSetpriv = "/usr/bin/setpriv";

// Runs the binary as a user whom file permissions bind. Root is not bound by them, so as root
// the binary runs through setpriv as nobody (65534), from a copy in the scratch folder when
// nobody cannot reach the built one; any other user runs it directly. `skip` says why that is
// impossible.
class UnprivilegedRunner {
 public:
  explicit UnprivilegedRunner(const fs::path& scratch) : scratch_(scratch) {
    if (::geteuid() != 0) return;
    fs::permissions(scratch, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                 fs::perms::others_read | fs::perms::others_exec);
    if (!fs::exists(kSetpriv)) {
      skip = "setpriv is missing, so root cannot run the binary as another user";
      return;
    }
    prefix_ = {"--reuid=65534", "--regid=65534", "--clear-groups", "--"};
    if (run({"--version"}).exit_code == 0) return;
    program_ = scratch / "zelvane";
    fs::copy_file(ZELVANE_BINARY, program_);
    fs::permissions(program_, fs::perms::others_read | fs::perms::others_exec,
                    fs::perm_options::add);
    if (run({"--version"}).exit_code != 0) skip = "nobody (65534) cannot run a copy of the binary";
  }

  BinaryRun run(const std::vector<std::string>& args) const {
    BinaryOptions options;
    options.cwd = scratch_;
    if (prefix_.empty()) return run_program(program_.string(), args, options);
    std::vector<std::string> full = prefix_;
    full.push_back(program_.string());
    full.insert(full.end(), args.begin(), args.end());
    return run_program(kSetpriv, full, options);
  }

  std::optional<std::string> skip;

 private:
  fs::path scratch_;
  fs::path program_ = ZELVANE_BINARY;
  std::vector<std::string> prefix_;
};

// Sets the rights of `path` to `mode` (none by default) for the life of the value, then gives
// the old ones back.
class TakenRights {
 public:
  explicit TakenRights(fs::path path, mode_t mode = 0)
      : path_(std::move(path)), mode_(mode_of(path_)) {
    EXPECT_EQ(::chmod(path_.c_str(), mode), 0) << path_;
  }
  ~TakenRights() { ::chmod(path_.c_str(), mode_); }
  TakenRights(const TakenRights&) = delete;
  TakenRights& operator=(const TakenRights&) = delete;

 private:
  static mode_t mode_of(const fs::path& path) {
    struct stat info {};
    ::stat(path.c_str(), &info);
    return info.st_mode & 07777;
  }
  fs::path path_;
  mode_t mode_;
};

const json::Value* unit_with_id(const json::Value& report, std::string_view id) {
  for (const json::Value& unit : report.find("units")->as_array()) {
    if (unit.find("id")->as_string() == id) return &unit;
  }
  return nullptr;
}

std::vector<std::string> warnings_of(const json::Value& report) {
  std::vector<std::string> out;
  if (const json::Value* warnings = report.find("warnings")) {
    for (const json::Value& warning : warnings->as_array())
      out.push_back(warning.as_string());
  }
  return out;
}

TEST(AnalyzeCli, UnreadableRootFailsWithTheReadingError) {
  ScratchDir scratch;
  UnprivilegedRunner runner(scratch.path());
  if (runner.skip) GTEST_SKIP() << *runner.skip;
  const fs::path root = scratch.path() / "repo";
  write_file(root / "setup.py");
  write_file(root / "app.py", "def f(x):\n    return x\n");
  // Neither listed nor entered, then entered but not listed (the markers are still found).
  for (mode_t mode : {0000, 0111}) {
    TakenRights taken(root, mode);
    const BinaryRun run = runner.run({"analyze", root.string()});
    EXPECT_EQ(run.exit_code, 2) << mode;
    EXPECT_EQ(run.err, fmt::format("error: analyzing {0}: reading {0}: Permission denied (os "
                                   "error 13)\n",
                                   root.string()))
        << mode;
    EXPECT_EQ(run.out, "") << mode;
  }
}

TEST(AnalyzeCli, UnreadableFilesAndFoldersAreWarnedAboutAndNeverReady) {
  struct Case {
    const char* language;
    std::vector<std::pair<std::string, std::string>> files;
    std::string readable_unit;
    std::string unreadable_file;  // also its unit
    std::string unreadable_folder;
  };
  const Case cases[] = {
      {"python",
       {{"setup.py", ""},
        {"a.py", "def f(x):\n    return x + 1\n"},
        {"b.py", "def g(x):\n    return x\n"},
        {"sub/c.py", "def h(x):\n    return x\n"}},
       "a.py",
       "b.py",
       "sub"},
      {"ts",
       {{"package.json", R"({"name": "shop"})"},
        {"src/a.ts", "export function f(x: number): number {\n  return x + 1;\n}\n"},
        {"src/b.ts", "export function g(x: number): number {\n  return x;\n}\n"},
        {"src/sub/c.ts", "export const c = 1;\n"}},
       "src/a.ts",
       "src/b.ts",
       "src/sub"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.language);
    ScratchDir scratch;
    UnprivilegedRunner runner(scratch.path());
    if (runner.skip) GTEST_SKIP() << *runner.skip;
    const fs::path root = scratch.path() / "repo";
    for (const auto& [path, text] : c.files)
      write_file(root / path, text);
    TakenRights file(root / c.unreadable_file);
    TakenRights folder(root / c.unreadable_folder);

    const BinaryRun run = runner.run({"analyze", root.string(), "--json"});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    const json::Value report = json::parse(run.out);
    EXPECT_EQ(report.find("language")->as_string(), c.language);
    EXPECT_EQ(
        warnings_of(report),
        (std::vector<std::string>{
            fmt::format("1 folder could not be listed, so the files in it are not analyzed: {}/ "
                        "(Permission denied (os error 13)). Make it readable to analyze it.",
                        c.unreadable_folder),
            fmt::format("1 file could not be read, so its lines and risks are not counted and no "
                        "unit holding it is rated ready: {} (could not be read: Permission denied "
                        "(os error 13)). Make it readable to analyze it.",
                        c.unreadable_file)}));
    const json::Value* readable = unit_with_id(report, c.readable_unit);
    ASSERT_NE(readable, nullptr);
    EXPECT_NE(readable->find("loc")->as_u64(), 0u);
    const json::Value* unreadable = unit_with_id(report, c.unreadable_file);
    ASSERT_NE(unreadable, nullptr);
    EXPECT_EQ(unreadable->find("status")->as_string(), "caution");
    EXPECT_EQ(unreadable->find("notes")->as_array().front().as_string(),
              "1 file could not be read: results for this unit are partial.");
    EXPECT_EQ(report.find("summary")->find("ready")->as_u64(),
              readable->find("status")->as_string() == "ready" ? 1u : 0u);

    // The plan carries the same warnings.
    const BinaryRun plan = runner.run({"analyze", root.string()});
    EXPECT_NE(plan.out.find("> **Warning:** 1 file could not be read"), std::string::npos);
  }
}

TEST(AnalyzeCli, FileNamesKeepDistinctIdsAndTheirOwnLineInThePlan) {
  ScratchDir scratch;
  const fs::path root = scratch.path() / "repo";
  write_file(root / "setup.py");
  for (std::string_view name : {"a\xFF.py", "a\xFE.py", "p|q.py", "l\nm.py"})
    write_file(root / name, "def f(x):\n    return x\n");

  const BinaryRun run = run_zelvane({"analyze", root.string(), "--json"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const json::Value report = json::parse(run.out);
  std::vector<std::string> ids;
  for (const json::Value& unit : report.find("units")->as_array()) {
    const std::string& id = unit.find("id")->as_string();
    ids.push_back(id);
    ASSERT_EQ(unit.find("files")->as_array().size(), 1u) << id;
    EXPECT_EQ(unit.find("files")->as_array()[0].as_string(), id);
    EXPECT_EQ(unit.find("risks")->as_array()[0].find("samples")->as_array()[0].as_string(),
              id + ":1");
    // Read again by its name for the export count.
    EXPECT_EQ(unit.find("exports")->as_u64(), 1u) << id;
  }
  EXPECT_EQ(ids, (std::vector<std::string>{"a\\xfe.py", "a\\xff.py", "l\\nm.py", "p|q.py"}));

  const BinaryRun plan = run_zelvane({"analyze", root.string()});
  ASSERT_EQ(plan.exit_code, 0) << plan.err;
  EXPECT_NE(plan.out.find("| `a\\xff.py` |"), std::string::npos) << plan.out;
  EXPECT_NE(plan.out.find("| `p\\|q.py` |"), std::string::npos) << plan.out;
  EXPECT_EQ(plan.out.find('\xFF'), std::string::npos);
  for (std::size_t start = 0, end; (end = plan.out.find('\n', start)) != std::string::npos;
       start = end + 1) {
    const std::string line = plan.out.substr(start, end - start);
    EXPECT_FALSE(line.starts_with("m.py")) << line;
  }
}

TEST(AnalyzeCli, MissingFolderIsNotFound) {
  const BinaryRun run = run_zelvane({"analyze", "missing-folder", "--json"});
  EXPECT_EQ(run.exit_code, 2);
  EXPECT_EQ(run.err, "error: no folder missing-folder\n");
  EXPECT_EQ(
      run.out,
      R"({"schema":"zelvane/error@1","error":{"code":"not_found","message":"no folder missing-folder"}})"
      "\n");
}

TEST(AnalyzeCli, PlanOnStandardOutputIsTitledWithTheFolderName) {
  BinaryOptions options;
  options.cwd = source_path("examples/python-app");
  const BinaryRun run = run_zelvane({"analyze", "."}, options);
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_NE(run.out.find("python-app"), std::string::npos) << run.out.substr(0, 200);
  EXPECT_EQ(run.out.find("# ."), std::string::npos);
}

TEST(AnalyzeCli, OutWritesTheFileAndPrintsNothing) {
  ScratchDir scratch;
  const fs::path example = source_path("examples/python-app");
  const BinaryRun markdown =
      run_zelvane({"analyze", example.string(), "--out", (scratch.path() / "plan.md").string()});
  EXPECT_EQ(markdown.exit_code, 0) << markdown.err;
  EXPECT_EQ(markdown.out, "");
  const BinaryRun printed = run_zelvane({"analyze", example.string()});
  EXPECT_EQ(read_whole(scratch.path() / "plan.md"), printed.out);

  const BinaryRun json = run_zelvane(
      {"analyze", example.string(), "--json", "-o", (scratch.path() / "r.json").string()});
  EXPECT_EQ(json.exit_code, 0) << json.err;
  EXPECT_EQ(json.out, "");
  const std::string report = read_whole(scratch.path() / "r.json");
  EXPECT_TRUE(report.starts_with("{\n  \"schema\": \"zelvane/analyze@1\","));
  EXPECT_TRUE(report.ends_with("}\n"));
  EXPECT_FALSE(report.ends_with("}\n\n"));
}

// `--out` naming a device or a FIFO writes into it, as a shell's `>` would, and never puts a
// regular file in its place.
TEST(AnalyzeCli, OutIntoAFifoOrAFullDevice) {
  ScratchDir scratch;
  const std::string example = source_path("examples/python-app").string();
  const fs::path fifo = scratch.path() / "plan.fifo";
  BinaryRun run;
  const std::string read = read_fifo_while(fifo, [&] {
    run = run_zelvane({"analyze", example, "--out", fifo});
  });
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(read, run_zelvane({"analyze", example}).out);
  EXPECT_TRUE(fs::is_fifo(fifo));

  const fs::path full = scratch.path() / "full";
  if (!make_char_device(full, 1, 7)) GTEST_SKIP() << "cannot make device nodes here";
  const BinaryRun failed = run_zelvane({"analyze", example, "--out", full.string()});
  EXPECT_EQ(failed.exit_code, 2);
  EXPECT_EQ(failed.out, "");
  EXPECT_EQ(failed.err,
            "error: writing " + full.string() + ": No space left on device (os error 28)\n");
  struct stat info {};
  EXPECT_TRUE(::lstat(full.c_str(), &info) == 0 && S_ISCHR(info.st_mode));
}

TEST(AnalyzeCli, ClosedStandardOutputKeepsExitCodeZero) {
  BinaryOptions options;
  options.env = {{"ZELVANE", ZELVANE_BINARY},
                 {"EXAMPLE", source_path("examples/python-app").string()}};
  // A shell closes the program's standard output before it starts: every write to it fails.
  const std::string script = R"("$ZELVANE" analyze --json "$EXAMPLE" >&-; echo "status $?")";
  const BinaryRun run = run_shell(script, options);
  EXPECT_EQ(run.out, "status 0\n") << run.err;
}

// A plan that cannot be written out is an error, not a quiet success with half a plan; a reader
// that has gone away (`| head -1`) is not.
TEST(AnalyzeCli, StandardOutputThatCannotTakeThePlanFailsUnlessItsReaderLeft) {
  BinaryOptions options;
  options.stdout_fd = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(options.stdout_fd, 0);
  const std::string example = source_path("examples/python-app").string();
  const BinaryRun full = run_zelvane({"analyze", example}, options);
  ::close(options.stdout_fd);
  EXPECT_EQ(full.exit_code, 2);
  EXPECT_EQ(full.err, "error: writing standard output: No space left on device (os error 28)\n");

  int reader_gone[2];
  ASSERT_EQ(::pipe2(reader_gone, O_CLOEXEC), 0);
  ::close(reader_gone[0]);
  options.stdout_fd = reader_gone[1];
  const BinaryRun piped = run_zelvane({"analyze", example}, options);
  ::close(reader_gone[1]);
  EXPECT_EQ(piped.exit_code, 0);
  EXPECT_EQ(piped.err, "");
}

TEST(AnalyzeCli, MemoryRunningOutWhileParsingNamesTheFile) {
#if defined(ZELVANE_SANITIZED)
  GTEST_SKIP() << "the address sanitizer maps more memory than the limit lets it";
#endif
  if (!fs::exists("/usr/bin/prlimit")) GTEST_SKIP() << "prlimit is not installed";
  ScratchDir scratch;
  {
    // A one-line list of 10 MB: its syntax tree needs far more than the limit below.
    std::ofstream out(scratch.path() / "big.py", std::ios::binary);
    out << "x = [";
    for (int i = 0; i < 1'500'000; ++i)
      out << i << ", ";
    out << "0]\n";
  }
  const std::string root = scratch.path().string();
  const BinaryRun run = run_program(
      "/usr/bin/prlimit", {"--as=" + std::to_string(256 << 20), ZELVANE_BINARY, "analyze", root});
  EXPECT_EQ(run.exit_code, 2) << run.err;
  EXPECT_EQ(run.err, "error: analyzing " + root + ": parsing " + root + "/big.py: out of memory\n");
  EXPECT_EQ(run.out, "");
}

// A module whose only export is the module itself, a function (`module.exports = function`), has
// nothing `bridge` can offer: the plan does not rate it ready and says why, also beside a unit
// that is a first port.
TEST(AnalyzeCli, ModuleThatIsAFunctionIsNoReadyPortAndThePlanSaysWhy) {
  ScratchDir scratch;
  const fs::path root = scratch.path() / "is-plain-obj";
  fs::copy(source_path("tests/fixtures/js-is-plain-obj"), root, fs::copy_options::recursive);
  constexpr std::string_view kWhy =
      "- `index.js`: Its only export is the module itself, a function (`module.exports = "
      "function ...`): the bridge carries named exports only, so this unit has nothing to "
      "bridge.";

  const BinaryRun plan = run_zelvane({"analyze", root.string()});
  ASSERT_EQ(plan.exit_code, 0) << plan.err;
  EXPECT_NE(plan.out.find("| 0 | 1 | 0 | 0 |\n"), std::string::npos) << plan.out;
  EXPECT_NE(plan.out.find(kWhy), std::string::npos) << plan.out;
  EXPECT_NE(plan.out.find("| 0 | `index.js` | caution |"), std::string::npos) << plan.out;
  const BinaryRun bridge = run_zelvane({"bridge", root.string(), "index.js"});
  EXPECT_NE(bridge.exit_code, 0) << bridge.out;
  EXPECT_NE(bridge.err.find("exports no functions"), std::string::npos) << bridge.err;

  write_file(root / "named.js",
             "function twice(s) {\n  return s + s;\n}\n\nexports.twice = twice;\n");
  const BinaryRun both = run_zelvane({"analyze", root.string()});
  ASSERT_EQ(both.exit_code, 0) << both.err;
  EXPECT_NE(both.out.find("| 1 | `named.js` |"), std::string::npos) << both.out;
  EXPECT_NE(both.out.find(kWhy), std::string::npos) << both.out;
  const BinaryRun json = run_zelvane({"analyze", root.string(), "--json"});
  ASSERT_EQ(json.exit_code, 0) << json.err;
  const json::Value report = json::parse(json.out);
  bool seen = false;
  for (const json::Value& unit : report.find("units")->as_array()) {
    if (unit.find("id")->as_string() != "index.js") continue;
    seen = true;
    EXPECT_EQ(unit.find("status")->as_string(), "caution");
    EXPECT_TRUE(unit.find("notes")->as_array()[0].as_string().starts_with(
        "Its only export is the module itself"));
  }
  EXPECT_TRUE(seen) << json.out;
}

// A Java class whose every export is an overload: the plan says why nothing can be bridged, and
// the notes open with that reason in the words of Java, not of JS.
TEST(AnalyzeCli, JavaUnitOfOverloadsSaysWhyNothingCanBeBridged) {
  ScratchDir scratch;
  const fs::path root = scratch.path() / "shapes";
  write_file(root / "src/main/java/demo/Shapes.java",
             "package demo;\n\npublic final class Shapes {\n"
             "    public static int area(int side) { return side * side; }\n"
             "    public static int area(int w, int h) { return w * h; }\n}\n");
  constexpr std::string_view kWhy =
      "Nothing to bridge: every export must stay in Java: area (overloaded: one name, several "
      "signatures).";

  const BinaryRun plan = run_zelvane({"analyze", root.string()});
  ASSERT_EQ(plan.exit_code, 0) << plan.err;
  EXPECT_NE(plan.out.find(fmt::format("- `src/main/java/demo/`: {}\n", kWhy)), std::string::npos)
      << plan.out;
  const BinaryRun json = run_zelvane({"analyze", root.string(), "--json"});
  ASSERT_EQ(json.exit_code, 0) << json.err;
  const json::Value report = json::parse(json.out);
  const json::Array& notes = report.find("units")->as_array().at(0).find("notes")->as_array();
  ASSERT_FALSE(notes.empty()) << json.out;
  EXPECT_EQ(notes[0].as_string(), kWhy);
  EXPECT_EQ(json.out.find("JS-shaped"), std::string::npos) << json.out;
}

// A TS package that reaches no Node API is bridged with wasm-bindgen: where rustup, asked once a
// run, says the wasm32 target is missing, the plan and the JSON notes of each such unit say so
// and name `--kind napi`, and the kind stays wasm-bindgen; where the target is installed they
// add nothing, and a package bridged with napi-rs never asks rustup. rustup here is a stand-in
// on PATH that notes each call and lists the installed targets.
TEST(AnalyzeCli, WasmUnitsWithoutTheirTargetNameTheNapiKind) {
  constexpr std::string_view kMissing =
      "The wasm32-unknown-unknown target is not installed here, so `zelvane build` would fail on "
      "the wasm-bindgen crate: bridge this unit with `--kind napi`, or add the target with "
      "`rustup target add wasm32-unknown-unknown`.";
  struct Case {
    std::string_view name;
    std::string_view header;  // the first line of both sources
    bool installed;
    std::string_view bridge;
    std::size_t rustup_calls;  // over the two runs
  };
  for (const Case& c : {
           Case{"target missing", "", false, "wasm-bindgen", 2},
           Case{"target installed", "", true, "wasm-bindgen", 2},
           Case{"Node module", "import { readFileSync } from \"node:fs\";\n", false, "napi-rs", 0},
       }) {
    SCOPED_TRACE(c.name);
    ScratchDir scratch;
    const fs::path repo = scratch.path() / "tsw";
    write_file(repo / "package.json", R"({"name": "tsw", "version": "1.0.0", "type": "module"})");
    write_file(repo / "src/twice.ts",
               fmt::format("{}export function twice(s: string): string {{\n  return s + s;\n}}\n",
                           c.header));
    write_file(repo / "src/thrice.ts",
               fmt::format("{}export function thrice(n: number): number {{\n  return n * 3;\n}}\n",
                           c.header));
    const fs::path bin = scratch.path() / "bin";
    const fs::path calls = scratch.path() / "rustup-calls";
    write_file(bin / "rustup",
               fmt::format("#!/bin/sh\necho \"$*\" >> '{}'\necho x86_64-unknown-linux-gnu\n{}",
                           calls.string(), c.installed ? "echo wasm32-unknown-unknown\n" : ""));
    fs::permissions(bin / "rustup", fs::perms::owner_all, fs::perm_options::add);
    BinaryOptions options;
    options.env["PATH"] = bin.string() + ":" + std::getenv("PATH");
    const bool noted = c.bridge == "wasm-bindgen" && !c.installed;

    const BinaryRun plan = run_zelvane({"analyze", repo.string()}, options);
    ASSERT_EQ(plan.exit_code, 0) << plan.err;
    EXPECT_NE(plan.out.find(fmt::format("bridge **{}**.", c.bridge)), std::string::npos)
        << plan.out;
    EXPECT_EQ(plan.out.find(fmt::format("- {}\n", kMissing)) != std::string::npos, noted)
        << plan.out;

    const BinaryRun json = run_zelvane({"analyze", repo.string(), "--json"}, options);
    ASSERT_EQ(json.exit_code, 0) << json.err;
    const json::Value report = json::parse(json.out);
    for (const std::string_view id : {"src/twice.ts", "src/thrice.ts"}) {
      const json::Value* unit = unit_with_id(report, id);
      ASSERT_NE(unit, nullptr) << id << "\n" << json.out;
      EXPECT_EQ(unit->find("bridge")->as_string(), c.bridge) << id;
      const json::Array& notes = unit->find("notes")->as_array();
      ASSERT_FALSE(notes.empty()) << id;
      EXPECT_EQ(notes.back().as_string() == kMissing, noted) << id << "\n" << json.out;
    }

    const std::string asked = fs::exists(calls) ? read_whole(calls) : "";
    EXPECT_EQ(static_cast<std::size_t>(std::count(asked.begin(), asked.end(), '\n')),
              c.rustup_calls)
        << asked;
  }
}

}  // namespace
}  // namespace zelvane::testing
