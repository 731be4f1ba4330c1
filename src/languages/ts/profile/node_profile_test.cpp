/*
 * Checks how V8 CPU profiles fold into the function table, how Node is told to write them and what
 * a failed run reports. The folding tests build call trees as JSON and compare exact milliseconds
 * without starting a process. The ProfileNode tests run workloads in scratch folders: one needs an
 * installed node and is skipped without it, while the others rely on a shell script that plays
 * node and picks its behaviour from its last argument.
 */
#include "languages/ts/profile/node_profile.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "base/error.h"
#include "base/scratch.h"
#include "json/read.h"
#include "process/process.h"
#include "support/file_tree.h"
#include "support/processes.h"

namespace zelvane::profile {
namespace {

namespace fs = std::filesystem;

const char* const kRoot = "/home/u/app";

// A profile node: id, function name, url, 0-based line, hit count and children.
std::string node(int id, const char* name, const char* url, int line, int hits,
                 const char* children = "") {
  return fmt::format(
      R"({{"id": {}, "callFrame": {{"functionName": "{}", "url": "{}", "lineNumber": {}}}, )"
      R"("hitCount": {}, "children": [{}]}})",
      id, name, url, line, hits, children);
}

// A profile of 10 samples over 100 ms: every hit is 10 ms.
json::Value profile(const std::vector<std::string>& nodes) {
  // The times are microseconds, so (101000 - 1000) over ten samples gives 10 ms. All ids name node
  // 1, yet the tests expect time by hitCount: here the list matters by its length.
  std::string text =
      R"({"startTime": 1000, "endTime": 101000, "samples": [1,1,1,1,1,1,1,1,1,1], "nodes": [)";
  for (size_t i = 0; i < nodes.size(); ++i)
    text += (i > 0 ? ", " : "") + nodes[i];
  return json::parse(text + "]}");
}

const char* const kApp = "file:///home/u/app/src/app.js";
// Below the root, yet not own code: a node_modules function gets no entry, and its time counts
// towards the own functions above it.
const char* const kLib = "file:///home/u/app/node_modules/lib/index.js";

// The tree is one chain: main (1 hit), an anonymous function (1), walk (2), walk again (3) and the
// library's each (1).
TEST(FoldNodeProfile, RecursionAnonymousFunctionsAndCallers) {
  ProfileData data;
  fold_node_profile(kRoot,
                    profile({node(1, "(root)", "", -1, 0, "2"), node(2, "main", kApp, 0, 1, "3"),
                             node(3, "", kApp, 41, 1, "4"), node(4, "walk", kApp, 9, 2, "5"),
                             node(5, "walk", kApp, 9, 3, "6"), node(6, "each", kLib, 3, 1)}),
                    data);
  EXPECT_EQ(data.total_ms, 100);
  const FunctionKey main{"src/app.js", "main", 1};
  const FunctionKey anonymous{"src/app.js", "(anonymous):42", 42};
  const FunctionKey walk{"src/app.js", "walk", 10};
  ASSERT_EQ(data.functions.size(), 3u);
  // From main down there are 1 + 1 + 2 + 3 + 1 = 8 hits, or 80 ms; without main's own hit, 70 ms
  // remain for the anonymous callee.
  EXPECT_EQ(data.functions.at(main).total_ms, 80);
  EXPECT_EQ(data.functions.at(anonymous).callers.at(main).ms, 70);
  const FunctionStats& walked = data.functions.at(walk);
  EXPECT_EQ(walked.self_ms, 50);   // at every level of the recursion
  EXPECT_EQ(walked.total_ms, 60);  // once, at the outermost call, library time included
  ASSERT_EQ(walked.callers.size(), 1u);
  EXPECT_EQ(walked.callers.at(main).ms, 60);  // the anonymous function is never the caller
  EXPECT_FALSE(walked.calls);
}

// One chain runs f, helper, g, run, spawnSync (2 hits), inner (1 hit); a second spawnSync (3 hits)
// hangs directly below the root.
TEST(FoldNodeProfile, ChildProcessTimeGoesToItsStarter) {
  ProfileData data;
  fold_node_profile(
      kRoot,
      profile({node(1, "(root)", "", -1, 0, "2, 7"), node(2, "f", kApp, 0, 1, "3"),
               node(3, "helper", kLib, 0, 0, "4"), node(4, "g", kApp, 5, 0, "5"),
               node(5, "run", kLib, 0, 0, "6"),
               node(6, "spawnSync", "node:child_process", 0, 2, "8"),
               node(7, "spawnSync", "node:child_process", 0, 3), node(8, "inner", kApp, 9, 1)}),
      data);
  const FunctionStats& f = data.functions.at({"src/app.js", "f", 1});
  const FunctionStats& g = data.functions.at({"src/app.js", "g", 6});
  // 2 hits of spawnSync and 1 of inner make 30 ms. child_ms goes to the nearest own function
  // above, past the library's run, while child_all_ms also reaches f further up.
  EXPECT_EQ(g.child_ms, 30);  // its subtree, whose children are not walked
  EXPECT_EQ(g.child_all_ms, 30);
  EXPECT_EQ(f.child_ms, 0);
  EXPECT_EQ(f.child_all_ms, 30);
  EXPECT_EQ(data.unattributed_child_ms, 30);  // no own function above it
  EXPECT_FALSE(data.functions.contains({"src/app.js", "inner", 10}));
}

// A recursion as deep as a stack overflow in the profiled program: the walk keeps its own stack.
TEST(FoldNodeProfile, DeepRecursionIsWalkedWithoutRecursing) {
  const int depth = 100000;
  std::vector<std::string> nodes;
  nodes.reserve(depth + 1);
  for (int id = 1; id <= depth; ++id)
    nodes.push_back(node(id, "walk", kApp, 9, 1, std::to_string(id + 1).c_str()));
  nodes.push_back(node(depth + 1, "spawnSync", "node:child_process", 0, 1));
  ProfileData data;
  fold_node_profile(kRoot, profile(nodes), data);
  const FunctionStats& walked = data.functions.at({"src/app.js", "walk", 10});
  // Self time adds up over all levels, 1,000,000 ms, while total time is taken once at the
  // outermost one and includes the spawnSync hit, 1,000,010 ms. Whole numbers of this size are
  // exact in a double.
  EXPECT_EQ(walked.self_ms, depth * 10.0);
  EXPECT_EQ(walked.total_ms, (depth + 1) * 10.0);
  EXPECT_EQ(walked.child_ms, 10);
  EXPECT_EQ(walked.child_all_ms, 10);
  EXPECT_TRUE(walked.callers.empty());
}

TEST(FoldNodeProfile, MembersReadAsStated) {
  struct Case {
    const char* what;
    std::string text;
    double total_ms;
    std::vector<std::pair<FunctionKey, double>> self_ms;
  };
  // The callFrame object is left open so that a case can add its lineNumber, or none, before
  // closing it.
  const std::string own = R"("callFrame": {"functionName": "f", "url": "/home/u/app/a.js")";
  const Case cases[] = {
      {"no nodes array: skipped whole", R"({"startTime": 0, "endTime": 5000, "nodes": {}})", 0, {}},
      {"no samples: each hit counts the whole duration",
       R"({"startTime": 0, "endTime": 5000, "nodes": [{"id": 1, )" + own +
           R"(, "lineNumber": 2}, "hitCount": 2}]})",
       5,
       {{{"a.js", "f", 3}, 10}}},
      {"odd line numbers",
       R"({"startTime": "x", "endTime": 4000, "samples": [1, 2], "nodes": [)"
       R"({"id": 1, )" +
           own +
           R"(}, "hitCount": 1, "children": [2, 3, -1, "x"]},)"
           R"({"id": 2, )" +
           own +
           R"(, "lineNumber": -4}, "hitCount": 1},)"
           R"({"id": 3, )" +
           own +
           R"(, "lineNumber": 4294967295}, "hitCount": 1},)"
           R"({"id": 4, )" +
           own + R"(, "lineNumber": 1.5}, "hitCount": "many"}]})",
       4,
       {{{"a.js", "f", 1}, 2}, {{"a.js", "f", 0}, 4}}},
      {"a node listed under itself is walked once",
       R"({"startTime": 0, "endTime": 1000, "nodes": [{"id": 0, "children": [1]}, {"id": 1, )" +
           own +
           R"(, "lineNumber": 0}, "hitCount": 1, "children": [1, 2]}, {"id": 2, "children": [1]}]})",
       1,
       {{{"a.js", "f", 1}, 1}}},
  };
  for (const Case& c : cases) {
    ProfileData data;
    fold_node_profile(kRoot, json::parse(c.text), data);
    EXPECT_EQ(data.total_ms, c.total_ms) << c.what;
    EXPECT_EQ(data.functions.size(), c.self_ms.size()) << c.what;
    for (const auto& [key, ms] : c.self_ms) {
      // A missing key would make at() throw; the assertion ends the whole test instead and prints
      // the line that tells the keys apart.
      ASSERT_TRUE(data.functions.contains(key)) << c.what << ": " << key.line;
      EXPECT_EQ(data.functions.at(key).self_ms, ms) << c.what;
    }
  }
}

TEST(NodeProfileOptions, KeepsThePreviousValueAndEscapesTheFolder) {
  EXPECT_EQ(node_profile_options("", "/t/node"), R"(--cpu-prof --cpu-prof-dir="/t/node")");
  EXPECT_EQ(node_profile_options("--max-old-space-size=64", "/t/node"),
            R"(--max-old-space-size=64 --cpu-prof --cpu-prof-dir="/t/node")");
  // Node splits NODE_OPTIONS at spaces outside double quotes and reads a backslash inside them as
  // an escape, so the folder's quotes and backslashes each gain one.
  EXPECT_EQ(node_profile_options("", R"(C:\t "x"\node)"),
            R"(--cpu-prof --cpu-prof-dir="C:\\t \"x\"\\node")");
}

class ProfileNode : public ::testing::Test {
 protected:
  // Returns "no error" when the run succeeds, so a comparison fails with readable text. Exceptions
  // other than Error pass through to the test.
  std::string error_of(const std::vector<std::string>& workload) {
    try {
      profile_node(root_.path(), workload, temp_.path());
    } catch (const Error& e) {
      return e.render();
    }
    return "no error";
  }

  ScratchDir root_{"node-root"};
  ScratchDir temp_{"node-temp"};
};

TEST_F(ProfileNode, NamesTheHotFunctionOfARealNode) {
  try {
    // A node that exits with a failure is skipped here, one that cannot be started in the catch.
    // GTEST_SKIP returns, so nothing below runs.
    process::Command command("node");
    command.arg("--version");
    if (!process::run_with_capture(command, process::kShortRunTimeout).status.success())
      GTEST_SKIP() << "node does not run";
  } catch (const std::exception& e) {
    GTEST_SKIP() << "node is not installed: " << e.what();
  }
  testing::write_file(root_.path() / "lib/work.js",
                      "function spin(ms) {\n"
                      "  const end = Date.now() + ms;\n"
                      "  let x = 0;\n"
                      "  while (Date.now() < end) x += Math.sqrt(x + 1);\n"
                      "  return x;\n"
                      "}\n"
                      "function main() { return spin(200); }\n"
                      "console.log(main() > 0);\n");
  const ProfileData data = profile_node(root_.path(), {"node", "lib/work.js"}, temp_.path());
  const FunctionStats& spin = data.functions.at({"lib/work.js", "spin", 1});
  EXPECT_GT(spin.total_ms, 100);
  EXPECT_GT(spin.callers.at({"lib/work.js", "main", 7}).ms, 100);
  EXPECT_GE(data.total_ms, spin.total_ms);
}

// A stand-in for node: answers the probe with `probe` (or fails it when empty) and otherwise
// acts out its last argument, writing profiles into the folder it was given.
void write_fake_node(const fs::path& path, const std::string& probe) {
  fs::create_directories(path.parent_path());
  // The script finds the folder in its arguments and never in NODE_OPTIONS, so cut and bare need a
  // probe answer that sends the flags there. A last argument without a branch, such as none,
  // writes nothing and exits with 0.
  testing::write_script(
      path,
      "#!/bin/sh\n"
      "if [ \"$1\" = -p ]; then " +
          (probe.empty() ? std::string("exit 1") : "echo '" + probe + "'") +
          "; fi\n"
          "dir=\n"
          "for a; do case \"$a\" in --cpu-prof-dir=*) dir=\"${a#--cpu-prof-dir=}\";; esac; "
          "last=$a; done\n"
          "case \"$last\" in\n"
          "  exit3) exit 3;;\n"
          "  cut) printf '{\"nodes\": [' > \"$dir/cut.cpuprofile\";;\n"
          "  bare) printf '{}' > \"$dir/bare.cpuprofile\";;\n"
          "  options) printf '%s|%s' \"$NODE_OPTIONS\" \"$*\" > \"$ZV_OUT\"; exit 3;;\n"
          "esac\n");
}

TEST_F(ProfileNode, ChoosesHowTheFlagsReachNode) {
  ScratchDir bin("node-bin");
  write_fake_node(bin.path() / "refusing/node", "v18.0.0 false");
  write_fake_node(bin.path() / "silent/node", "");
  const std::string folder = (temp_.path() / "node").string();
  const std::string out = (temp_.path() / "seen.txt").string();
  testing::ScopedEnv seen("ZV_OUT", out);
  testing::ScopedEnv options("NODE_OPTIONS", "--no-warnings");

  // A Node that refuses them in NODE_OPTIONS gets them as arguments, before the workload's own.
  error_of({(bin.path() / "refusing/node").string(), "a.js", "options"});
  // Left of the bar is NODE_OPTIONS, unchanged; right of it are the arguments. The folder is
  // unquoted here, as an argument arrives whole.
  EXPECT_EQ(testing::read_file(out),
            "--no-warnings|--cpu-prof --cpu-prof-dir=" + folder + " a.js options");
  // A probe without an answer takes the NODE_OPTIONS road, after the inherited value.
  error_of({(bin.path() / "silent/node").string(), "a.js", "options"});
  EXPECT_EQ(testing::read_file(out),
            "--no-warnings --cpu-prof --cpu-prof-dir=\"" + folder + "\"|a.js options");
  // Another program on such a Node cannot be reached.
  testing::ScopedEnv path("PATH", (bin.path() / "refusing").string() + ":" + std::getenv("PATH"));
  // npm is not itself a node, so the one probed is the first on PATH, here the refusing script,
  // whose answer supplies the v18.0.0 in the message.
  EXPECT_EQ(error_of({"npm", "test"}),
            "this Node (v18.0.0) refuses --cpu-prof in NODE_OPTIONS, so `profile` cannot reach the "
            "node that `npm` starts. Run the script with `node` directly, or use a newer Node (24 "
            "allows it).");
}

TEST_F(ProfileNode, FailuresNameWhatWentWrong) {
  ScratchDir bin("node-bin");
  const std::string node = (bin.path() / "node").string();
  // The refusing answer makes the folder arrive as an argument, the one place where the script
  // looks for it.
  write_fake_node(node, "v18.0.0 false");
  const fs::path folder = temp_.path() / "node";

  EXPECT_EQ(error_of({node, "none"}),
            "no CPU profile was written: is the workload a node process?");
  EXPECT_EQ(error_of({node, "exit3"}), "the workload failed (exit status: 3)");
  const std::string missing = (bin.path() / "gone/node").string();
  // Compares the beginning alone, since the rest is the system's reason for the failed start.
  EXPECT_TRUE(error_of({missing}).starts_with("running " + missing + ": ")) << error_of({missing});
  EXPECT_EQ(error_of({node, "bare"}),
            "the CPU profiles in " + folder.string() + " hold no time (" +
                (folder / "bare.cpuprofile").string() +
                " has no `nodes` or no duration): is the workload a node process?");
  // The script writes 11 characters, ending with the open bracket, hence column 11.
  EXPECT_EQ(error_of({node, "cut"}), "reading the CPU profile " +
                                         (folder / "cut.cpuprofile").string() +
                                         ": EOF while parsing a list at line 1 column 11");
}

}  // namespace
}  // namespace zelvane::profile
