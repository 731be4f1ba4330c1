// The JVM driver program run for real on a small class: how it records values, effects and
// errors, refuses arguments that do not fit, replays cases and times them.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <memory>
#include <sstream>

#include "base/embedded.h"
#include "base/scratch.h"
#include "languages/java/glue/bindings.h"
#include "process/process.h"
#include "support/cargo_shim.h"

namespace zelvane::harness {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kSample = R"(package demo;

import java.util.*;

public final class Sample {
    public static double two() { return 2.0; }
    public static double big() { return 1e16; }
    public static double nan() { return Double.NaN; }
    public static double negZero() { return -0.0; }
    public static long id(long x) { return x; }
    public static int setSize(Set<String> s) { return s.size(); }
    public static int treeSize(TreeSet<Integer> s) { return s.size(); }
    public static int linkedSize(LinkedHashSet<String> s) { return s.size(); }
    public static void hi() { System.out.println("hi"); }
    public static void sort(int[] a) { Arrays.sort(a); }
    public static int first(int[] a) { return a[0]; }
    public static int fail(String m) { throw new IllegalArgumentException(m); }
    public static int nullMessage() { throw new IllegalStateException(); }
    public static void halt() { Runtime.getRuntime().halt(3); }
}
)";

constexpr std::string_view kTargets =
    R"({"two":["demo.Sample","two"],"big":["demo.Sample","big"],"nan":["demo.Sample","nan"],)"
    R"("negZero":["demo.Sample","negZero"],"id":["demo.Sample","id"],)"
    R"("setSize":["demo.Sample","setSize"],"treeSize":["demo.Sample","treeSize"],)"
    R"("linkedSize":["demo.Sample","linkedSize"],"hi":["demo.Sample","hi"],)"
    R"("sort":["demo.Sample","sort"],"first":["demo.Sample","first"],)"
    R"("fail":["demo.Sample","fail"],"nullMessage":["demo.Sample","nullMessage"],)"
    R"("halt":["demo.Sample","halt"],"gone":["","gone"],"lost":["demo.Nowhere","lost"]})";

std::string read_all(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class JvmDriverProgram : public ::testing::Test {
 protected:
  /// Compiles the driver and the sample once for the suite: javac is most of a test's time.
  static void SetUpTestSuite() {
    const auto javac = testing::find_program("javac");
    if (!testing::find_program("java") || !javac) return;
    compiled = std::make_unique<ScratchDir>("jvm-driver-classes");
    const fs::path& root = compiled->path();
    fs::create_directories(root / "src/zelvane");
    fs::create_directories(root / "src/demo");
    std::ofstream(root / "src/zelvane/ZelvaneJson.java")
        << template_text(Template::kCodegenJavaZelvaneJsonJava);
    std::ofstream(root / "src/zelvane/ZelvaneDriver.java")
        << template_text(Template::kHarnessDriversJavaZelvaneDriverJava);
    std::ofstream(root / "src/demo/Sample.java") << kSample;
    process::Command compile(javac->string());
    compile.args_from({"-Xlint:all", "-Werror", "-d", "classes", "src/zelvane/ZelvaneJson.java",
                       "src/zelvane/ZelvaneDriver.java", "src/demo/Sample.java"});
    compile.current_dir(root);
    const process::CapturedOutput out = process::run_with_capture(compile, process::kNoTimeout);
    if (!out.status.success()) compile_error = out.stderr.empty() ? "javac failed" : out.stderr;
  }
  static void TearDownTestSuite() { compiled.reset(); }

  void SetUp() override {
    java = testing::find_program("java");
    if (!compiled) GTEST_SKIP() << "no JDK is installed";
    ASSERT_TRUE(compile_error.empty()) << compile_error;
    std::ofstream(dir.path() / "targets.json") << kTargets;
  }

  /// Runs the driver in `mode` over `input` and returns what it wrote.
  std::string run(std::string_view mode, std::string_view input, bool messages = false,
                  std::string_view min_ms = "0") {
    const process::CapturedOutput out = start(mode, input, messages, min_ms);
    EXPECT_TRUE(out.status.success()) << out.stderr;
    return read_all(dir.path() / "out");
  }

  /// Runs the driver in `mode` over `input` and returns how it ended; `env` is set on top.
  process::CapturedOutput start(std::string_view mode, std::string_view input,
                                bool messages = false, std::string_view min_ms = "0",
                                const std::map<std::string, std::string>& env = {}) {
    std::ofstream(dir.path() / "input") << input;
    process::Command command(java->string());
    if (messages) command.arg("-Dzelvane.messages=true");
    command.args_from({"-cp", (compiled->path() / "classes").string(), "zelvane.ZelvaneDriver"});
    command.arg(mode).arg("targets.json").arg("input").arg("out").arg(min_ms);
    command.set_env("ZELVANE_PROGRESS", (dir.path() / "progress").string());
    for (const auto& [key, value] : env)
      command.set_env(key, value);
    command.current_dir(dir.path());
    return process::run_with_capture(command, process::kNoTimeout);
  }

  static inline std::unique_ptr<ScratchDir> compiled;
  static inline std::string compile_error;
  ScratchDir dir{"jvm-driver"};
  std::optional<fs::path> java;
};

TEST_F(JvmDriverProgram, RecordsValuesEffectsAndErrorsAndMarksWhatDoesNotFit) {
  const std::string out = run("record",
                              R"([{"fn":"two","args":[]},{"fn":"big","args":[]},
{"fn":"nan","args":[]},{"fn":"negZero","args":[]},
{"fn":"id","args":[9223372036854775808]},{"fn":"id","args":[3.0]},{"fn":"id","args":[5]},
{"fn":"setSize","args":[["a"]]},{"fn":"treeSize","args":[[2,1]]},{"fn":"treeSize","args":[[1,1]]},
{"fn":"linkedSize","args":[["a","a"]]},{"fn":"treeSize","args":[[1,2]]},
{"fn":"hi","args":[]},{"fn":"sort","args":[[3,1,2]]},{"fn":"first","args":[[3,1]]},
{"fn":"fail","args":["bad"]},{"fn":"nullMessage","args":[]},{"fn":"gone","args":[]},
{"fn":"id","args":[{"$undefined":true}]}])");
  EXPECT_EQ(out,
            R"({"fn":"two","args":[],"ok":2.0,"post":true}
{"fn":"big","args":[],"ok":1.0e16,"post":true}
{"fn":"nan","args":[],"ok":{"$num":"NaN"},"post":true}
{"fn":"negZero","args":[],"ok":{"$num":"-0"},"post":true}
{"fn":"id","args":[5],"ok":5,"post":true}
{"fn":"treeSize","args":[[1,2]],"ok":2,"post":true}
{"fn":"hi","args":[],"ok":null,"post":true,"stdout":"hi\n"}
{"fn":"sort","args":[[3,1,2]],"ok":null,"post":true,"args_after":[[1,2,3]]}
{"fn":"first","args":[[3,1]],"ok":3,"post":true}
{"fn":"fail","args":["bad"],"error":"bad","error_type":"IllegalArgumentException","post":true}
{"fn":"nullMessage","args":[],"error":"null","error_type":"IllegalStateException","post":true}
)");
  EXPECT_EQ(read_all(dir.path() / "progress"),
            "0\n1\n2\n3\n4\n4 invalid\n5\n5 invalid\n6\n7\n7 invalid\n8\n8 invalid\n9\n9 invalid\n"
            "10\n10 invalid\n11\n12\n13\n14\n15\n16\n17\n18\n18 invalid\n");
}

// Through the runner's shared slot and buffer, lines and the marks of cases without one go into
// the buffer, out to the file in blocks when it is full; what it holds when the JVM halts counts.
TEST_F(JvmDriverProgram, RecordKeepsItsLinesInTheSharedBufferAndItsStartInTheSlot) {
  const auto shared_files = [&](std::size_t capacity) {
    std::ofstream(dir.path() / "slot") << std::string(8, '\0');
    std::ofstream(dir.path() / "buffer") << std::string(16 + capacity, '\0');
    return std::map<std::string, std::string>{
        {"ZELVANE_PROGRESS_MARKS", "1"},
        {"ZELVANE_PROGRESS_SLOT", (dir.path() / "slot").string()},
        {"ZELVANE_PROGRESS_BUFFER", (dir.path() / "buffer").string()}};
  };
  const auto little_endian = [](std::string_view bytes) {
    std::uint64_t value = 0;
    for (std::size_t i = 8; i-- > 0;)
      value = value << 8 | static_cast<unsigned char>(bytes[i]);
    return value;
  };
  // The file and then what the buffer holds past the bytes its header counts before it.
  const auto recorded = [&] {
    const std::string file = read_all(dir.path() / "out");
    const std::string buffer = read_all(dir.path() / "buffer");
    EXPECT_EQ(little_endian(buffer.substr(0, 8)), file.size());
    return file + buffer.substr(16, little_endian(buffer.substr(8, 8)));
  };
  const std::string input =
      R"([{"fn":"two","args":[]},{"fn":"id","args":[1.5]},{"fn":"fail","args":["a longer message"]},)"
      R"({"fn":"id","args":[7]},{"fn":"halt","args":[]},{"fn":"id","args":[8]}])";
  const std::string lines =
      "{\"fn\":\"two\",\"args\":[],\"ok\":2.0,\"post\":true}\n#1 invalid\n"
      "{\"fn\":\"fail\",\"args\":[\"a longer message\"],\"error\":\"a longer message\","
      "\"error_type\":\"IllegalArgumentException\",\"post\":true}\n"
      "{\"fn\":\"id\",\"args\":[7],\"ok\":7,\"post\":true}\n";
  // A buffer that holds every line, one that fills up, and one too small for the longest line.
  for (const std::size_t capacity : {std::size_t{4096}, std::size_t{100}, std::size_t{40}}) {
    SCOPED_TRACE(capacity);
    const process::CapturedOutput halted =
        start("record", input, false, "0", shared_files(capacity));
    EXPECT_EQ(halted.status.code(), 3) << halted.stderr;
    EXPECT_EQ(recorded(), lines);
    EXPECT_EQ(little_endian(read_all(dir.path() / "slot")), 5u);
    EXPECT_FALSE(fs::exists(dir.path() / "progress"));
  }
  // A run that ends writes the buffer out.
  const process::CapturedOutput ended =
      start("record", R"([{"fn":"two","args":[]},{"fn":"id","args":[5]}])", false, "0",
            shared_files(4096));
  EXPECT_TRUE(ended.status.success()) << ended.stderr;
  EXPECT_EQ(read_all(dir.path() / "out"),
            "{\"fn\":\"two\",\"args\":[],\"ok\":2.0,\"post\":true}\n"
            "{\"fn\":\"id\",\"args\":[5],\"ok\":5,\"post\":true}\n");
  EXPECT_EQ(recorded(), read_all(dir.path() / "out"));
  EXPECT_EQ(little_endian(read_all(dir.path() / "slot")), 2u);
}

// A method whose class the original no longer has ends the run instead of being left out.
TEST_F(JvmDriverProgram, RecordStopsOnAMethodTheOriginalNoLongerHas) {
  const process::CapturedOutput out =
      start("record", R"([{"fn":"two","args":[]},{"fn":"lost","args":[]}])");
  EXPECT_EQ(out.status.code(), 2);
  EXPECT_EQ(out.stderr, "the original has no method for lost\nzelvane-missing-export lost\n");
}

TEST_F(JvmDriverProgram, ReplaysCasesComparingEffectsAndErrorTypes) {
  const std::string cases =
      R"({"fn":"first","args":[[3,1]],"ok":3,"post":true}
{"fn":"first","args":[[3,1]],"ok":4,"post":true}
{"fn":"sort","args":[[2,1]],"ok":null,"post":true,"args_after":[[1,2]]}
{"fn":"sort","args":[[2,1]],"ok":null,"post":true}
{"fn":"hi","args":[],"ok":null}
{"fn":"fail","args":["bad"],"error":"other words","error_type":"IllegalArgumentException","post":true}

{"fn":"gone","args":[],"ok":1,"post":true}
{"fn":"id","args":[1.5],"ok":1,"post":true}
)";
  EXPECT_EQ(
      run("diff", cases),
      R"({"total":8,"passed":4,"failed":4,"missing":["gone"],"mismatches":[)"
      R"({"fn":"first","args":[[3,1]],"expected":{"ok":4},"actual":{"ok":3}},)"
      R"({"fn":"sort","args":[[2,1]],"expected":{"ok":null},"actual":{"ok":null,"args_after":[[1,2]]}},)"
      R"({"fn":"id","args":[1.5],"expected":{"ok":1},"actual":{"invalid":true}}],"legacy_cases":1})");
  // With messages compared, the error's own words must match too.
  const std::string with_messages = run("diff", cases, true);
  EXPECT_NE(with_messages.find(R"("passed":3,"failed":5)"), std::string::npos) << with_messages;
}

TEST_F(JvmDriverProgram, BenchTimesEachFunctionThatHasCases) {
  const std::string out = run("bench",
                              R"({"fn":"first","args":[[3,1]],"ok":3,"post":true}
{"fn":"first","args":[[4]],"ok":4,"post":true}
{"fn":"id","args":[1.5],"ok":1,"post":true}
{"fn":"gone","args":[],"ok":1,"post":true}
)",
                              false, "1");
  EXPECT_TRUE(out.starts_with(R"({"first":{"cases":2,"ns":)")) << out;
  EXPECT_EQ(out.find("\"id\""), std::string::npos) << out;
  EXPECT_EQ(out.find("\"gone\""), std::string::npos) << out;
}

}  // namespace
}  // namespace zelvane::harness
