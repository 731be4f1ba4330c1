// The README's walk-throughs, run as written: the shell lines under each example's heading are
// read from README.md and run by bash in a stand-in for the clone, with the built program first
// on PATH as `zelvane`, so that the README and what the program does cannot drift apart.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/cargo_shim.h"
#include "support/file_tree.h"
#include "support/golden.h"
#include "support/run_binary.h"

namespace zelvane::testing {
namespace {

namespace fs = std::filesystem;

// The lines of the ```sh blocks between `heading` and the next heading of the README.
std::string walkthrough_lines(std::string_view heading) {
  const std::string readme = read_file(source_path("README.md"));
  std::string lines;
  bool under = false;
  bool in_block = false;
  std::size_t at = 0;
  while (at < readme.size()) {
    std::size_t end = readme.find('\n', at);
    if (end == std::string::npos) end = readme.size();
    const std::string_view line(readme.data() + at, end - at);
    at = end + 1;
    if (in_block) {
      if (line == "```") {
        in_block = false;
      } else {
        lines.append(line).push_back('\n');
      }
    } else if (line.starts_with("#")) {
      under = line == heading;
    } else if (under && line == "```sh") {
      in_block = true;
    }
  }
  return lines;
}

// The loop's commands appear in the walk-through in the order `--help` gives them.
void expect_whole_loop(const std::string& lines) {
  std::size_t from = 0;
  for (const char* command :
       {"analyze", "bridge", "record", "build", "diff", "gate", "enable", "report", "disable"}) {
    const std::size_t at = lines.find(std::string("zelvane ") + command + " ", from);
    ASSERT_NE(at, std::string::npos) << "no `zelvane " << command << "` after the one before:\n"
                                     << lines;
    from = at;
  }
  EXPECT_NE(lines.find("ZELVANE_MODE=new "), std::string::npos) << lines;
}

struct Clone {
  ScratchDir scratch;
  // Where the user stands: a folder holding what the walk-throughs read of the repository.
  fs::path root = scratch.path() / "zelvane";
  fs::path shims = scratch.path() / "shims";
  CargoForTests cargo = cargo_for_tests(scratch.path());

  Clone() {
    fs::create_directories(root);
    fs::create_directory_symlink(source_path("examples"), root / "examples");
    fs::create_directory_symlink(source_path("tests"), root / "tests");
    fs::create_directories(shims);
  }

  void shim(const std::string& name, const std::string& script) const {
    write_file(shims / name, "#!/bin/sh\n" + script);
    fs::permissions(shims / name, fs::perms::owner_all, fs::perm_options::add);
  }

  BinaryRun run(const std::string& lines) const {
    BinaryOptions options = cargo.options;
    options.cwd = root;
    const char* inherited = std::getenv("PATH");
    std::string path = options.env.contains("PATH") ? options.env["PATH"]
                                                    : std::string(inherited ? inherited : "");
    options.env["PATH"] =
        shims.string() + ":" + fs::path(ZELVANE_BINARY).parent_path().string() + ":" + path;
    options.env["NO_COLOR"] = "1";
    options.unset_env = {"ZELVANE_MODE", "FORCE_COLOR", "CI"};
    return run_program("/bin/bash", {"-e", "-x", "-c", lines}, options);
  }
};

TEST(ReadmeWalkthroughCli, PythonExampleRunsAsWritten) {
  const std::string lines = walkthrough_lines("### Walk-through: the Python example");
  expect_whole_loop(lines);
  const std::optional<fs::path> python = find_program("python3");
  if (!python) GTEST_SKIP() << "python3 is not installed";
  Clone clone;
  if (clone.cargo.skip) GTEST_SKIP() << *clone.cargo.skip;
  if (run_program(python->string(), {"-c", "import pytest"}).exit_code != 0)
    GTEST_SKIP() << "pytest is not installed";

  const BinaryRun run = clone.run(lines);
  ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
  for (const char* seen : {"Recorded ", "cases match", "Gate passed.",
                           "On: slugify, word_counts, truncate run in Rust", "3 passed",
                           "<built-in function slugify>", "report/REPORT.md", "Off: "})
    EXPECT_NE(run.out.find(seen), std::string::npos) << seen << "\n" << run.out;
  // The app is back as it was copied.
  const fs::path app = clone.scratch.path() / "python-app";
  EXPECT_EQ(read_file(app / "textutil.py"),
            read_file(source_path("examples/python-app/textutil.py")));
}

TEST(ReadmeWalkthroughCli, TsExampleRunsAsWritten) {
  const std::string lines = walkthrough_lines("### Walk-through: the TypeScript example");
  expect_whole_loop(lines);
  if (!find_program("node")) GTEST_SKIP() << "node is not installed";
  const fs::path runner_modules = source_path("tests/ts-app-deps/node_modules");
  if (!fs::exists(runner_modules / ".bin/vitest"))
    GTEST_SKIP() << "vitest is not installed under tests/ts-app-deps (scripts/install-deps)";
  Clone clone;
  if (clone.cargo.skip) GTEST_SKIP() << *clone.cargo.skip;
  // `npm install` without the network: the app's test runner, from the test-only packages pinned
  // for it, linked one entry at a time into the app's own node_modules (where the runner's cache
  // then goes); `npx` runs what it put there.
  clone.shim("npm",
             "[ \"$1\" = install ] || { echo \"this npm only installs\" >&2; exit 2; }\n"
             "mkdir node_modules\n"
             "for entry in '" +
                 runner_modules.string() + "'/* '" + runner_modules.string() +
                 "'/.bin; do ln -s \"$entry\" node_modules/; done\n");
  clone.shim("npx", "program=$1; shift; exec \"node_modules/.bin/$program\" \"$@\"\n");

  const BinaryRun run = clone.run(lines);
  ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
  for (const char* seen : {"Recorded ", "cases match", "Gate passed.",
                           "On: slugify, titleCase, countWords run in Rust", "Tests  1 passed (1)",
                           "report/REPORT.md", "Off: "})
    EXPECT_NE(run.out.find(seen), std::string::npos) << seen << "\n" << run.out;
  const fs::path app = clone.scratch.path() / "ts-app";
  EXPECT_EQ(read_file(app / "src/text/slug.ts"),
            read_file(source_path("examples/ts-app/src/text/slug.ts")));
}

}  // namespace
}  // namespace zelvane::testing
