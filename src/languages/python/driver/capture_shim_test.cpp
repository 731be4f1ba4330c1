/*
 * Checks the generated capture module as text and by running it under python3. The text tests pin
 * where the codec and limits stand; the others write the module out as `sitecustomize.py` and put
 * its folder on PYTHONPATH, from which Python imports it at start-up. They cover a run without a
 * function list, a real capture, and agreement with the driver's encoder value by value.
 */
#include "languages/python/driver/capture_shim.h"

#include <gtest/gtest.h>

#include <string>

#include "base/embedded.h"
#include "languages/python/driver/driver.h"
#include "support/file_tree.h"
#include "support/run_binary.h"

namespace zelvane::harness {
namespace {

// The shim and the driver encode with one codec, placed whole behind the shim's head.
TEST(PythonCaptureShim, HoldsTheDriversCodecAndItsLimits) {
  const std::string shim = python_capture_shim();
  const std::string_view codec = template_text(Template::kLanguagesPythonDriverCodecPy);
  EXPECT_TRUE(shim.starts_with(
      "# zelvane record --from-tests: wraps the unit's functions when their module loads.\n"));
  // The match includes the constant before the codec and the blank lines after it, so a codec that
  // is cut short or placed elsewhere fails.
  EXPECT_NE(shim.find("\nBIG = 2 ** 53\n\n" + std::string(codec) + "\n\n\n"), std::string::npos);
  EXPECT_NE(python_driver_text().find(codec), std::string::npos);
  // Capturing only encodes; the decoder must not come along with the shared codec.
  EXPECT_EQ(shim.find("def dec("), std::string::npos);
  EXPECT_NE(shim.find("_MAX_SEEN = 100000\n_MAX_SEEN_BYTES = 67108864\n"), std::string::npos);
  // A leftover opening mark would mean that a template names a placeholder nobody filled.
  EXPECT_EQ(shim.find(kPlaceholderOpen), std::string::npos);
}

// The file may be on the path of any Python process, so without the list it must install no import
// hook, even with an output path set.
TEST(PythonCaptureShim, ChangesNothingWithoutTheFunctionList) {
  testing::ScratchDir dir;
  testing::write_file(dir.path() / "sitecustomize.py", python_capture_shim());
  const testing::BinaryRun run = testing::run_shell(
      "python3 -c 'import sys, sitecustomize; print(len(sys.meta_path), "
      "[type(f).__name__ for f in sys.meta_path if type(f).__name__ == \"_Finder\"])'",
      {.cwd = dir.path(),
       .env = {{"PYTHONPATH", dir.path().string()}, {"ZELVANE_CAPTURE", "/nonexistent/raw"}},
       .unset_env = {"ZELVANE_CAPTURE_FUNCS"}});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  // The number of finders depends on the interpreter, so only the empty list of `_Finder` entries
  // is compared.
  EXPECT_TRUE(run.out.ends_with(" []\n")) << run.out;
}

// Capture encodes with the Python driver's own value coding, so no call is refused for values
// that JSON cannot hold.
TEST(PythonCaptureShim, CapturesValuesWithoutAJsonFormInTheDriversMarkers) {
  // The hook gets a folder of its own on PYTHONPATH; `mod` is found because Python puts the folder
  // of run.py on the path itself.
  testing::ScratchDir dir;
  testing::write_file(dir.path() / "hook/sitecustomize.py", python_capture_shim());
  testing::write_file(dir.path() / "mod.py", "def f(x):\n    return 1\n");
  testing::write_file(
      dir.path() / "run.py",
      "import datetime, mod\n"
      "class Thing:\n    pass\n"
      "print(mod.f({1}) + mod.f(Thing()) + mod.f(datetime.datetime(2020, 1, 2)))\n");
  // The list maps a source file's full path to the function names to wrap in it.
  const std::string funcs = "{\"" + (dir.path() / "mod.py").string() + "\": [\"f\"]}";
  const testing::BinaryRun run = testing::run_shell(
      "python3 run.py", {.cwd = dir.path(),
                         .env = {{"PYTHONPATH", (dir.path() / "hook").string()},
                                 {"ZELVANE_CAPTURE", (dir.path() / "raw.jsonl").string()},
                                 {"ZELVANE_CAPTURE_FUNCS", funcs}}});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  // Each of the three calls returns 1, so a sum of 3 shows that wrapping leaves the results alone.
  EXPECT_EQ(run.out, "3\n");
  const std::string raw = testing::read_file(dir.path() / "raw.jsonl");
  // One marker for each argument: the set, the plain object and the datetime.
  EXPECT_NE(raw.find("\"$set\""), std::string::npos) << raw;
  EXPECT_NE(raw.find("\"$object\""), std::string::npos) << raw;
  EXPECT_NE(raw.find("\"$datetime\""), std::string::npos) << raw;
}

// The codec must stand on its own behind the capture module's head: every helper, import and
// constant it uses lies inside it, so it encodes every kind of value exactly as the driver does.
TEST(PythonCaptureShim, EncodesEveryKindOfValueAsTheDriverDoes) {
  testing::ScratchDir dir;
  testing::write_file(dir.path() / "sitecustomize.py", python_capture_shim());
  testing::write_file(dir.path() / "driver.py", python_driver_text());
  // The script compares the JSON texts, not the encoded values: NaN never equals itself, and -0.0
  // equals 0.0, so a plain comparison would report a false difference or miss a real one. The list
  // also holds a lone surrogate, a list that contains itself and an object with no fields.
  testing::write_file(dir.path() / "compare.py", R"(import datetime, decimal, fractions, json
import pathlib, uuid
import driver, sitecustomize

class Thing:
    def __init__(self):
        self.a = [1, (2, 3)]

cycle = [1]
cycle.append(cycle)
values = [None, True, 7, 2 ** 60, 1.0, 0.5, float("nan"), -0.0, "\u00e9", "\ud800",
          pathlib.PurePosixPath("/tmp/x"), (1, "a"), {3, 1, 2}, b"\x00\xff", bytearray(b"a"),
          {"k": 1}, {1: "one"}, datetime.datetime(2020, 1, 2, 3, 4, 5), datetime.date(2020, 1, 2),
          datetime.time(1, 2), datetime.timedelta(days=1, seconds=2), decimal.Decimal("1.50"),
          fractions.Fraction(1, 3), uuid.UUID(int=5), complex(1, -0.0), range(1, 9, 2), cycle,
          Thing(), object(), Ellipsis]
for value in values:
    mine, theirs = sitecustomize.enc(value), driver.enc(value)
    if json.dumps(mine) != json.dumps(theirs):
        print("differs:", repr(value), json.dumps(mine), json.dumps(theirs))
print("compared", len(values))
)");
  // Both capture variables are unset so that settings from the surrounding environment cannot
  // switch capturing on; only the encoder is under test.
  const testing::BinaryRun run = testing::run_shell(
      "python3 compare.py",
      {.cwd = dir.path(),
       .env = {{"PYTHONPATH", dir.path().string()}, {"PYTHONDONTWRITEBYTECODE", "1"}},
       .unset_env = {"ZELVANE_CAPTURE", "ZELVANE_CAPTURE_FUNCS"}});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  // The exact match also proves that no "differs:" line was printed; adding a value to the list
  // means raising this count.
  EXPECT_EQ(run.out, "compared 30\n");
}

}  // namespace
}  // namespace zelvane::harness
