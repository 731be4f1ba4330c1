// `zelvane profile` through the binary on Java and Node workloads over packages no one here
// wrote: the hot method or function at its file and line, with its callers.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "json/read.h"
#include "json/value.h"
#include "support/cargo_shim.h"
#include "support/file_tree.h"
#include "support/golden.h"
#include "support/run_binary.h"

namespace zelvane::testing {
namespace {

namespace fs = std::filesystem;

const json::Value* hot_named(const json::Value& report, std::string_view name) {
  for (const json::Value& row : report.find("hot")->as_array()) {
    if (row.find("name")->as_string() == name) return &row;
  }
  return nullptr;
}

std::vector<std::string> caller_names(const json::Value& hot) {
  std::vector<std::string> names;
  for (const json::Value& caller : hot.find("callers")->as_array())
    names.push_back(caller.find("name")->as_string() + ":" +
                    std::to_string(caller.find("line")->as_u64()));
  return names;
}

// A loop over commons-lang3's StringUtils, run from its source file by `java`: the recorder's
// frames land on the methods' declarations, each with the method that called it.
TEST(ProfileVmCli, JavaOverCommonsLang) {
  if (!find_program("java") || !find_program("jfr")) GTEST_SKIP() << "java or jfr is not installed";
  const fs::path jar = source_path("deps/maven-samples/commons-lang3-3.22.0.jar");
  if (!fs::exists(jar)) GTEST_SKIP() << "run scripts/install-deps to fetch the Maven samples";
  ScratchDir scratch;
  const fs::path repo = scratch.path() / "bench";
  fs::copy(source_path("tests/fixtures/java-lang3-bench"), repo, fs::copy_options::recursive);

  const BinaryRun run =
      run_zelvane({"profile", repo.string(), "--json", "--lang", "java", "--", "java", "-cp",
                   jar.string(), "src/main/java/com/example/Bench.java"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const json::Value report = json::parse(run.out);
  EXPECT_EQ(report.find("language")->as_string(), "java");
  const json::Value* score = hot_named(report, "score");
  ASSERT_NE(score, nullptr) << run.out;
  EXPECT_EQ(score->find("file")->as_string(), "src/main/java/com/example/Bench.java");
  EXPECT_EQ(score->find("line")->as_u64(), 6u);
  EXPECT_EQ(caller_names(*score), std::vector<std::string>{"run:14"});
  EXPECT_EQ(score->find("calls"), nullptr);
  // A large share of the run is inside the loop (less on a loaded machine, where compiling the
  // source file and the JIT take more of it); the library's own methods never show as rows.
  EXPECT_GT(score->find("total_pct")->as_f64(), 25);
  for (const json::Value& row : report.find("hot")->as_array())
    EXPECT_EQ(row.find("file")->as_string(), "src/main/java/com/example/Bench.java");
  EXPECT_EQ(caller_names(*hot_named(report, "run")), std::vector<std::string>{"main:23"});
}

// A workload that starts two JVMs at once: each writes a recording of its own, and the report
// holds the hot methods of both.
TEST(ProfileVmCli, EveryJvmOfTheWorkloadIsRead) {
  if (!find_program("java") || !find_program("jfr")) GTEST_SKIP() << "java or jfr is not installed";
  ScratchDir scratch;
  const fs::path repo = scratch.path() / "two";
  fs::copy(source_path("tests/fixtures/java-two-jvms"), repo, fs::copy_options::recursive);

  const BinaryRun run =
      run_zelvane({"profile", repo.string(), "--json", "--lang", "java", "--", "sh", "run.sh"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const json::Value report = json::parse(run.out);
  for (const char* name : {"spinAlpha", "spinBeta"}) {
    const json::Value* row = hot_named(report, name);
    ASSERT_NE(row, nullptr) << name << " is missing from " << run.out;
    EXPECT_EQ(row->find("line")->as_u64(), 2u);
  }
}

// A script that ranks versions with semver (from the installed npm samples): the package's frames
// are not the repository's, so the function that calls into it is the hot one.
TEST(ProfileVmCli, NodeOverSemver) {
  if (!find_program("node")) GTEST_SKIP() << "node is not installed";
  const fs::path modules = source_path("deps/npm-samples/node_modules");
  if (!fs::exists(modules / "semver"))
    GTEST_SKIP() << "run scripts/install-deps to fetch the npm samples";
  ScratchDir scratch;
  const fs::path repo = scratch.path() / "bench";
  fs::copy(source_path("tests/fixtures/node-semver-bench"), repo, fs::copy_options::recursive);
  BinaryOptions options;
  options.env["NODE_PATH"] = modules.string();

  const BinaryRun run =
      run_zelvane({"profile", repo.string(), "--json", "--", "node", "bench.js"}, options);
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_NE(run.err.find("true"), std::string::npos) << "the workload's output goes to stderr";
  const json::Value report = json::parse(run.out);
  EXPECT_EQ(report.find("language")->as_string(), "ts");
  const json::Value* rank = hot_named(report, "rankVersions");
  ASSERT_NE(rank, nullptr) << run.out;
  EXPECT_EQ(rank->find("file")->as_string(), "lib/rank.js");
  EXPECT_EQ(rank->find("line")->as_u64(), 4u);
  EXPECT_EQ(caller_names(*rank), std::vector<std::string>{"main:4"});
  // The loop runs for a fixed wall time, so on a loaded machine Node's start-up and the samples
  // taken while the process waits for a core take a larger share of the run.
  EXPECT_GT(rank->find("total_pct")->as_f64(), 25);
  for (const json::Value& row : report.find("hot")->as_array())
    EXPECT_EQ(row.find("file")->as_string().find("node_modules"), std::string::npos);
}

}  // namespace
}  // namespace zelvane::testing
