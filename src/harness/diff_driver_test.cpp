/*
 * Checks the source walk and the staleness rule on scratch crates, then whole diffs through
 * diff_command_driver. The walk and staleness tests need no driver: they write small file trees
 * and set modification times by hand. The replay tests share a fixture that writes a TS manifest
 * and a JS module, and they are skipped where node is absent. Each of them writes its own
 * recording, so the expected counts follow from the lines in the test.
 */
#include "harness/diff_driver.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <time.h>

#include <algorithm>

#include "json/write.h"
#include "support/env_guard.h"
#include "support/error_text.h"
#include "support/file_tree.h"
#include "support/run_binary.h"

namespace zelvane::harness {
namespace {

namespace fs = std::filesystem;

// Sets a file's modification time `seconds` after a fixed moment.
void stamp(const fs::path& path, long seconds) {
  // The first entry is the access time and the second the modification time, the one the staleness
  // check reads. A failed assertion leaves this helper but not the calling test.
  const struct timespec times[2] = {{1'700'000'000 + seconds, 0}, {1'700'000'000 + seconds, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

// Starts from an empty visited set, so each call walks the crate afresh.
std::vector<fs::path> sources_of(const fs::path& crate) {
  std::set<fs::path> visited;
  std::vector<fs::path> files;
  crate_source_files(crate, visited, files);
  return files;
}

// The walk reports paths below canonical folders, so the expected path is put in the same form.
// Just the parent is resolved, because the file itself may not exist, as with Cargo.lock; the
// parent must exist or canonical throws.
bool lists(const std::vector<fs::path>& files, const fs::path& file) {
  return std::find(files.begin(), files.end(),
                   fs::canonical(file.parent_path()) / file.filename()) != files.end();
}

TEST(CrateSources, WalksRustSourcesAndPathDependenciesOnce) {
  testing::ScratchDir scratch;
  const fs::path a = scratch.path() / "a";
  const fs::path b = scratch.path() / "b";
  // The two crates name each other; a commented-out path still counts, since the text is read
  // as it stands.
  testing::write_file(a / "Cargo.toml", "[dependencies]\nb = { path = \"../b\" }\n");
  // Closes the cycle a, b, a, which would not end without the visited set.
  testing::write_file(b / "Cargo.toml", "# shared = { path = \"../a\" }\n");
  testing::write_file(a / "src/lib.rs");
  testing::write_file(a / "src/deep/mod.rs");
  testing::write_file(a / "src/notes.txt");
  // Shows that the extension is matched with its case.
  testing::write_file(a / "src/UPPER.RS");
  testing::write_file(b / "src/lib.rs");

  const std::vector<fs::path> files = sources_of(a);
  EXPECT_TRUE(lists(files, a / "Cargo.toml"));
  EXPECT_TRUE(lists(files, a / "Cargo.lock"));  // listed whether or not it exists
  EXPECT_TRUE(lists(files, a / "build.rs"));
  EXPECT_TRUE(lists(files, a / "src/lib.rs"));
  EXPECT_TRUE(lists(files, a / "src/deep/mod.rs"));
  EXPECT_FALSE(lists(files, a / "src/notes.txt"));
  EXPECT_FALSE(lists(files, a / "src/UPPER.RS"));
  EXPECT_TRUE(lists(files, b / "src/lib.rs"));
  // The dependency is reached as `a/../b`, so finding it once under its canonical name checks both
  // the path form and the single visit.
  EXPECT_EQ(std::count(files.begin(), files.end(), fs::canonical(b) / "Cargo.toml"), 1);
  EXPECT_EQ(std::count(files.begin(), files.end(), fs::canonical(a) / "Cargo.toml"), 1);
}

TEST(CrateSources, ALibraryOlderThanAnySourceIsStale) {
  testing::ScratchDir scratch;
  const fs::path crate = scratch.path() / "crate";
  const fs::path shared = scratch.path() / "shared";
  testing::write_file(crate / "Cargo.toml", "[dependencies]\nshared = { path = \"../shared\" }\n");
  testing::write_file(crate / "Cargo.lock");
  testing::write_file(crate / "src/port.rs");
  testing::write_file(crate / "src/data.json");
  // Needed for the walk to follow the dependency: a folder without a Cargo.toml is not taken as a
  // crate.
  testing::write_file(shared / "Cargo.toml");
  testing::write_file(shared / "src/lib.rs");
  testing::write_file(crate / "crate.node");
  for (const fs::path& file :
       {crate / "Cargo.toml", crate / "Cargo.lock", crate / "src/port.rs", crate / "src/data.json",
        shared / "Cargo.toml", shared / "src/lib.rs"})
    stamp(file, 0);
  // Ten seconds after the sources, so the library starts out fresh. Fixed times keep the result
  // independent of how fast the files were written.
  stamp(crate / "crate.node", 10);
  EXPECT_FALSE(built_library_is_stale(crate, crate / "crate.node"));
  // A library whose time cannot be read is reported as not stale.
  EXPECT_FALSE(built_library_is_stale(crate, crate / "missing.node"));

  // A file below src that is no Rust source does not count.
  stamp(crate / "src/data.json", 20);
  EXPECT_FALSE(built_library_is_stale(crate, crate / "crate.node"));

  for (const fs::path& touched :
       {crate / "src/port.rs", crate / "Cargo.lock", shared / "src/lib.rs"}) {
    // One second past the library's 10 is enough. The time goes back to 0 after the check, so that
    // the next file is judged alone and not helped by this one.
    stamp(touched, 11);
    EXPECT_TRUE(built_library_is_stale(crate, crate / "crate.node")) << touched;
    stamp(touched, 0);
  }
}

// A TS crate whose recording is replayed against a JS module of the test's own.
class NodeReplayTest : public ::testing::Test {
 protected:
  // A skip in SetUp also keeps the test body from running. Of the module's functions, `mode`
  // reports the environment the driver set and `spin` never returns, which the time-out test
  // relies on.
  void SetUp() override {
    if (testing::run_shell("command -v node >/dev/null").exit_code != 0)
      GTEST_SKIP() << "node is not installed";
    testing::write_file(crate() / "zelvane.json",
                        R"({"schema":"zelvane/bridge@1","root":"..","unit":"m.mjs",)"
                        R"("language":"ts","kind":"napi","crate_name":"m-rs","exports":[]})");
    testing::write_file(module(),
                        "export function inc(x) { return x + 1; }\n"
                        "export function mode() { return process.env.ZELVANE_MODE; }\n"
                        "export function spin() { for (;;) {} }\n");
  }
  fs::path crate() const { return scratch_.path() / "crate"; }
  // Lies beside the crate, in the folder the manifest's root `..` points to.
  fs::path module() const { return scratch_.path() / "m.mjs"; }
  DiffRequest request() const { return DiffRequest{.crate_dir = crate(), .module = module()}; }

  // Each test has its own fixture object, and the refusals test counts on starting without a
  // cases.jsonl.
  testing::ScratchDir scratch_;
};

// inc(1) gives the recorded 2 and `mode` gives "new", so two cases pass. inc(2) gives 3 where 2
// was recorded, so one fails. The blank line in the recording is not counted, which keeps the
// total at 3.
TEST_F(NodeReplayTest, AGivenModuleIsReplayedInNewMode) {
  testing::write_file(crate() / "cases.jsonl",
                      "{\"fn\":\"inc\",\"args\":[1],\"ok\":2,\"post\":true}\n"
                      "{\"fn\":\"inc\",\"args\":[2],\"ok\":2,\"post\":true}\n\n"
                      "{\"fn\":\"mode\",\"args\":[],\"ok\":\"new\",\"post\":true}\n");
  const model::DiffOutcome outcome = diff_command_driver(request());
  EXPECT_EQ(outcome.total, 3u);
  EXPECT_EQ(outcome.passed, 2u);
  EXPECT_EQ(outcome.failed, 1u);
  ASSERT_EQ(outcome.mismatches.size(), 1u);
  // The summary file is gone once read.
  for (const auto& entry : fs::directory_iterator(crate() / ".zelvane"))
    EXPECT_FALSE(entry.path().filename().string().starts_with("diff-")) << entry.path();
}

// The order matters: the missing recording is checked before cases.jsonl is written. The last
// request names no module, so it needs a built library; none exists, the staleness check lets that
// pass, and the later refusal is the one seen.
TEST_F(NodeReplayTest, RefusalsNameWhatIsMissing) {
  EXPECT_EQ(testing::error_of([&] { diff_command_driver(DiffRequest{}); }),
            "cannot make an empty path absolute");
  EXPECT_EQ(testing::error_of([&] { diff_command_driver(request()); }),
            fmt::format("no cases.jsonl in {} (run `zelvane record` first)", crate().string()));
  testing::write_file(crate() / "cases.jsonl", "{\"fn\":\"inc\",\"args\":[1],\"ok\":2}\n");
  EXPECT_EQ(
      testing::error_of([&] { diff_command_driver(DiffRequest{.crate_dir = crate()}); }),
      fmt::format("no built library in {0} (run `zelvane build {0}` first)", crate().string()));
}

// A case that runs past the per-case time-out fails alone; the cases around it are compared.
TEST_F(NodeReplayTest, ACasePastTheTimeLimitFailsAlone) {
  testing::EnvGuard env;
  // A short limit, so that the endless case does not hold up the test.
  env.set("ZELVANE_CASE_TIMEOUT", "0.5");
  // Both inc lines match what the module returns, 2 and 3, so the single mismatch can come from
  // `spin` alone.
  testing::write_file(crate() / "cases.jsonl",
                      "{\"fn\":\"inc\",\"args\":[1],\"ok\":2,\"post\":true}\n"
                      "{\"fn\":\"spin\",\"args\":[],\"ok\":1,\"post\":true}\n"
                      "{\"fn\":\"inc\",\"args\":[2],\"ok\":3,\"post\":true}\n");
  const model::DiffOutcome outcome = diff_command_driver(request());
  EXPECT_EQ(outcome.total, 3u);
  EXPECT_EQ(outcome.passed, 2u);
  ASSERT_EQ(outcome.mismatches.size(), 1u);
  // The time-out takes the place of the actual result, while the recorded value stays as the
  // expected one.
  EXPECT_EQ(json::to_string(outcome.mismatches[0]),
            "{\"fn\":\"spin\",\"args\":[],\"expected\":{\"ok\":1},\"actual\":{\"error\":\"ran "
            "past the time limit\"}}");
}

TEST(DiffCommandDriver, UnitsWithoutADiffDriverAreRefused) {
  testing::ScratchDir scratch;
  // The napi kind avoids the C ABI check in language_driver_diff, so the refusal has to come from
  // the language's own row.
  for (const auto& [language, kind, name] : {std::tuple{"c", "napi", "C"}}) {
    testing::write_file(scratch.path() / "zelvane.json",
                        fmt::format(R"({{"schema":"zelvane/bridge@1","root":"..","unit":"u",)"
                                    R"("language":"{}","kind":"{}","crate_name":"u-rs",)"
                                    R"("exports":[]}})",
                                    language, kind));
    EXPECT_EQ(
        testing::error_of([&] { diff_command_driver(DiffRequest{.crate_dir = scratch.path()}); }),
        fmt::format("diffing a {} unit needs its language's diff driver, which this build "
                    "lacks",
                    name));
    // The language is checked before any driver is asked, so the module file need not exist and
    // the message differs from the one above.
    EXPECT_EQ(testing::error_of([&] {
                diff_command_driver(
                    DiffRequest{.crate_dir = scratch.path(), .module = scratch.path() / "m.mjs"});
              }),
              fmt::format("--module is for TS/JS crates, and this crate is {}", name));
  }
}

}  // namespace
}  // namespace zelvane::harness
