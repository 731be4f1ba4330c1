/*
 * Tests finding a module's folder and the record, diff and bench runs of the Swift driver without
 * needing a real Swift toolchain. A fixture builds a small repository in a scratch folder and
 * points SWIFTC at a shell script, so the "compiled driver" is a Python program that answers the
 * inputs. Recording writes the case file that diff and bench read later. A test can therefore
 * rewrite that file between steps to choose the outcome it expects.
 */
#include "languages/swift/driver/driver.h"

#include <gtest/gtest.h>

#include "json/read.h"
#include "support/cargo_shim.h"
#include "support/env_guard.h"
#include "support/file_tree.h"
#include "support/golden.h"
#include "support/run_binary.h"

namespace zelvane::harness {
namespace {

namespace fs = std::filesystem;

// The folder ends one component after `Sources` only if a file name still follows it.
// `Sources/Slug.swift` has a single component there, so the file's own folder is the answer.
TEST(SwiftDriver, FindsModuleFolders) {
  for (const auto& [path, folder] : std::vector<std::pair<std::string, std::string>>{
           {"Sources/Text/Slug.swift", "Sources/Text"},
           {"Pkg/Sources/Text/Sub/Slug.swift", "Pkg/Sources/Text"},
           {"Sources/Slug.swift", "Sources"},
           {"Slug.swift", ""}})
    EXPECT_EQ(swift_module_folder(path), folder) << path;
}

// Record, diff and bench over a stand-in compiler (SWIFTC) whose "driver" speaks the Swift
// driver's protocol: what the original answered is recorded, a trap matches a trap, and each
// side's timings become bench rows.
class SwiftWithFakeCompiler : public ::testing::Test {
 protected:
  // GTEST_SKIP returns from SetUp at once and the test body does not run, so nothing below has to
  // handle a missing interpreter.
  void SetUp() override {
    python_ = testing::find_program("python3");
    if (!python_) GTEST_SKIP() << "python3 is not installed";
    const fs::path compiler = scratch_.path() / "bin/swiftc";
    // The script drops arguments until `-o`, which leaves the output path in `$2`. There it writes
    // a second script that runs the Python driver with whatever arguments it gets, and marks it
    // executable. Sources and flags are ignored, so their contents cannot make this compile step
    // fail.
    testing::write_file(
        compiler,
        fmt::format("#!/bin/sh\nwhile [ \"$1\" != -o ]; do shift; done\n"
                    "printf '#!/bin/sh\\nexec {} {} \"$@\"\\n' > \"$2\"\nchmod +x \"$2\"\n",
                    python_->string(),
                    testing::source_path("src/harness/drivers/testdata/fake_driver.py").string()));
    fs::permissions(compiler, fs::perms::owner_all);
    env_.set("SWIFTC", compiler.string());
    // Variables inherited from the caller's shell could change the answers of the fake driver, so
    // both are cleared for the test.
    env_.unset("FAKE_EXIT");
    env_.unset("FAKE_LINES");
    testing::write_file(root() / "Sources/Kit/Slug.swift",
                        "public func ok(_ x: Int) -> Int { x }\n");
    testing::write_file(root() / "Sources/Kit/main.swift", "print(1)\n");
    manifest_.root = root();
    manifest_.unit = "Sources/Kit/Slug.swift";
    manifest_.crate_name = "kit";
    model::ExportedFn fn;
    fn.name = "ok";
    fn.file = "Sources/Kit/Slug.swift";
    manifest_.exports = {fn};
  }
  fs::path root() const { return scratch_.path() / "repo"; }
  fs::path crate() const { return root() / "rust/kit"; }

  testing::ScratchDir scratch_;
  testing::EnvGuard env_;
  std::optional<fs::path> python_;
  model::Manifest manifest_;
};

TEST_F(SwiftWithFakeCompiler, RecordsDiffsAndBenches) {
  const std::vector<json::Value> inputs =
      json::parse(R"([{"fn": "ok", "args": [1]}, {"fn": "crash", "args": []},
                      {"fn": "skip", "args": []}, {"fn": "ok", "args": [2]}])")
          .as_array();
  // The full list must be refused as a whole, because `skip` has no other input that could stand
  // for it. The two `ok` inputs do not make up for that.
  EXPECT_THROW(record_swift(crate(), manifest_, inputs, std::nullopt), Error)
      << "the only input of `skip` was skipped";
  const std::vector<json::Value> fitting(inputs.begin(), inputs.begin() + 2);
  const fs::path cases = record_swift(crate(), manifest_, fitting, std::nullopt);
  EXPECT_EQ(testing::read_file(cases),
            "{\"fn\":\"ok\",\"args\":[1],\"ok\":1}\n"
            "{\"fn\":\"crash\",\"args\":[],\"error\":\"Fatal error: Index out of range\","
            "\"error_type\":\"trap\"}\n");

  // The port's side needs a wrapper source and a built library in `swift`. Empty files are enough
  // here, since the fake compiler opens neither.
  testing::write_file(crate() / "swift/Kit.swift", "");
  testing::write_file(crate() / "swift/libkit.so", "");
  DriverSummary summary = swift_driver_diff(crate(), manifest_);
  EXPECT_EQ(summary.total, 2u);
  EXPECT_EQ(summary.passed, 2u);
  // The driver answers 1 for the argument 1, so a recorded 5 must count as a failure. This also
  // leaves a single case in the file for the bench below.
  testing::write_file(cases, "{\"fn\":\"ok\",\"args\":[1],\"ok\":5}\n");
  summary = swift_driver_diff(crate(), manifest_);
  EXPECT_EQ(summary.failed, 1u);

  const std::vector<BenchRow> rows = bench_swift(crate(), manifest_, 1);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].fn, "ok");
}

// The recording is read a line at a time: blank lines, CRLF line ends and a last line without a
// newline give one case each, and a line that is not JSON is an error naming the file.
TEST_F(SwiftWithFakeCompiler, DiffReadsEveryRecordedLineOnce) {
  testing::write_file(crate() / "swift/Kit.swift", "");
  testing::write_file(crate() / "swift/libkit.so", "");
  const fs::path cases = crate() / "cases.jsonl";
  // Three cases remain after the CRLF line, the empty line and the line of spaces. U+2028 inside a
  // string must not split its line. The last case expects 4 where the driver gives 3, so its
  // failure proves that the line without a newline was read.
  testing::write_file(cases,
                      "{\"fn\":\"ok\",\"args\":[1],\"ok\":1}\r\n\n  \n"
                      "{\"fn\":\"ok\",\"args\":[\"a\u2028b\"],\"ok\":\"a\u2028b\"}\n"
                      "{\"fn\":\"ok\",\"args\":[3],\"ok\":4}");
  const DriverSummary summary = swift_driver_diff(crate(), manifest_);
  EXPECT_EQ(summary.total, 3u);
  EXPECT_EQ(summary.passed, 2u);
  EXPECT_EQ(summary.failed, 1u);

  // The second line stops in the middle of an object, so reading must throw even though the first
  // line is a good case.
  testing::write_file(cases, "{\"fn\":\"ok\",\"args\":[1],\"ok\":1}\n{\"fn\":\n");
  try {
    swift_driver_diff(crate(), manifest_);
    ADD_FAILURE() << "a torn line was read";
  } catch (const Error& e) {
    EXPECT_NE(e.render().find("cases.jsonl"), std::string::npos) << e.render();
  }
}

}  // namespace
}  // namespace zelvane::harness
