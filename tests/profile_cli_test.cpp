// `zelvane profile` through the binary: its refusals, its temporary folder, and real workloads
// over code no one here wrote.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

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

// Lists the names directly inside the folder, not those in subfolders, in whatever order the file
// system gives. Callers therefore check emptiness or size rather than position. A missing folder
// makes the iterator throw, so the folder has to exist before it is asked about.
std::vector<std::string> entries_of(const fs::path& folder) {
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  return names;
}

// The binary's options with a temporary folder of the test's own, to see what it leaves.
BinaryOptions with_tmp(const fs::path& tmp) {
  // The folder is created up front so that entries_of can list it even when zelvane never wrote
  // there. An empty listing after a run then means that nothing was left behind, not that the path
  // was wrong.
  fs::create_directories(tmp);
  BinaryOptions options;
  options.env["TMPDIR"] = tmp.string();
  return options;
}

// Finds the first row of the report's hot list with this name, whatever its file, or null when
// there is none. The pointer goes into the report, so the report must outlive it, and the report
// must have a "hot" member.
const json::Value* hot_named(const json::Value& report, std::string_view name) {
  for (const json::Value& row : report.find("hot")->as_array()) {
    if (row.find("name")->as_string() == name) return &row;
  }
  return nullptr;
}

// Each refusal is compared in full: exit code 2, nothing on stdout and the exact text on stderr,
// so a change of wording in the program has to be made here too.
TEST(ProfileCli, RefusesWithItsOwnWords) {
  ScratchDir scratch;
  const fs::path repo = scratch.path() / "repo";
  // The only source file of the repository is C. The case that passes no --lang expects the
  // refusal for C, so the language there has to come from the folder. There is no ./bench in it
  // either: that refusal has to come before any attempt to start the workload.
  write_file(repo / "main.c", "int main(void) { return 0; }\n");
  write_file(scratch.path() / "notes.txt", "x");
  // One temporary folder serves all the cases, so the single check after the loop covers every
  // refusal at once.
  BinaryOptions options = with_tmp(scratch.path() / "tmp");
  struct Case {
    std::vector<std::string> args;
    std::string want;
  };
  const Case cases[] = {
      {{"profile", (scratch.path() / "notes.txt").string(), "--", "python3", "bench.py"},
       "error: " + (scratch.path() / "notes.txt").string() +
           " is a file; `profile` takes the folder of the repository\n"},
      {{"profile", repo.string(), "--", "./bench"},
       "error: `profile` runs TS/JS, Python, Go, Java and Ruby workloads; for C, use `perf record "
       "-g` and port the hot loops it shows\n"},
      {{"profile", repo.string(), "--lang", "swift", "--", "./bench"},
       "error: `profile` does not run Swift workloads yet; use Instruments' Time Profiler (or "
       "`perf record -g` on Linux) and port the hot functions it shows\n"},
      {{"profile", repo.string(), "--lang", "python", "--", "py", "bench.py"},
       "error: for Python, give the interpreter and script: `zelvane profile . -- python3 "
       "bench.py`\n"},
      {{"profile", repo.string(), "--lang", "go", "--", "go", "run", "main.go"},
       "error: for Go, profile a benchmark or test: `zelvane profile . -- go test -run XXX -bench "
       ". ./pkg` (Go profiles only from inside the process; `go test` adds -cpuprofile)\n"},
      // A workload that cannot start is named by its first word above the start error.
      {{"profile", repo.string(), "--lang", "ruby", "--", "zelvane-no-ruby", "bench.rb"},
       "error: running zelvane-no-ruby: `zelvane-no-ruby` not found on PATH; run `zelvane "
       "doctor`\n"},
      {{"profile", repo.string(), "--lang", "python", "--", "python-zelvane-none", "bench.py"},
       "error: running python-zelvane-none: `python-zelvane-none` not found on PATH; run "
       "`zelvane doctor`\n"},
      {{"profile", repo.string(), "--lang", "java", "--", "./no-such-java", "-jar", "b.jar"},
       "error: running ./no-such-java: `./no-such-java` not found; run `zelvane doctor`\n"},
  };
  for (const Case& c : cases) {
    BinaryRun run = run_zelvane(c.args, options);
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, c.want);
  }
  EXPECT_TRUE(entries_of(scratch.path() / "tmp").empty());
}

// SIGINT while the workload runs ends the workload and removes the temporary folder.
TEST(ProfileCli, AnInterruptRemovesTheTemporaryFolder) {
  // An ignored signal stays ignored across fork and exec, so a test run started with SIGINT
  // ignored could pass that on to zelvane and the signal sent below might do nothing. This has to
  // stand before the launch and last until the child has ended.
  const ScopedDefaultSignal interruptible(SIGINT);
  ScratchDir scratch;
  const fs::path tmp = scratch.path() / "tmp";
  BinaryOptions options = with_tmp(tmp);
  fs::create_directories(scratch.path() / "repo");
  const fs::path zelvane_pid = scratch.path() / "zelvane.pid";
  const fs::path workload_pid = scratch.path() / "workload.pid";
  // run_shell returns only when the command ends, so it runs on a thread of its own while the test
  // waits for the pids and sends the signal. The lambda refers to the locals above; the future is
  // declared after them, so its destructor, which waits for the thread, runs before they go.
  std::future<BinaryRun> run = std::async(std::launch::async, [&] {
    // Both shells write their own pid and then exec, which keeps the pid: the first file holds the
    // pid of zelvane itself, the second that of the sleep. The inner $$ stands in single quotes,
    // so the inner sh expands it and not the outer one.
    return run_shell(
        fmt::format("echo $$ > '{}'; exec '{}' profile '{}' --lang java -- sh -c 'echo $$ > {}; "
                    "exec sleep 600'",
                    zelvane_pid.string(), ZELVANE_BINARY, (scratch.path() / "repo").string(),
                    workload_pid.string()),
        options);
  });
  const std::vector<pid_t> zelvane = wait_for_pids(zelvane_pid, 1);
  ASSERT_EQ(zelvane.size(), 1u);
  // Once the workload has written its pid, zelvane is past its setup and in the middle of the run,
  // which is the moment the interrupt is meant to hit.
  const std::vector<pid_t> workload = wait_for_pids(workload_pid, 1, std::chrono::seconds(30));
  // A failed assertion returns from the test, and the future's destructor would then wait for a
  // command that may sleep for 600 seconds. Killing zelvane first lets that wait end.
  if (workload.size() != 1u) kill_all(zelvane);
  ASSERT_EQ(workload.size(), 1u);
  // Shows that there is a temporary folder to remove; without this, the empty listing at the end
  // could pass for a run that never made one.
  EXPECT_EQ(entries_of(tmp).size(), 1u);
  ::kill(zelvane[0], SIGINT);
  const BinaryRun ended = run.get();
  // 130 is 128 plus 2, the number of SIGINT, as shells report a command ended by that signal.
  EXPECT_EQ(ended.exit_code, 130) << ended.err;
  EXPECT_TRUE(wait_until_gone(workload));
  // Runs whether or not the expectation above held, so a workload that survived does not sleep on
  // after the test.
  kill_all(workload);
  EXPECT_TRUE(entries_of(tmp).empty());
}

// A Python benchmark over python-slugify, the package copied into the repository and its
// dependency found on PYTHONPATH: the public function at its `def`, called 4000 times from the
// benchmark's loop, and the whole report in the JSON's shape.
TEST(ProfileCli, PythonBenchmarkOfSlugify) {
  if (!find_program("python3")) GTEST_SKIP() << "python3 is not installed";
  const fs::path packages = source_path("deps/python-packages");
  if (!fs::exists(packages / "slugify")) GTEST_SKIP() << "run scripts/install-deps";
  ScratchDir scratch;
  const fs::path repo = scratch.path() / "repo";
  fs::create_directories(repo);
  fs::copy(packages / "slugify", repo / "slugify", fs::copy_options::recursive);
  // The copy starts without cached bytecode, and PYTHONDONTWRITEBYTECODE below keeps Python from
  // writing new caches into it.
  fs::remove_all(repo / "slugify/__pycache__");
  write_file(repo / "bench.py",
             "from slugify import slugify\n"
             "\n"
             "TITLES = [\"Hello, World: a tale of %d cities & 3 rivers\" % i for i in range(200)]\n"
             "\n"
             "\n"
             "def run_all():\n"
             "    out = []\n"
             "    for _ in range(20):\n"
             "        for title in TITLES:\n"
             "            out.append(slugify(title, max_length=40, word_boundary=True))\n"
             "    return out\n"
             "\n"
             "\n"
             "if __name__ == \"__main__\":\n"
             "    print(len(run_all()))\n");
  BinaryOptions options = with_tmp(scratch.path() / "tmp");
  // This folder holds a slugify package as well as the dependency. The row looked up below must
  // have the file slugify/slugify.py, relative to the repository, which ties the measurement to
  // the copy there.
  options.env["PYTHONPATH"] = packages.string();
  options.env["PYTHONDONTWRITEBYTECODE"] = "1";

  BinaryRun run = run_zelvane(
      {"profile", repo.string(), "--lang", "python", "--json", "--", "python3", "bench.py"},
      options);
  ASSERT_EQ(run.exit_code, 0) << run.err;
  // 20 passes over 200 titles make 4000 results. The workload prints that count to its stdout, yet
  // it is looked for in zelvane's stderr, since stdout must hold nothing but the JSON parsed next.
  EXPECT_NE(run.err.find("4000\n"), std::string::npos) << "the workload's output: " << run.err;
  const json::Value report = json::parse(run.out);
  std::vector<std::string> keys;
  for (const auto& [key, value] : report.as_object())
    keys.push_back(key);
  // Compares the order of the members as well as their names. The workload starts no processes, so
  // child_pct and child_processes, which the report on child processes has, must be absent here.
  EXPECT_EQ(keys, (std::vector<std::string>{"schema", "language", "command", "total_ms", "repo_pct",
                                            "hot"}));
  EXPECT_EQ(report.find("schema")->as_string(), "zelvane/profile@1");
  EXPECT_EQ(report.find("language")->as_string(), "python");
  EXPECT_EQ(json::to_string(*report.find("command")), R"(["python3","bench.py"])");
  EXPECT_GT(report.find("repo_pct")->as_f64(), 0);
  const json::Value* hot = nullptr;
  for (const json::Value& row : report.find("hot")->as_array()) {
    if (row.find("name")->as_string() == "slugify" &&
        row.find("file")->as_string() == "slugify/slugify.py")
      hot = &row;
  }
  ASSERT_NE(hot, nullptr) << run.out;
  std::vector<std::string> hot_keys;
  for (const auto& [key, value] : hot->as_object())
    hot_keys.push_back(key);
  EXPECT_EQ(hot_keys,
            (std::vector<std::string>{"name", "file", "line", "unit", "exported", "self_ms",
                                      "total_ms", "total_pct", "calls", "ns_per_call", "callers",
                                      "advice", "portable", "params"}));
  const std::string source = read_file(repo / "slugify/slugify.py");
  const uint64_t def_line =
      static_cast<uint64_t>(
          std::count(source.begin(), source.begin() + source.find("\ndef slugify("), '\n')) +
      2;
  EXPECT_EQ(hot->find("line")->as_u64(), def_line);
  EXPECT_EQ(hot->find("calls")->as_u64(), 4000u);
  EXPECT_TRUE(hot->find("exported")->as_bool());
  EXPECT_EQ(hot->find("params")->as_array().at(0).as_string(), "text");
  const json::Array& callers = hot->find("callers")->as_array();
  ASSERT_EQ(callers.size(), 1u);
  EXPECT_EQ(json::to_string(callers[0]).substr(0, 50),
            R"({"name":"run_all","file":"bench.py","line":6,"ms":)");
  EXPECT_EQ(callers[0].find("calls")->as_u64(), 4000u);
  EXPECT_FALSE(hot->find("advice")->as_string().empty());
  EXPECT_TRUE(entries_of(scratch.path() / "tmp").empty());

  // The same workload without --json gives the Markdown report, which must point to the same line
  // of the def as the JSON did.
  BinaryRun markdown = run_zelvane(
      {"profile", repo.string(), "--lang", "python", "--", "python3", "bench.py"}, options);
  ASSERT_EQ(markdown.exit_code, 0) << markdown.err;
  EXPECT_TRUE(markdown.out.starts_with("# Profile: `python3 bench.py`\n\n")) << markdown.out;
  EXPECT_NE(markdown.out.find(fmt::format("| `slugify` | `slugify/slugify.py:{}` |", def_line)),
            std::string::npos)
      << markdown.out;
  EXPECT_NE(markdown.out.find("\n- Python is profiled with cProfile"), std::string::npos);
}

// The MCP server's profile tool answers with the report; the workload's own output never
// reaches the protocol's stream.
TEST(ProfileCli, TheMcpToolAnswersWithTheReport) {
  if (!find_program("python3")) GTEST_SKIP() << "python3 is not installed";
  ScratchDir scratch;
  const fs::path repo = scratch.path() / "repo";
  write_file(repo / "bench.py",
             "def work(n):\n    return sum(i * i for i in range(n))\n\n"
             "print([work(20000) for _ in range(30)][0])\n");
  BinaryOptions options = with_tmp(scratch.path() / "tmp");
  // Doubled braces are fmt's escape for single ones; only the {} after "root" is filled in. The
  // request is a single line, and the server is expected to exit with 0 after answering it.
  options.stdin_text = fmt::format(
      R"({{"jsonrpc":"2.0","id":1,"method":"tools/call","params":{{"name":"profile","arguments":{{"root":"{}","command":["python3","bench.py"],"lang":"python"}}}}}})"
      "\n",
      repo.string());
  BinaryRun run = run_zelvane({"mcp"}, options);
  ASSERT_EQ(run.exit_code, 0) << run.err;
  // One newline means one answer. Had the benchmark's print reached stdout, there would be a
  // second line and the stream would no longer be a single JSON value.
  EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 1) << run.out;
  const json::Value answer = json::parse(run.out);
  const json::Value& result = *answer.find("result");
  EXPECT_FALSE(result.find("isError")->as_bool()) << run.out;
  const json::Value& report = *result.find("structuredContent");
  EXPECT_EQ(report.find("schema")->as_string(), "zelvane/profile@1");
  EXPECT_NE(hot_named(report, "work"), nullptr) << run.out;
  // The sum of the squares of 0 to 19999 is 19999 * 20000 * 39999 / 6 = 2666466670000, the number
  // bench.py prints. Finding it in stderr shows that the workload ran and where its output went.
  EXPECT_NE(run.err.find("2666466670000"), std::string::npos) << run.err;
  EXPECT_TRUE(entries_of(scratch.path() / "tmp").empty());
}

// A Go benchmark of the levenshtein module: the hot function at its file and line, sampled
// (no call counts), with its own callee below it.
TEST(ProfileCli, GoBenchmarkOfLevenshtein) {
  if (!find_program("go")) GTEST_SKIP() << "go is not installed";
  const fs::path module = source_path("deps/go-modules/github.com/agnivade/levenshtein@v1.2.2");
  if (!fs::exists(module)) GTEST_SKIP() << "run scripts/install-deps to fetch the Go modules";
  ScratchDir scratch;
  const fs::path repo = scratch.path() / "levenshtein";
  fs::copy(module, repo, fs::copy_options::recursive);
  // Go keeps its module cache read-only and the copy takes over those permissions. The recursive
  // iterator does not yield the folder it starts from, so the root gets its permissions here and
  // its contents in the loop. Without write permission on the folders, their entries could not be
  // deleted when the test cleans up.
  fs::permissions(repo, fs::perms::owner_all, fs::perm_options::add);
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(repo))
    fs::permissions(entry.path(), fs::perms::owner_write, fs::perm_options::add);
  BinaryOptions options = with_tmp(scratch.path() / "tmp");
  options.env["GOMODCACHE"] = source_path("deps/go-modules").string();
  // With the proxy off, go takes modules from the cache named above and fails on a missing one
  // instead of downloading it. -mod=mod lets it update go.mod, which it can do because the copy is
  // writable.
  options.env["GOPROXY"] = "off";
  options.env["GOFLAGS"] = "-mod=mod";

  // A fixed count of iterations, not a time: on a busy machine a timed benchmark gets less of the
  // processor and the profile too few samples. The profiler samples processor time, so this much
  // work (about 1.5 s of it) gives enough samples under any load.
  BinaryRun run = run_zelvane({"profile", repo.string(), "--json", "--", "go", "test", "-run",
                               "XXX", "-bench", "Simple", "-benchtime", "100000x", "."},
                              options);
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_NE(run.err.find("BenchmarkSimple"), std::string::npos) << "the workload's output";
  const json::Value report = json::parse(run.out);
  // The command passes no --lang, so zelvane has to find the language by itself.
  EXPECT_EQ(report.find("language")->as_string(), "go");
  EXPECT_GT(report.find("total_ms")->as_f64(), 0);
  const json::Value* hot = hot_named(report, "ComputeDistance");
  ASSERT_NE(hot, nullptr) << run.out;
  EXPECT_EQ(hot->find("file")->as_string(), "levenshtein.go");
  // The line can be a plain number because the module's version is fixed in the path it is copied
  // from.
  EXPECT_EQ(hot->find("line")->as_u64(), 20u);
  EXPECT_EQ(hot->find("unit")->as_string(), "levenshtein.go");
  EXPECT_TRUE(hot->find("exported")->as_bool());
  EXPECT_TRUE(hot->find("portable")->as_bool());
  EXPECT_EQ(json::to_string(*hot->find("params")), R"(["a","b"])");
  // For a sampled profile these members are left out altogether, not set to zero or null.
  EXPECT_EQ(hot->find("calls"), nullptr);
  EXPECT_EQ(hot->find("ns_per_call"), nullptr);
  EXPECT_TRUE(hot->find("advice")->as_string().starts_with("Hot and exported by `levenshtein.go`"))
      << hot->find("advice")->as_string();
  // It leads the package's own functions, and every other of them is called from it.
  bool found_callee = false;
  for (const json::Value& row : report.find("hot")->as_array()) {
    // Rows from other files, such as the benchmark's own, are passed over. Comparing addresses
    // recognises the hot row itself, since both pointers go into the same array of the report.
    if (row.find("file")->as_string() != "levenshtein.go" || &row == hot) continue;
    EXPECT_LE(row.find("total_ms")->as_f64(), hot->find("total_ms")->as_f64());
    const json::Array& callers = row.find("callers")->as_array();
    ASSERT_FALSE(callers.empty()) << json::to_string(row);
    EXPECT_EQ(callers[0].find("name")->as_string(), "ComputeDistance");
    EXPECT_EQ(callers[0].find("calls"), nullptr);
    found_callee = true;
  }
  // Without this flag the loop would also pass for a report with no other function of the package
  // in it.
  EXPECT_TRUE(found_callee) << run.out;
  EXPECT_EQ(hot_named(report, "BenchmarkSimple"), nullptr) << "the closure runs it, not itself";
  EXPECT_TRUE(entries_of(scratch.path() / "tmp").empty());

  // The part after the slash picks one sub-benchmark by name, and it gets 20 times the iterations
  // of the first run, 2000000 against 100000.
  BinaryRun markdown = run_zelvane({"profile", repo.string(), "--", "go", "test", "-run", "XXX",
                                    "-bench", "Simple/ASCII", "-benchtime", "2000000x", "."},
                                   options);
  ASSERT_EQ(markdown.exit_code, 0) << markdown.err;
  EXPECT_TRUE(
      markdown.out.starts_with("# Profile: `go test -run XXX -bench Simple/ASCII "
                               "-benchtime 2000000x .`\n\n"))
      << markdown.out;
  EXPECT_NE(markdown.out.find("| `ComputeDistance` | `levenshtein.go:20` |"), std::string::npos)
      << markdown.out;
  EXPECT_TRUE(markdown.out.ends_with("\n\n")) << markdown.out;
}

}  // namespace
}  // namespace zelvane::testing
