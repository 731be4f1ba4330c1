/*
 * Checks how the capture module is put together from a driver's text, and that the finished module
 * loads in a real interpreter without installing its import hook when no functions are named. The
 * last test needs `python3` on the PATH.
 */
#include "harness/drivers/python/capture_shim.h"

#include <gtest/gtest.h>

#include <string>

#include "support/file_tree.h"
#include "support/run_binary.h"

namespace zelvane::harness {
namespace {

// The sample driver has code before `enc` and a `dec` after it; just the part between, helper
// included, may reach the module.
TEST(PythonCaptureShim, TakesTheCodecFromTheDriverText) {
  const std::string shim = python_capture_shim(
      "import x\n\ndef enc(v, stack=()):\n    return enc_str(v)\n\n"
      "def enc_str(s):\n    return s\n\ndef dec(v):\n    return v\n");
  EXPECT_TRUE(shim.starts_with(
      "# zelvane record --from-tests: wraps the unit's functions when their module loads.\n"));
  // Pins the seams: the head's last line, one joining newline, the codec with its own closing
  // blank line, and one more joining newline, which gives the three newlines at the end.
  EXPECT_NE(shim.find("\nBIG = 2 ** 53\n\ndef enc(v, stack=()):\n    return enc_str(v)\n\n"
                      "def enc_str(s):\n    return s\n\n\n"),
            std::string::npos);
  EXPECT_EQ(shim.find("def dec("), std::string::npos);
  EXPECT_NE(shim.find("_MAX_SEEN = 100000\n_MAX_SEEN_BYTES = 67108864\n"), std::string::npos);
  EXPECT_EQ(shim.find("__DEFAULT_CAP__"), std::string::npos);
}

// Tries no function at all, `enc` without `dec`, and `dec` without `enc`.
TEST(PythonCaptureShim, FallsBackToAnIdentityCodec) {
  for (const char* driver : {"", "def enc(v):\n    pass\n", "def dec(v):\n    pass\n"})
    EXPECT_NE(python_capture_shim(driver).find("\ndef enc(v, stack=()):\n    return v\n"),
              std::string::npos)
        << driver;
}

TEST(PythonCaptureShim, ChangesNothingWithoutTheFunctionList) {
  // With the folder on PYTHONPATH the interpreter loads sitecustomize by itself at startup. The
  // number of import finders varies between installations, so the check covers the end of the
  // output, where an empty list means no `_Finder` was added.
  testing::ScratchDir dir;
  testing::write_file(dir.path() / "sitecustomize.py", python_capture_shim());
  const testing::BinaryRun run = testing::run_shell(
      "python3 -c 'import sys, sitecustomize; print(len(sys.meta_path), "
      "[type(f).__name__ for f in sys.meta_path if type(f).__name__ == \"_Finder\"])'",
      {.cwd = dir.path(),
       .env = {{"PYTHONPATH", dir.path().string()}, {"ZELVANE_CAPTURE", "/nonexistent/raw"}},
       .unset_env = {"ZELVANE_CAPTURE_FUNCS"}});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_TRUE(run.out.ends_with(" []\n")) << run.out;
}

}  // namespace
}  // namespace zelvane::harness
