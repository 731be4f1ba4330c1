/*
 * Takes one bridged crate through the outcomes of the smoke test by rewriting two files between
 * calls: the recorded cases and a hand-written package entry. The steps share that state and
 * depend on their order, since the first expects no cases file and the last looks for scratch
 * folders left by the calls before it. Messages are compared as text, so a change of wording in
 * the smoke test has to be made here too.
 */
#include "packaging/package_smoke.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "base/error.h"
#include "base/scratch.h"
#include "bridge/manifest.h"
#include "support/file_tree.h"
#include "support/run_binary.h"

namespace zelvane::packaging {
namespace {

namespace fs = std::filesystem;

// Only `Error` is caught; another exception type escapes and fails the test. The fixed text for a
// call that did not throw makes the comparison fail with a readable value.
std::string error_of(const std::function<void()>& op) {
  try {
    op();
  } catch (const Error& e) {
    return e.render();
  }
  return "(no error)";
}

// The prefix carries this process's id, so folders of test runs going on at the same time are not
// counted.
bool smoke_folder_left() {
  const std::string prefix = "zelvane-app-package-smoke-" + std::to_string(::getpid()) + "-";
  for (const auto& entry : fs::directory_iterator(system_temp_dir())) {
    if (entry.path().filename().string().starts_with(prefix)) return true;
  }
  return false;
}

// A wasm crate bridged from a one-function module, and a stand-in package entry in `out`.
TEST(PackageSmoke, ReplaysTheCasesThroughThePackageEntry) {
  testing::ScratchDir scratch;
  const fs::path repo = scratch.path() / "repo";
  testing::write_file(repo / "src/add.js",
                      "function add(a, b) { return a + b; }\nmodule.exports = { add };\n");
  const testing::BinaryRun bridge =
      testing::run_zelvane({"bridge", repo.string(), "src/add.js", "--kind", "wasm"});
  // The steps below read the crate that the bridge writes, so the test stops here when it fails.
  ASSERT_EQ(bridge.exit_code, 0) << bridge.err;
  const fs::path crate = repo / "rust/add-rs";
  const model::Manifest manifest = bridge::read_unit_manifest(crate);
  const fs::path out = scratch.path() / "out";
  const fs::path entry = out / "index.cjs";

  // Neither the cases nor the entry exist yet; the missing cases are noticed first, before the
  // entry is used.
  EXPECT_EQ(smoke_test_package(crate, manifest, out),
            "Not verified: " + crate.string() +
                " has no recorded cases, so nothing was run through the package; run `zelvane "
                "record " +
                crate.string() + "` and package again.");

  testing::write_file(crate / "cases.jsonl",
                      "{\"fn\":\"add\",\"args\":[1,2],\"ok\":3}\n"
                      "{\"fn\":\"add\",\"args\":[2,2],\"ok\":4}\n");
  // The shim sets the mode before the entry loads.
  testing::write_file(entry,
                      "if (process.env.ZELVANE_MODE !== 'new') throw new Error('not forced')\n"
                      "module.exports = { add: (a, b) => a + b }\n");
  EXPECT_EQ(smoke_test_package(crate, manifest, out),
            "Verified: all 2 recorded cases ran through " + entry.string() +
                " with no fallback to the original (ZELVANE_MODE=new).");

  // With a product in place of the sum, 1 * 2 gives 2 against the recorded 3, while 2 * 2 still
  // gives 4, hence 1 of 2.
  testing::write_file(entry, "module.exports = { add: (a, b) => a * b }\n");
  EXPECT_EQ(error_of([&] { smoke_test_package(crate, manifest, out); }),
            "the package answers 1 of 2 recorded cases differently from the original: run "
            "`zelvane diff " +
                crate.string() + " --module " + entry.string() +
                "` for the first differences, fix the port and package again");

  // An entry that throws while loading produces no answers to compare, so the error carries the
  // load context followed by its cause.
  testing::write_file(entry, "throw new Error('no binary fits')\n");
  EXPECT_TRUE(error_of([&] { smoke_test_package(crate, manifest, out); })
                  .starts_with("running the recorded cases through " + entry.string() +
                               ": the package does not load without the original: "));

  // The cases file exists but holds nothing, and the entry is correct again: a total of zero must
  // still be refused.
  testing::write_file(crate / "cases.jsonl", "");
  testing::write_file(entry, "module.exports = { add: (a, b) => a + b }\n");
  EXPECT_TRUE(error_of([&] { smoke_test_package(crate, manifest, out); })
                  .starts_with("the package answers 0 of 0 recorded cases differently from the "
                               "original: run `zelvane diff "));
  // Checked last so that it covers the calls that threw as well as those that returned.
  EXPECT_FALSE(smoke_folder_left());
}

}  // namespace
}  // namespace zelvane::packaging
