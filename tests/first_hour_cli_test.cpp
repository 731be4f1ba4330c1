// A newcomer's first hour, seen from outside: each bundled example goes through the whole loop
// on the unit its plan names first (analyze, bridge, record, diff of the stubs, a correct port,
// build, diff, gate, enable, the app's own tests with the unit on, report, disable), every step
// within a minute of processor time and a gigabyte, and the app's files are as they were at the
// end.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "json/read.h"
#include "support/cargo_shim.h"
#include "support/file_tree.h"
#include "support/golden.h"
#include "support/run_binary.h"

namespace zelvane::testing {
namespace {

namespace fs = std::filesystem;

// The processor time a step of the example may take at most, counted over every program it
// starts: unlike its wall time, this does not grow when other work keeps the cores busy. Building
// a crate compiles its dependencies, which on a fresh target folder takes minutes of processor
// time whatever zelvane does: `build` and `gate` get a wider bound.
constexpr double kStepLimitSeconds = 60;
constexpr double kCompileStepLimitSeconds = 600;
constexpr long kMemoryLimitKiB = 1024 * 1024;

std::map<std::string, std::string> app_files(const fs::path& repo) {
  std::map<std::string, std::string> files;
  for (auto it = fs::recursive_directory_iterator(repo); it != fs::recursive_directory_iterator();
       ++it) {
    const std::string name = it->path().filename().string();
    if (it->is_symlink() || name == "rust" || name == "node_modules") {
      it.disable_recursion_pending();
      continue;
    }
    if (it->is_regular_file())
      files[fs::relative(it->path(), repo).string()] = read_file(it->path());
  }
  return files;
}

// The largest resident set of any program this test started and waited for, in KiB.
long children_peak_kib() {
  rusage usage{};
  getrusage(RUSAGE_CHILDREN, &usage);
  return usage.ru_maxrss;
}

// The processor time (user and system) of every program this test started and waited for,
// their own children included, in seconds.
double children_cpu_seconds() {
  rusage usage{};
  getrusage(RUSAGE_CHILDREN, &usage);
  const auto seconds = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
  };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

struct Example {
  ScratchDir scratch;
  fs::path repo = scratch.path() / "app";
  CargoForTests cargo = cargo_for_tests(scratch.path());

  explicit Example(std::string_view fixture) {
    fs::copy(source_path(fixture), repo, fs::copy_options::recursive);
  }

  // One step through the binary: it must succeed within its bounds.
  BinaryRun step(std::vector<std::string> args) const {
    BinaryOptions options = cargo.options;
    options.unset_env = {"ZELVANE_MODE"};
    const std::string name = args.front();
    const double start = children_cpu_seconds();
    BinaryRun run = run_zelvane(args, options);
    const double took = children_cpu_seconds() - start;
    EXPECT_EQ(run.exit_code, 0) << name << "\n" << run.out << run.err;
    const bool compiles = name == "build" || name == "gate";
    EXPECT_LT(took, compiles ? kCompileStepLimitSeconds : kStepLimitSeconds)
        << name << " took " << took << " s of processor time";
    EXPECT_LT(children_peak_kib(), kMemoryLimitKiB) << name << " went past 1 GiB";
    return run;
  }

  BinaryRun in_repo(const std::string& program, const std::vector<std::string>& args,
                    std::map<std::string, std::string> env = {}) const {
    BinaryOptions options;
    options.cwd = repo;
    options.env = std::move(env);
    options.env["PYTHONDONTWRITEBYTECODE"] = "1";
    options.env["NO_COLOR"] = "1";
    options.unset_env = {"ZELVANE_MODE", "FORCE_COLOR"};
    return run_program(program, args, options);
  }

  // The unit the plan names first.
  std::string first_unit() const {
    const BinaryRun analyzed = step({"analyze", repo.string(), "--json"});
    const json::Value report = json::parse(analyzed.out);
    const json::Value* start_here = report.find("start_here");
    if (!start_here || !start_here->is_array() || start_here->as_array().empty()) return {};
    return start_here->as_array().front().as_string();
  }

  // Bridge, record, the stubs' diff, the port, build, diff and gate, then enable.
  void port_and_enable(const std::string& unit, const fs::path& crate, const fs::path& port) const {
    step({"bridge", repo.string(), unit});
    const BinaryRun recorded = step({"record", crate.string()});
    constexpr std::string_view kRecorded = "Recorded ";
    ASSERT_TRUE(recorded.out.starts_with(kRecorded)) << recorded.out;
    const std::string cases = recorded.out.substr(
        kRecorded.size(), recorded.out.find(' ', kRecorded.size()) - kRecorded.size());

    // Before any port every case fails, each told as a placeholder, without a driver per case.
    step({"build", crate.string()});
    const double start = children_cpu_seconds();
    const BinaryRun stubs = run_zelvane({"diff", crate.string()}, cargo.options);
    EXPECT_EQ(stubs.exit_code, 1) << stubs.out << stubs.err;
    EXPECT_NE(stubs.out.find("0/" + cases + " cases match"), std::string::npos) << stubs.out;
    EXPECT_NE(stubs.out.find("not ported yet: `"), std::string::npos) << stubs.out;
    EXPECT_LT(children_cpu_seconds() - start, kStepLimitSeconds);

    write_file(crate / "src/port.rs", read_file(port));
    step({"build", crate.string()});
    const BinaryRun matched = step({"diff", crate.string()});
    EXPECT_NE(matched.out.find(cases + "/" + cases + " cases match"), std::string::npos)
        << matched.out;
    const BinaryRun gate = step({"gate", crate.string()});
    EXPECT_NE(gate.out.find("Gate passed."), std::string::npos) << gate.out;
    EXPECT_NE(gate.out.find("pass  coverage"), std::string::npos) << gate.out;
    step({"enable", crate.string()});
  }
};

TEST(FirstHourCli, PythonExampleGoesThroughTheLoop) {
  const std::optional<fs::path> python = find_program("python3");
  if (!python) GTEST_SKIP() << "python3 is not installed";
  Example example("examples/python-app");
  if (example.cargo.skip) GTEST_SKIP() << *example.cargo.skip;
  if (example.in_repo(python->string(), {"-c", "import pytest"}).exit_code != 0)
    GTEST_SKIP() << "pytest is not installed";
  const std::map<std::string, std::string> before = app_files(example.repo);

  const std::string unit = example.first_unit();
  ASSERT_EQ(unit, "textutil.py");
  const fs::path crate = example.repo / "rust/textutil-rs";
  example.port_and_enable(unit, crate, source_path("tests/fixtures/first-hour/python-app/port.rs"));

  const BinaryRun tests =
      example.in_repo(python->string(), {"-m", "pytest", "-q", "-p", "no:cacheprovider", "tests"},
                      {{"ZELVANE_MODE", "new"}});
  EXPECT_EQ(tests.exit_code, 0) << tests.out << tests.err;
  EXPECT_NE(tests.out.find("3 passed"), std::string::npos) << tests.out;

  example.step({"report", crate.string()});
  EXPECT_TRUE(fs::exists(crate / "report/REPORT.md"));
  example.step({"disable", crate.string()});
  EXPECT_EQ(app_files(example.repo), before);
}

TEST(FirstHourCli, TsExampleGoesThroughTheLoop) {
  if (!find_program("node")) GTEST_SKIP() << "node is not installed";
  const fs::path runner_modules = source_path("tests/ts-app-deps/node_modules");
  if (!fs::exists(runner_modules / ".bin/vitest"))
    GTEST_SKIP() << "vitest is not installed under tests/ts-app-deps (scripts/install-deps)";
  Example example("examples/ts-app");
  if (example.cargo.skip) GTEST_SKIP() << *example.cargo.skip;
  const std::map<std::string, std::string> before = app_files(example.repo);

  const std::string unit = example.first_unit();
  ASSERT_EQ(unit, "src/text/");
  const fs::path crate = example.repo / "rust/text-rs";
  example.port_and_enable(unit, crate, source_path("tests/fixtures/first-hour/ts-app/port.rs"));

  fs::create_directory_symlink(runner_modules, example.repo / "node_modules");
  const BinaryRun tests = example.in_repo(
      (runner_modules / ".bin/vitest").string(),
      {"run", "--root", ".", "--config", source_path("tests/ts-app-deps/vitest.config.mjs")},
      {{"ZELVANE_MODE", "new"}});
  EXPECT_EQ(tests.exit_code, 0) << tests.out << tests.err;
  EXPECT_NE(tests.out.find("Tests  1 passed (1)"), std::string::npos) << tests.out;
  fs::remove(example.repo / "node_modules");

  example.step({"report", crate.string()});
  EXPECT_TRUE(fs::exists(crate / "report/REPORT.md"));
  example.step({"disable", crate.string()});
  EXPECT_EQ(app_files(example.repo), before);
}

}  // namespace
}  // namespace zelvane::testing
