/*
 * Tests the version lookup with shell scripts standing in for interpreters and with hand-written
 * `package.json` files in a scratch repository. The fake scripts come first on PATH, so the
 * results do not depend on what the machine has installed.
 */
#include "app_record/versions.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "base/scratch.h"
#include "support/env_guard.h"
#include "support/file_tree.h"

namespace zelvane::app_record {
namespace {

namespace fs = std::filesystem;
using Versions = std::map<std::string, std::string>;
using Words = std::vector<std::string>;

// Puts stand-in interpreters first on PATH: each a shell script with the given body.
class FakeInterpreters {
 public:
  // `bin_` is declared before `env_`, so on destruction the environment guard goes first and the
  // folder that PATH names goes after it.
  explicit FakeInterpreters(std::initializer_list<std::pair<const char*, const char*>> scripts)
      : bin_("versions-bin") {
    for (const auto& [name, body] : scripts) {
      fs::path script = bin_.path() / name;
      testing::write_file(script, std::string("#!/bin/sh\n") + body + "\n");
      // The scripts need the execute permission to be started by name through PATH.
      fs::permissions(script, fs::perms::owner_all);
    }
    const char* path = std::getenv("PATH");
    // The old PATH stays behind the fakes, because a script body may call real tools such as
    // `sleep`.
    env_.set("PATH", bin_.path().string() + ":" + (path ? path : ""));
    // Removed so that a value from the environment the tests are started in cannot influence them.
    env_.unset("ZELVANE_COMMAND_TIMEOUT");
  }

 private:
  ScratchDir bin_;
  testing::EnvGuard env_;
};

TEST(OriginalVersions, AsksBareInterpretersForTheirVersionLine) {
  // The python3 and java scripts echo `$1`, so the expected text also proves which flag was
  // passed. The java script writes to standard error and puts a "Picked up" line and an empty line
  // first, both of which must be skipped.
  FakeInterpreters fakes({
      {"python3", "echo \"Python 3.11.2 $1\""},
      {"java",
       "echo 'Picked up JAVA_TOOL_OPTIONS: -Xmx1g' >&2\necho >&2\n"
       "echo \"openjdk version \\\"17.0.9\\\" $1\" >&2"},
      {"ruby", "exit 3"},  // prints nothing: no runtime
      {"mytool", "echo should-not-run"},
  });
  ScratchDir repo("versions");
  // `mytool` would print "should-not-run" if probed, so its empty result shows that names outside
  // the list are ignored. The last row covers an empty command.
  struct Case {
    Words words;
    Versions want;
  } cases[] = {
      {{"python3", "cli.py"}, {{"runtime", "python3 Python 3.11.2 --version"}}},
      {{"java", "-jar", "app.jar"}, {{"runtime", "java openjdk version \"17.0.9\" -version"}}},
      {{"ruby", "app.rb"}, {}},
      {{"./venv/bin/python3", "cli.py"}, {}},  // a path, not a bare name
      {{"mytool"}, {}},                        // no probed interpreter
      {{"cargo", "run"}, {}},
      {{}, {}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(original_versions(repo.path(), c.words), c.want)
        << (c.words.empty() ? "" : c.words.front());
}

TEST(OriginalVersions, AnInterpreterThatNeverAnswersGivesNoRuntime) {
  // The script sleeps for 30 seconds against a limit of 1 second.
  FakeInterpreters fakes({{"node", "sleep 30"}});
  ScratchDir repo("versions");
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(original_versions(repo.path(), Words{"node", "x.js"}, std::chrono::seconds(1)),
            Versions{});
  // The bound lies well below the 30 seconds of the script, so it fails if the probe waits the
  // script out, yet leaves slack for a slow machine.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
}

TEST(OriginalVersions, PackageOfTheScriptUnderNodeModules) {
  FakeInterpreters fakes({{"node", "echo v20.1.0"}});
  ScratchDir repo("versions");
  testing::write_file(repo.path() / "node_modules/@acme/tool/package.json",
                      R"({"name": "@acme/tool", "version": "2.3.4"})");
  testing::write_file(repo.path() / "node_modules/plain/package.json", R"({"version": "1.0.0"})");
  // Here the version is a number, not a string, and must count as no version.
  testing::write_file(repo.path() / "node_modules/noversion/package.json", R"({"version": 1})");
  // Rows whose first word is itself a path under `node_modules/` expect no runtime, as a path is
  // not probed. The last row has a valid second package that must not stand in for the missing
  // first one.
  struct Case {
    Words words;
    Versions want;
  } cases[] = {
      {{"node", "node_modules/@acme/tool/bin/cli.js"},
       {{"runtime", "node v20.1.0"}, {"package", "@acme/tool@2.3.4"}}},
      {{"node_modules/plain/cli.js"}, {{"package", "plain@1.0.0"}}},
      {{"node", "node_modules/@acme/tool"}, {{"runtime", "node v20.1.0"}}},  // no file below
      {{"node_modules/noversion/x.js"}, {}},
      {{"node_modules/missing/x.js", "node_modules/plain/cli.js"}, {}},  // only the first counts
  };
  for (const Case& c : cases)
    EXPECT_EQ(original_versions(repo.path(), c.words), c.want);
}

}  // namespace
}  // namespace zelvane::app_record
