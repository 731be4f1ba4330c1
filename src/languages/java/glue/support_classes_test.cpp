// The fixed JVM support classes run on a real JVM: the error slot's exception lookup, the JSON
// codec's number forms and conversions, and the wire reader's set checks.
#include <gtest/gtest.h>

#include <fstream>

#include "base/scratch.h"
#include "languages/java/glue/bindings.h"
#include "process/process.h"
#include "support/cargo_shim.h"

namespace zelvane::codegen {
namespace {

namespace fs = std::filesystem;

// Boom's static initialiser would print if a port's error could make the JVM load it.
constexpr std::string_view kProbe = R"(
import java.util.*;
import zelvane.*;

class Boom extends RuntimeException {
    private static final long serialVersionUID = 1L;
    static { System.out.println("Boom was loaded"); }
    public Boom(String m) { super(m); }
}

public class Probe {
    static void show(RuntimeException e) {
        System.out.println(e.getClass().getName() + ": " + e.getMessage());
    }

    public static void main(String[] a) throws Exception {
        show(ZelvaneError.from("IllegalArgumentException: bad input"));
        show(ZelvaneError.from("java.util.NoSuchElementException: empty"));
        show(ZelvaneError.from("MyError: x"));
        show(ZelvaneError.from("Boom: x"));
        show(ZelvaneError.from("java.lang.Thread: x"));
        show(ZelvaneError.from("no function `f`"));
        String[] slot = ZelvaneError.slot();
        slot[0] = "ArithmeticException";
        slot[1] = "by zero";
        try { ZelvaneError.check(slot); } catch (ArithmeticException e) { show(e); }
        System.out.println(slot[0] == null && slot[1] == null);

        System.out.println(ZelvaneJson.write(Arrays.asList(1.0, 1e16, Double.NaN, -0.0f, new char[] {'a', 'b'}, "\ud800")));
        for (Object v : (List<?>) ZelvaneJson.parse("[1, 2.5, 18446744073709551616]")) System.out.println(v.getClass().getSimpleName());
        try { ZelvaneJson.convert(3000000000L, int.class); } catch (ZelvaneJson.Mismatch e) { System.out.println(e.getMessage()); }
        try { ZelvaneJson.convert(ZelvaneJson.parse("[\"a\",\"a\"]"), new ZelvaneJson.TypeRef<LinkedHashSet<String>>() {}.type()); } catch (ZelvaneJson.Mismatch e) { System.out.println(e.getMessage()); }
        List<Integer> fixed = List.of(1, 2);
        ZelvaneJson.writeBack(fixed, List.of(3));
        int[] target = {1, 2, 3};
        ZelvaneJson.writeBack(target, new int[] {9, 8});
        System.out.println(fixed + " " + Arrays.toString(target));

        ZelvaneWire.Writer w = new ZelvaneWire.Writer();
        w.tag(1); w.len(2); w.str("b"); w.str("a");
        try { new ZelvaneWire.Reader(w.bytes()).treeSet(() -> "x"); } catch (IllegalArgumentException e) { System.out.println("treeSet ok"); }
        ZelvaneWire.Reader r = new ZelvaneWire.Reader(w.bytes());
        try { r.treeSet(r::str); } catch (IllegalArgumentException e) { System.out.println(e.getMessage()); }
    }
}
)";

// Exact output of the probe, so order and line breaks count. The absence of `Boom was loaded`
// shows that the class named in the error text was not initialised, and `java.lang.Thread`, not
// being a runtime exception, stays in the message of a plain `RuntimeException`.
// 18446744073709551616 is 2^64, too big for a `Long`, and 3000000000 exceeds the `int` limit of
// 2147483647. The fixed list stays `[1, 2]` because `List.of` gives an unmodifiable list, while
// the array takes 9 and 8 and keeps its third element.
constexpr std::string_view kWant =
    "java.lang.IllegalArgumentException: bad input\n"
    "java.util.NoSuchElementException: empty\n"
    "java.lang.RuntimeException: MyError: x\n"
    "java.lang.RuntimeException: Boom: x\n"
    "java.lang.RuntimeException: java.lang.Thread: x\n"
    "java.lang.RuntimeException: no function `f`\n"
    "java.lang.ArithmeticException: by zero\n"
    "true\n"
    "[1.0,1.0e16,{\"$num\":\"NaN\"},{\"$num\":\"-0\"},[\"a\",\"b\"],\"\\ud800\"]\n"
    "Long\nDouble\nBigInteger\n"
    "not an integer in range: 3000000000\n"
    "duplicate elements in a set\n"
    "[1, 2] [9, 8, 3]\n"
    "treeSet ok\n"
    "sorted set elements repeat or are not in natural order (custom comparators are not "
    "supported)\n";

// Writes the support classes and the probe to a scratch directory, compiles them together and
// compares what the program prints with `kWant`. The classes exist here only as Java text, so it
// takes a JVM run to check their behaviour.
TEST(JavaSupportClasses, BehaveOnARealJvm) {
  const auto javac = testing::find_program("javac");
  const auto java = testing::find_program("java");
  // Both tools are needed; a machine without them skips the test instead of failing it.
  if (!javac || !java) GTEST_SKIP() << "no JDK is installed";
  ScratchDir dir("java-support");
  fs::create_directories(dir.path() / "zelvane");
  for (const JavaSupportFile& file : java_support_files())
    std::ofstream(dir.path() / "zelvane" / std::string(file.name)) << template_text(file.text);
  // The stream is a temporary, so the file is closed at the end of this statement, before `javac`
  // reads it.
  std::ofstream(dir.path() / "Probe.java") << kProbe;
  process::Command compile(javac->string());
  // With `-Werror` a single lint warning in a support class fails the test. The paths are relative
  // and rely on the working directory set below.
  compile.args_from({"-Xlint:all", "-Werror", "-d", "out", "Probe.java", "zelvane/ZelvaneJson.java",
                     "zelvane/ZelvaneWire.java", "zelvane/ZelvaneError.java"});
  compile.current_dir(dir.path());
  const process::CapturedOutput compiled = process::run_with_capture(compile, process::kNoTimeout);
  // Stops here on a compile error, since the run below would have no classes to load.
  ASSERT_TRUE(compiled.status.success()) << compiled.stdout << compiled.stderr;
  process::Command run(java->string());
  run.args_from({"-cp", "out", "Probe"});
  run.current_dir(dir.path());
  const process::CapturedOutput ran = process::run_with_capture(run, process::kNoTimeout);
  ASSERT_TRUE(ran.status.success()) << ran.stderr;
  EXPECT_EQ(ran.stdout, kWant);
}

}  // namespace
}  // namespace zelvane::codegen
