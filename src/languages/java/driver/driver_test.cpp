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

// Each method of Sample shows the driver one behaviour: doubles that need care in JSON, the kinds
// of set, an array changed in place, printed output, exceptions with and without a message, and a
// JVM that halts in the middle of a run. The static block of Loaded creates the file "loaded" in
// the working folder, which tells a test from outside whether the class has been initialized.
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
    public static String greet(String s, int n) { return s + n; }
    public static double half(double x) { return x / 2; }
    public static <T> T same(T x) { return x; }
    public static boolean not(boolean b) { return !b; }
    public static Object obj(Object o) { return o; }
    public static short sh(short x) { return x; }
    public static float f(float x) { return x; }
}

final class Loaded {
    static {
        try {
            new java.io.File("loaded").createNewFile();
        } catch (java.io.IOException e) {
            throw new java.io.UncheckedIOException(e);
        }
    }

    public static int one() { return 1; }
}
)";

// Maps each exported name to its class and method. Three entries are special: "gone" has no class
// at all, "lost" names a class that does not exist, and "loaded" leads to the class whose
// initialization leaves a file behind.
constexpr std::string_view kTargets =
    R"({"two":["demo.Sample","two"],"big":["demo.Sample","big"],"nan":["demo.Sample","nan"],)"
    R"("negZero":["demo.Sample","negZero"],"id":["demo.Sample","id"],)"
    R"("setSize":["demo.Sample","setSize"],"treeSize":["demo.Sample","treeSize"],)"
    R"("linkedSize":["demo.Sample","linkedSize"],"hi":["demo.Sample","hi"],)"
    R"("sort":["demo.Sample","sort"],"first":["demo.Sample","first"],)"
    R"("fail":["demo.Sample","fail"],"nullMessage":["demo.Sample","nullMessage"],)"
    R"("halt":["demo.Sample","halt"],"gone":["","gone"],"lost":["demo.Nowhere","lost"],)"
    R"("greet":["demo.Sample","greet"],"half":["demo.Sample","half"],"same":["demo.Sample","same"],)"
    R"("not":["demo.Sample","not"],"obj":["demo.Sample","obj"],"sh":["demo.Sample","sh"],)"
    R"("f":["demo.Sample","f"],"loaded":["demo.Loaded","one"]})";

// A file that cannot be opened reads as an empty string, so a test that must tell a missing file
// from an empty one checks for its existence separately.
std::string read_all(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The compiled classes are shared by the suite, while each test has a folder of its own for the
// targets, the input, the output and the progress file. The driver runs in that folder, so the
// short file names on its command line, and the file that Loaded creates, belong to one test only.
class JvmDriverProgram : public ::testing::Test {
 protected:
  /// Compiles the driver and the sample once for the suite: javac is most of a test's time.
  static void SetUpTestSuite() {
    const auto javac = testing::find_program("javac");
    // Without a JDK `compiled` stays null, which is the sign for SetUp to skip each test.
    if (!testing::find_program("java") || !javac) return;
    compiled = std::make_unique<ScratchDir>("jvm-driver-classes");
    const fs::path& root = compiled->path();
    fs::create_directories(root / "src/zelvane");
    fs::create_directories(root / "src/demo");
    std::ofstream(root / "src/zelvane/ZelvaneJson.java")
        << template_text(Template::kLanguagesJavaGlueZelvaneJsonJava);
    std::ofstream(root / "src/zelvane/ZelvaneDriver.java")
        << template_text(Template::kLanguagesJavaDriverZelvaneDriverJava);
    std::ofstream(root / "src/zelvane/ZelvaneCoverage.java")
        << template_text(Template::kLanguagesJavaDriverZelvaneCoverageJava);
    std::ofstream(root / "src/demo/Sample.java") << kSample;
    process::Command compile(javac->string());
    // Any warning counts as an error, so the driver's sources must compile cleanly under all of
    // javac's lint checks.
    compile.args_from({"-Xlint:all", "-Werror", "-d", "classes", "src/zelvane/ZelvaneJson.java",
                       "src/zelvane/ZelvaneDriver.java", "src/zelvane/ZelvaneCoverage.java",
                       "src/demo/Sample.java"});
    compile.current_dir(root);
    const process::CapturedOutput out = process::run_with_capture(compile, process::kNoTimeout);
    // The failure is kept as text and asserted by each test's SetUp. The fallback words matter
    // because an empty string there means success.
    if (!out.status.success()) compile_error = out.stderr.empty() ? "javac failed" : out.stderr;
  }
  static void TearDownTestSuite() { compiled.reset(); }

  void SetUp() override {
    java = testing::find_program("java");
    // The skip comes before the assertion and also vouches for `java`: the classes are compiled
    // only when both tools were found, so the tests can use the path without checking it.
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
    // The property has to stand before the main class, because java hands everything after the
    // class name to the program.
    if (messages) command.arg("-Dzelvane.messages=true");
    command.args_from({"-cp", (compiled->path() / "classes").string(), "zelvane.ZelvaneDriver"});
    // The driver takes its arguments by position: mode, targets, input, output and the least time
    // in milliseconds.
    command.arg(mode).arg("targets.json").arg("input").arg("out").arg(min_ms);
    command.set_env("ZELVANE_PROGRESS", (dir.path() / "progress").string());
    // Set after the progress path, so that a test may replace that one too.
    for (const auto& [key, value] : env)
      command.set_env(key, value);
    command.current_dir(dir.path());
    return process::run_with_capture(command, process::kNoTimeout);
  }

  /// Runs a record that waits for its inputs, given `runs` on its standard input; its standard
  /// error goes to the file "err".
  process::ExitStatus record_waiting(std::string_view runs) {
    process::Command command(java->string());
    command.args_from({"-cp", (compiled->path() / "classes").string(), "zelvane.ZelvaneDriver"});
    command.args_from({"record", "targets.json", "php://stdin", "out", "0"});
    command.set_env("ZELVANE_PROGRESS", (dir.path() / "progress").string());
    command.set_stdout(process::Stdio::null());
    command.set_stderr(process::Stdio::create_file(dir.path() / "err"));
    command.current_dir(dir.path());
    return process::run_with_stdin(command, runs, process::kNoTimeout);
  }

  static inline std::unique_ptr<ScratchDir> compiled;
  static inline std::string compile_error;
  ScratchDir dir{"jvm-driver"};
  std::optional<fs::path> java;
};

TEST_F(JvmDriverProgram, RecordsValuesEffectsAndErrorsAndMarksWhatDoesNotFit) {
  // Seven of the nineteen cases do not fit their parameters. 9223372036854775808 is one more than
  // a long can hold, and 3.0 is not accepted as a whole number. A plain Set is refused even with
  // one element, a TreeSet when its elements are out of order or repeated, a LinkedHashSet when
  // they are repeated, and an undefined value is refused for a long.
  const std::string out = run("record",
                              R"([{"fn":"two","args":[]},{"fn":"big","args":[]},
{"fn":"nan","args":[]},{"fn":"negZero","args":[]},
{"fn":"id","args":[9223372036854775808]},{"fn":"id","args":[3.0]},{"fn":"id","args":[5]},
{"fn":"setSize","args":[["a"]]},{"fn":"treeSize","args":[[2,1]]},{"fn":"treeSize","args":[[1,1]]},
{"fn":"linkedSize","args":[["a","a"]]},{"fn":"treeSize","args":[[1,2]]},
{"fn":"hi","args":[]},{"fn":"sort","args":[[3,1,2]]},{"fn":"first","args":[[3,1]]},
{"fn":"fail","args":["bad"]},{"fn":"nullMessage","args":[]},{"fn":"gone","args":[]},
{"fn":"id","args":[{"$undefined":true}]}])");
  // Eleven lines remain, as refused cases and "gone" leave none. NaN and negative zero are wrapped
  // in "$num", and an exception without a message is recorded with the text "null". The arguments
  // are written a second time only where the call changed them: sort turns [3,1,2] into [1,2,3],
  // while first leaves its array alone.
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
  // Each case writes its index, counted from zero, and a refused one adds a second line with
  // "invalid". Case 17 is "gone": it has its index here but neither that mark nor a line in the
  // output.
  EXPECT_EQ(read_all(dir.path() / "progress"),
            "0\n1\n2\n3\n4\n4 invalid\n5\n5 invalid\n6\n7\n7 invalid\n8\n8 invalid\n9\n9 invalid\n"
            "10\n10 invalid\n11\n12\n13\n14\n15\n16\n17\n18\n18 invalid\n");
}

// Through the runner's shared slot and buffer, lines and the marks of cases without one go into
// the buffer, out to the file in blocks when it is full; what it holds when the JVM halts counts.
TEST_F(JvmDriverProgram, RecordKeepsItsLinesInTheSharedBufferAndItsStartInTheSlot) {
  // The slot is one 8-byte number. The buffer starts with a 16-byte header of two such numbers,
  // the bytes already written to the file and the bytes now held, and the lines follow. Both files
  // are filled with zeros anew for each run.
  const auto shared_files = [&](std::size_t capacity) {
    std::ofstream(dir.path() / "slot") << std::string(8, '\0');
    std::ofstream(dir.path() / "buffer") << std::string(16 + capacity, '\0');
    return std::map<std::string, std::string>{
        {"ZELVANE_PROGRESS_MARKS", "1"},
        {"ZELVANE_PROGRESS_SLOT", (dir.path() / "slot").string()},
        {"ZELVANE_PROGRESS_BUFFER", (dir.path() / "buffer").string()}};
  };
  // Goes from the last of the eight bytes down to the first, so the first ends up as the lowest: a
  // 5 followed by seven zeros gives 5. The text must hold at least eight bytes.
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
    // The first header number must agree with the file's real size, otherwise a reader joining the
    // two would lose or repeat lines.
    EXPECT_EQ(little_endian(buffer.substr(0, 8)), file.size());
    return file + buffer.substr(16, little_endian(buffer.substr(8, 8)));
  };
  // Case 1 is refused because 1.5 is not a long, and case 4 halts the JVM, so case 5 never starts.
  const std::string input =
      R"([{"fn":"two","args":[]},{"fn":"id","args":[1.5]},{"fn":"fail","args":["a longer message"]},)"
      R"({"fn":"id","args":[7]},{"fn":"halt","args":[]},{"fn":"id","args":[8]}])";
  // With marks switched on, "#1 invalid" stands among the lines, in the place of the case it is
  // about. The four entries take 44, 11, 121 and 42 bytes with their line ends. A capacity of 4096
  // therefore holds them all, 100 holds the first two together but not the third, and 40 holds
  // only the mark.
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
    // Runtime.halt runs no shutdown hooks, so the driver gets no chance to write out its buffer.
    // The lines still in it must be found in the shared file itself.
    EXPECT_EQ(halted.status.code(), 3) << halted.stderr;
    EXPECT_EQ(recorded(), lines);
    // The slot counts the cases started: case 4 is the fifth, and it is the one that halted.
    EXPECT_EQ(little_endian(read_all(dir.path() / "slot")), 5u);
    // ZELVANE_PROGRESS is set in these runs too, but with a slot the progress file is not made.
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
  // Holds only if the header was brought up to date at the end: the first number equals the file's
  // size, and no bytes are left to add after it.
  EXPECT_EQ(recorded(), read_all(dir.path() / "out"));
  EXPECT_EQ(little_endian(read_all(dir.path() / "slot")), 2u);
}

// Arguments that are all scalars are read without the general parser, from an inputs file and
// from the runs a driver started early waits for: every one reads and converts as the parser's
// value would, and the others (escapes, nesting, white space) go through the parser.
TEST_F(JvmDriverProgram, RecordReadsScalarArgumentsAsTheParserDoesFromAFileAndFromWaitedRuns) {
  // Of these 21 cases five are refused: 3000000000 is more than an int holds, 1.0 is no int, one
  // call lacks its second argument, true is no double, and a bare type parameter takes no value
  // although a parameter of type Object does. The spellings 007 and +5 are not valid JSON but are
  // read as 7 and 5, and both ways of reading must agree on that.
  const std::string file =
      R"([{"fn":"greet","args":["hi",2]},{"fn":"greet","args":["a\"b",1]},)"
      R"({"fn":"greet","args":[null,1]},{"fn":"greet","args":["x",3000000000]},)"
      R"({"fn":"greet","args":["x",1.0]},{"fn":"greet","args":["x"]},{"fn":"half","args":[1e2]},)"
      R"({"fn":"half","args":[-0.0]},{"fn":"half","args":[12345678901234567890]},)"
      R"({"fn":"half","args":[5]},{"fn":"half","args":[true]},{"fn":"same","args":[1]},)"
      R"({"fn":"not","args":[false]},{"fn":"obj","args":[[1,2]]},{"fn":"obj","args":[ 7 ]},)"
      R"({"fn":"sh","args":[-32768]},{"fn":"f","args":[0.1]},{"fn":"id","args":[007]},)"
      R"({"fn":"id","args":[+5]},{"fn":"hi","args":[]},{"fn":"fail","args":["bad"]}])";
  // The same 21 cases in the same order, as the waiting driver gets them. A line holds a
  // function's name and a list of argument lists, or null and a list of whole cases when functions
  // are mixed. An empty list adds no case, and "end" closes the input.
  const std::string runs =
      "[\"greet\",[[\"hi\",2],[\"a\\\"b\",1],[null,1],[\"x\",3000000000],[\"x\",1.0],[\"x\"]]]\n"
      "[\"half\",[[1e2],[-0.0],[12345678901234567890],[5],[true]]]\n"
      "[null,[{\"fn\":\"same\",\"args\":[1]},{\"fn\":\"not\",\"args\":[false]},"
      "{\"fn\":\"obj\",\"args\":[[1,2]]}]]\n"
      "[\"obj\",[[ 7 ]]]\n[\"sh\",[[-32768]]]\n[\"f\",[[0.1]]]\n[\"id\",[[007],[+5]]]\n"
      "[\"hi\",[[]]]\n[\"fail\",[[\"bad\"]]]\n[\"id\",[]]\nend\n";
  // Arguments are written as the converted value, so 1e2 comes back as 100.0 and 007 as 7. The
  // float result shows the value widened to a double, 0.10000000149011612, while its argument
  // stays 0.1.
  const std::string lines = R"({"fn":"greet","args":["hi",2],"ok":"hi2","post":true}
{"fn":"greet","args":["a\"b",1],"ok":"a\"b1","post":true}
{"fn":"greet","args":[null,1],"ok":"null1","post":true}
{"fn":"half","args":[100.0],"ok":50.0,"post":true}
{"fn":"half","args":[{"$num":"-0"}],"ok":{"$num":"-0"},"post":true}
{"fn":"half","args":[12345678901234567890],"ok":6.1728394506172836e18,"post":true}
{"fn":"half","args":[5],"ok":2.5,"post":true}
{"fn":"not","args":[false],"ok":true,"post":true}
{"fn":"obj","args":[[1,2]],"ok":[1,2],"post":true}
{"fn":"obj","args":[7],"ok":7,"post":true}
{"fn":"sh","args":[-32768],"ok":-32768,"post":true}
{"fn":"f","args":[0.1],"ok":0.10000000149011612,"post":true}
{"fn":"id","args":[7],"ok":7,"post":true}
{"fn":"id","args":[5],"ok":5,"post":true}
{"fn":"hi","args":[],"ok":null,"post":true,"stdout":"hi\n"}
{"fn":"fail","args":["bad"],"error":"bad","error_type":"IllegalArgumentException","post":true}
)";
  const std::string progress =
      "0\n1\n2\n3\n3 invalid\n4\n4 invalid\n5\n5 invalid\n6\n7\n8\n9\n10\n10 invalid\n11\n"
      "11 invalid\n12\n13\n14\n15\n16\n17\n18\n19\n20\n";
  EXPECT_EQ(run("record", file), lines);
  EXPECT_EQ(read_all(dir.path() / "progress"), progress);

  // Both files are removed so that what the first run left cannot satisfy the comparisons after
  // the second.
  fs::remove(dir.path() / "progress");
  fs::remove(dir.path() / "out");
  const process::ExitStatus waited = record_waiting(runs);
  EXPECT_TRUE(waited.success()) << read_all(dir.path() / "err");
  EXPECT_EQ(read_all(dir.path() / "out"), lines);
  EXPECT_EQ(read_all(dir.path() / "progress"), progress);
}

// A driver started early loads nothing of the original until its inputs end with their last
// line: inputs cut short leave it stopped, having run nothing.
TEST_F(JvmDriverProgram, RecordWaitingForItsInputsLoadsTheOriginalOnlyAfterTheirLastLine) {
  // The run itself is complete and valid. Only the closing "end" is missing, and that alone must
  // stop the driver with exit code 2.
  const process::ExitStatus cut = record_waiting("[\"id\",[[1],[2]]]\n");
  EXPECT_EQ(cut.code(), 2);
  EXPECT_EQ(read_all(dir.path() / "err"), "the inputs ended before their last line\n");
  EXPECT_FALSE(fs::exists(dir.path() / "loaded"));
  // The output file is not even created, so a caller cannot mistake a cut input for a recording
  // without cases.
  EXPECT_FALSE(fs::exists(dir.path() / "out"));

  const process::ExitStatus whole = record_waiting("[\"id\",[[1],[2]]]\nend\n");
  EXPECT_TRUE(whole.success()) << read_all(dir.path() / "err");
  // The inputs call only `id`, so this file shows that the driver initializes the classes of the
  // targets even when no case uses them.
  EXPECT_TRUE(fs::exists(dir.path() / "loaded"));
  EXPECT_EQ(read_all(dir.path() / "out"),
            "{\"fn\":\"id\",\"args\":[1],\"ok\":1,\"post\":true}\n"
            "{\"fn\":\"id\",\"args\":[2],\"ok\":2,\"post\":true}\n");
}

// A method whose class the original no longer has ends the run instead of being left out.
TEST_F(JvmDriverProgram, RecordStopsOnAMethodTheOriginalNoLongerHas) {
  // Unlike "gone", whose empty class is passed over in a record, "lost" names a class that cannot
  // be found.
  const process::CapturedOutput out =
      start("record", R"([{"fn":"two","args":[]},{"fn":"lost","args":[]}])");
  EXPECT_EQ(out.status.code(), 2);
  // The second line gives the bare name after a fixed word, which a program can pick out without
  // reading the sentence above it.
  EXPECT_EQ(out.stderr, "the original has no method for lost\nzelvane-missing-export lost\n");
}

TEST_F(JvmDriverProgram, ReplaysCasesComparingEffectsAndErrorTypes) {
  // The second case expects a wrong value, and the fourth does not mention that sort changed its
  // array; both must fail. The fifth has no "post" and counts as a legacy case, which passes
  // although it says nothing of the printed output. The sixth passes because only the error's type
  // is compared by default. The empty line is not a case.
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
  // Four of eight pass: the first, third, fifth and sixth. "gone" counts as failed but is listed
  // under "missing", so there are only three mismatches for four failures. An argument that does
  // not fit is reported as an actual result of "invalid".
  EXPECT_EQ(
      run("diff", cases),
      R"({"total":8,"passed":4,"failed":4,"missing":["gone"],"mismatches":[)"
      R"({"fn":"first","args":[[3,1]],"expected":{"ok":4},"actual":{"ok":3}},)"
      R"({"fn":"sort","args":[[2,1]],"expected":{"ok":null},"actual":{"ok":null,"args_after":[[1,2]]}},)"
      R"({"fn":"id","args":[1.5],"expected":{"ok":1},"actual":{"invalid":true}}],"legacy_cases":1})");
  // With messages compared, the error's own words must match too.
  const std::string with_messages = run("diff", cases, true);
  // The sixth case now fails too, as "bad" is not "other words", which moves the counts from 4 and
  // 4 to 3 and 5.
  EXPECT_NE(with_messages.find(R"("passed":3,"failed":5)"), std::string::npos) << with_messages;
}

TEST_F(JvmDriverProgram, BenchTimesEachFunctionThatHasCases) {
  // The only case of `id` has an argument that does not fit, and "gone" has no method, so neither
  // has anything to time and both must be left out of the result.
  const std::string out = run("bench",
                              R"({"fn":"first","args":[[3,1]],"ok":3,"post":true}
{"fn":"first","args":[[4]],"ok":4,"post":true}
{"fn":"id","args":[1.5],"ok":1,"post":true}
{"fn":"gone","args":[],"ok":1,"post":true}
)",
                              false, "1");
  // Only the start is compared, because the measured time differs from run to run.
  EXPECT_TRUE(out.starts_with(R"({"first":{"cases":2,"ns":)")) << out;
  EXPECT_EQ(out.find("\"id\""), std::string::npos) << out;
  EXPECT_EQ(out.find("\"gone\""), std::string::npos) << out;
}

}  // namespace
}  // namespace zelvane::harness
