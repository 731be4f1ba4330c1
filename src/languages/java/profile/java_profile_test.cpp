/*
 * Checks the Java profiler's reader at three levels: the class table built from source files, the
 * folding of captured execution samples into functions, and the reading of a whole folder of
 * recordings. The first two call the library directly on scratch folders. The third goes through a
 * shell script named `jfr`, found by way of PATH, so those tests need no JDK and can choose what
 * the tool prints or how it fails.
 */
#include "languages/java/profile/java_profile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "base/error.h"
#include "base/scratch.h"
#include "json/read.h"
#include "support/file_tree.h"
#include "support/golden.h"
#include "support/processes.h"

namespace zelvane::profile {
namespace {

namespace fs = std::filesystem;

// Each file here stands for one case of the key: package and stem, stem alone, a repeated name,
// and a file that is not Java.
TEST(JavaClassTable, KeysClassesByPackageAndStem) {
  ScratchDir scratch("java-classes");
  const fs::path root = scratch.path();
  // The package line is indented, has a space before its end and two semicolons, and follows a
  // comment; the key must still come out as `com/acme/Parser`.
  testing::write_file(root / "src/main/java/com/acme/Parser.java",
                      "// header\n  package com.acme ;;\nclass Parser {}\n");
  testing::write_file(root / "tools/Gen.java", "class Gen {}\n");
  // A package line without a name counts as none, so the key is the stem alone.
  testing::write_file(root / "tools/Empty.java", "package ;\n");
  // Both files give the key `x/Dup`; `b/Dup.java` comes later and replaces `a/Dup.java`, so the
  // table holds four entries for five Java files.
  testing::write_file(root / "a/Dup.java", "package x;\n");
  testing::write_file(root / "b/Dup.java", "package x;\n");
  testing::write_file(root / "notes.txt", "package y;\n");
  const JavaClassTable want = {{"com/acme/Parser", "src/main/java/com/acme/Parser.java"},
                               {"Gen", "tools/Gen.java"},
                               {"Empty", "tools/Empty.java"},
                               {"x/Dup", "b/Dup.java"}};
  EXPECT_EQ(java_class_table(root), want);
}

// Execution samples printed by `jfr print --json` from a real recording of testdata/jfr/Main.java
// (trimmed to five events and the frame members read), plus an event without a stack.
TEST(JavaEventSamples, CapturedRecordingFoldsIntoMethodsAtTheirDeclarations) {
  ScratchDir scratch("java-events");
  const fs::path root = scratch.path();
  testing::write_file(root / "src/main/java/com/acme/Main.java",
                      testing::read_source_file("src/profile/testdata/jfr/Main.java"));
  json::Value document =
      json::parse(testing::read_source_file("src/profile/testdata/jfr/execution_samples.json"));
  json::Array events = document.as_object().at("recording").as_object().at("events").as_array();
  // A null stack must still produce a sample: dropping it would lose its 10 ms from the total,
  // which is counted from the number of samples.
  events.push_back(
      json::parse(R"({"type": "jdk.ExecutionSample", "values": {"stackTrace": null}})"));

  const std::vector<Sample> samples = java_event_samples(events, java_class_table(root), root);
  // Five captured events and the one appended above.
  ASSERT_EQ(samples.size(), 6u);
  EXPECT_TRUE(samples.back().frames.empty());
  for (const Sample& sample : samples)
    EXPECT_EQ(sample.ms, 10);

  FunctionTable table;
  aggregate_samples(samples, table);
  const std::string file = "src/main/java/com/acme/Main.java";
  const FunctionKey main{file, "main", 35};
  const FunctionKey lambda{file, "(anonymous) lambda$main$0", 0};
  const FunctionKey score{file, "score", 27};
  const FunctionKey tokenize{file, "tokenize", 19};
  const FunctionKey weight{file, "weight", 10};  // of the inner class Main$Token
  EXPECT_EQ(table.size(), 5u);
  // Four samples of 10 ms have `main` on the stack; the fifth captured event and the empty one add
  // nothing to it.
  EXPECT_EQ(table.at(main).total_ms, 40);
  EXPECT_EQ(table.at(lambda).callers.begin()->first, main);
  const FunctionStats& scored = table.at(score);
  // The 40 ms of `score` split into 10 of its own, 20 in `weight` and 10 in `tokenize`, as the
  // checks below confirm.
  EXPECT_EQ(scored.total_ms, 40);
  EXPECT_EQ(scored.self_ms, 10);
  ASSERT_EQ(scored.callers.size(), 1u);
  EXPECT_EQ(scored.callers.at(main).ms, 40);  // the lambda in between is never a caller
  EXPECT_EQ(table.at(weight).self_ms, 20);
  EXPECT_EQ(table.at(weight).callers.at(score).ms, 20);
  EXPECT_EQ(table.at(tokenize).callers.at(score).ms, 10);
  // Samples tell how long a function was on the stack, not how often it was called, so no call
  // count may appear.
  EXPECT_FALSE(table.at(tokenize).calls);
}

// A stand-in for the JDK's `jfr`: prints `<recording>.out` and fails when `<recording>.fail`
// exists, writing its text to standard error.
constexpr const char* kFakeJfr =
    "#!/bin/sh\n"
    "for last; do :; done\n"
    "if [ -f \"$last.fail\" ]; then cat \"$last.fail\" >&2; exit 1; fi\n"
    "cat \"$last.out\"\n";

// Gives each test a fresh source root, a temp folder with an empty `jfr` folder in it, and a PATH
// on which the script comes first.
class JavaRecordings : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::write_script(bin_.path() / "jfr", kFakeJfr);
    // The old PATH stays behind the script's folder because the script itself needs `cat`.
    path_.emplace("PATH", bin_.path().string() + ":" + std::getenv("PATH"));
    testing::write_file(root_.path() / "src/com/acme/Main.java",
                        "package com.acme;\nclass Main {\n  void run() {\n  }\n}\n");
    fs::create_directories(temp_.path() / "jfr");
  }

  // The `.jfr` file can stay empty: the script uses only its path, to find the `.out` file beside
  // it. Calling this again with the same name replaces what is printed, which the failure test
  // relies on.
  void recording(const std::string& name, const std::string& printed) {
    testing::write_file(temp_.path() / "jfr" / name, "");
    testing::write_file(temp_.path() / "jfr" / (name + ".out"), printed);
  }

  // Gives the rendered message of the Error, or "no error" when reading succeeds, so that a
  // missing failure shows up as a plain text mismatch.
  std::string error_of() {
    try {
      read_java_recordings(root_.path(), temp_.path());
    } catch (const Error& e) {
      return e.render();
    }
    return "no error";
  }

  ScratchDir bin_{"java-bin"};
  ScratchDir root_{"java-root"};
  ScratchDir temp_{"java-temp"};
  // Optional so that a test can end the override early; as the last member it is also destroyed
  // first, before the folder it points to.
  std::optional<testing::ScopedEnv> path_;
};

// Builds printed output with `count` equal events of one frame each, joined by ", " from the
// second one on.
std::string events_of(int count) {
  std::string events;
  for (int i = 0; i < count; ++i) {
    events +=
        std::string(i > 0 ? ", " : "") +
        R"({"values": {"stackTrace": {"frames": [{"method": {"type": {"name": "com/acme/Main"}, "name": "run"}, "lineNumber": 3}]}}})";
  }
  return R"({"recording": {"events": [)" + events + "]}}";
}

TEST_F(JavaRecordings, PoolsEveryRecordingInPathOrder) {
  // Written in reverse, so that the result shows sorting by path: `profile-10.jfr` becomes
  // `profile-0.json` and supplies the first of the 1 + 2 samples.
  recording("profile-20.jfr", events_of(2));
  recording("profile-10.jfr", events_of(1));
  testing::write_file(temp_.path() / "jfr" / "notes.txt", "");
  const std::vector<Sample> samples = read_java_recordings(root_.path(), temp_.path());
  ASSERT_EQ(samples.size(), 3u);
  EXPECT_EQ(samples[0].frames,
            (std::vector<SampleFrame>{FunctionKey{"src/com/acme/Main.java", "run", 3}}));
  EXPECT_EQ(testing::read_file(temp_.path() / "profile-0.json"), events_of(1));
  EXPECT_EQ(testing::read_file(temp_.path() / "profile-1.json"), events_of(2));
}

TEST_F(JavaRecordings, FailuresNameWhatWentWrong) {
  // The number in the printed file's name is the recording's position, not part of its own name:
  // `profile-1.jfr` is the only recording, so its output is `profile-0.json`.
  const std::string printed = (temp_.path() / "profile-0.json").string();
  EXPECT_EQ(error_of(),
            "no samples were recorded: run the workload longer (Java is sampled every 10 ms)");

  // The text breaks off after the opening bracket, its 26th character, hence column 26 in the
  // message.
  recording("profile-1.jfr", R"({"recording": {"events": [)");
  EXPECT_EQ(error_of(),
            "reading " + printed + ": jfr output: EOF while parsing a list at line 1 column 26");

  recording("profile-1.jfr", "");
  EXPECT_EQ(error_of(),
            "reading " + printed + ": jfr output: EOF while parsing a value at line 1 column 0");

  recording("profile-1.jfr", R"({"events": []})");
  EXPECT_EQ(error_of(), printed +
                            " holds no `recording.events` array: jfr printed something "
                            "unexpected for " +
                            (temp_.path() / "jfr/profile-1.jfr").string());

  // Well-formed output without events ends in the same message as a folder without recordings.
  recording("profile-1.jfr", R"({"recording": {"events": []}})");
  EXPECT_EQ(error_of(),
            "no samples were recorded: run the workload longer (Java is sampled every 10 ms)");

  // The `.fail` file takes precedence over the `.out` file still there; the line break at the end
  // of its text is not part of the message.
  testing::write_file(temp_.path() / "jfr/profile-1.jfr.fail", "jfr print: could not read\n");
  EXPECT_EQ(error_of(), "jfr print failed: jfr print: could not read");

  path_.reset();
  // This folder is never created, so no `jfr` can be found, not even a real one. Only the start of
  // the message is compared, as the rest depends on the system.
  testing::ScopedEnv no_jfr("PATH", bin_.path().string() + "/none");
  EXPECT_TRUE(error_of().starts_with("running jfr (it comes with the JDK): ")) << error_of();
}

}  // namespace
}  // namespace zelvane::profile
