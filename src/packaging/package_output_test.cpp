/*
 * Runs the package writer on real scratch folders and checks both what it writes and what it must
 * leave alone: the user's own files, link targets, files outside the folder and everything present
 * before a refusal. Most tests prepare a folder, run the writer once or twice and read the files
 * back. The rest call the path check, the stamp reader and the JSON report directly. Error texts
 * are mostly compared in full, through error_of.
 */
#include "packaging/package_output.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "base/error.h"
#include "json/write.h"
#include "support/file_tree.h"
#include "support/run_binary.h"

namespace zelvane::packaging {
namespace {

namespace fs = std::filesystem;

PackageFile text(std::string path, std::string bytes) {
  return PackageFile{std::move(path), Contents{std::move(bytes)}};
}

// Returns a fixed text when nothing was thrown, so a missing refusal shows up as a readable
// mismatch. Exceptions of other types pass through and fail the test.
std::string error_of(const std::function<void()>& op) {
  try {
    op();
  } catch (const Error& e) {
    return e.render();
  }
  return "(no error)";
}

TEST(PackageOutput, NewFolderGetsFilesAndStampInPlanOrder) {
  testing::ScratchDir scratch;
  // None of these folders exists yet, so the writer has to create the parents as well.
  const fs::path out = scratch.path() / "a" / "b" / "package";
  testing::write_file(scratch.path() / "lib.rs", "fn x() {}\n");
  write_package_output(out, PackageKind::Pyo3, "demo", "1.0.0",
                       {text("pyproject.toml", "[project]\n"),
                        PackageFile{"src/lib.rs", CopyOf{scratch.path() / "lib.rs"}},
                        text(".gitignore", "target/\n")});
  EXPECT_EQ(testing::read_file(out / "pyproject.toml"), "[project]\n");
  EXPECT_EQ(testing::read_file(out / "src" / "lib.rs"), "fn x() {}\n");
  // Compares the stamp byte for byte: member order, two-space indent and final newline. `files`
  // keeps the order of the plan, with `.gitignore` last, and is not sorted.
  EXPECT_EQ(testing::read_file(out / "zelvane-package.json"),
            "{\n  \"schema\": \"zelvane/package@1\",\n  \"kind\": \"pyo3\",\n  \"name\": "
            "\"demo\",\n  \"version\": \"1.0.0\",\n  \"files\": [\n    \"pyproject.toml\",\n    "
            "\"src/lib.rs\",\n    \".gitignore\"\n  ]\n}\n");
}

TEST(PackageOutput, SecondRunRemovesOnlyWhatTheFirstWrote) {
  testing::ScratchDir scratch;
  const fs::path out = scratch.path() / "package";
  write_package_output(out, PackageKind::Napi, "demo", "1.0.0",
                       {text("index.cjs", "a"), text("old/gone.js", "b")});
  // No stamp lists this file, so the second run must keep it.
  testing::write_file(out / "mine.txt", "user");
  // A link at a planned path is replaced, not written through.
  testing::write_file(scratch.path() / "outside.txt", "keep");
  // The clean-up skips this path because it is now a link and no longer a regular file; the write
  // step is what removes the link before putting the new file there.
  fs::remove(out / "index.cjs");
  fs::create_symlink(scratch.path() / "outside.txt", out / "index.cjs");
  write_package_output(out, PackageKind::Napi, "demo", "1.0.1", {text("index.cjs", "c")});
  EXPECT_EQ(testing::read_file(out / "index.cjs"), "c");
  EXPECT_FALSE(fs::is_symlink(out / "index.cjs"));
  EXPECT_EQ(testing::read_file(scratch.path() / "outside.txt"), "keep");
  // Listed by the first stamp but not in the second plan, so it is removed and not written again.
  EXPECT_FALSE(fs::exists(out / "old" / "gone.js"));
  EXPECT_TRUE(fs::is_directory(out / "old"));  // folders are never removed
  EXPECT_EQ(testing::read_file(out / "mine.txt"), "user");
  // The stamp written during the run also listed `old/gone.js`; the final one must not.
  EXPECT_EQ(parse_stamp(testing::read_file(out / "zelvane-package.json")).files,
            std::vector<std::string>{"index.cjs"});
}

TEST(PackageOutput, StampEntriesOutsideTheFolderAreSkipped) {
  testing::ScratchDir scratch;
  const fs::path out = scratch.path() / "package";
  testing::write_file(scratch.path() / "precious.txt", "keep");
  // The stamp names the outer file twice, by a `..` path and by its absolute path; neither may
  // lead to its removal. The unknown member `extra` must not make the stamp unreadable.
  testing::write_file(out / "zelvane-package.json",
                      "{\"schema\":\"zelvane/package@1\",\"kind\":\"wasm\",\"name\":\"x\","
                      "\"version\":\"1.0.0\",\"files\":[\"../precious.txt\",\"" +
                          (scratch.path() / "precious.txt").string() + "\"],\"extra\":1}");
  write_package_output(out, PackageKind::Wasm, "x", "1.0.0", {text("a.js", "a")});
  EXPECT_EQ(testing::read_file(scratch.path() / "precious.txt"), "keep");
  EXPECT_EQ(testing::read_file(out / "a.js"), "a");
}

TEST(PackageOutput, RefusalsTouchNothing) {
  testing::ScratchDir scratch;
  const fs::path out = scratch.path() / "package";
  // A folder with content but no stamp counts as somebody else's.
  testing::write_file(out / "stranger.txt", "x");
  EXPECT_EQ(error_of([&] {
              write_package_output(out, PackageKind::Napi, "x", "1.0.0", {text("a.js", "a")});
            }),
            out.string() +
                " is not empty and was not written by `zelvane package`; pass --out with an "
                "empty or new folder");
  EXPECT_FALSE(fs::exists(out / "a.js"));

  for (const char* bad : {"../x.js", "/etc/x", "./x.js", "a/../../x", ""}) {
    EXPECT_EQ(error_of([&] {
                // The valid `ok.js` comes first in the plan, yet the folder must not even be
                // created, which shows that the paths are checked before the first write.
                write_package_output(scratch.path() / "fresh", PackageKind::Napi, "x", "1.0.0",
                                     {text("ok.js", "a"), text(bad, "b")});
              }),
              std::string("refusing to write outside package output folder: `") + bad + "`")
        << bad;
  }
  EXPECT_FALSE(fs::exists(scratch.path() / "fresh"));

  // A stamp without `files`: refused before anything is deleted.
  const fs::path stamped = scratch.path() / "stamped";
  testing::write_file(stamped / "a.js", "old");
  testing::write_file(stamped / "zelvane-package.json",
                      "{\"schema\":\"s\",\"kind\":\"napi\",\"name\":\"x\",\"version\":\"1\"}");
  // The context wrapper puts the action and the stamp's path in front of the parser's own message.
  EXPECT_EQ(error_of([&] {
              write_package_output(stamped, PackageKind::Napi, "x", "1.0.0", {text("a.js", "n")});
            }),
            "parsing " + (stamped / "zelvane-package.json").string() + ": missing field `files`");
  EXPECT_EQ(testing::read_file(stamped / "a.js"), "old");
}

TEST(PackageOutput, InnerDotsAndRepeatedSeparatorsStayInside) {
  EXPECT_TRUE(stays_inside("a/./b"));
  EXPECT_TRUE(stays_inside("a//b"));
  // A dot at the start of a name is fine; it is the part `.` in first place that is refused.
  EXPECT_TRUE(stays_inside(".gitignore"));
  EXPECT_FALSE(stays_inside("."));
}

TEST(PackageOutput, StampKindMustBeKnown) {
  EXPECT_EQ(error_of([] {
              parse_stamp(
                  "{\"schema\":\"s\",\"kind\":\"deb\",\"name\":\"x\",\"version\":\"1\","
                  "\"files\":[]}");
            }),
            "unknown variant `deb`, expected one of `napi`, `wasm`, `pyo3`, `cli`");
  // Looks only for the start of the message, leaving the position that follows it unpinned. If
  // nothing were thrown, error_of's fixed text would not contain it and the test would fail.
  EXPECT_NE(error_of([] {
              parse_stamp(
                  "{\"schema\":\"s\",\"kind\":\"cli\",\"kind\":\"cli\",\"name\":\"x\","
                  "\"version\":\"1\",\"files\":[]}");
            }).find("duplicate field `kind`"),
            std::string::npos);
}

TEST(PackageOutput, OutcomeJsonLeavesOutAbsentMembers) {
  Outcome outcome;
  outcome.kind = PackageKind::Wasm;
  outcome.name = "demo";
  outcome.version = "1.0.0";
  outcome.out = "/tmp/p";
  outcome.files = {"package.json"};
  outcome.notes = {"Nothing was published."};
  // `module`, `platforms`, `bin` and `original` were never set and must be missing, while
  // `dry_run` is printed even when false.
  EXPECT_EQ(json::to_string(outcome_json(outcome)),
            "{\"kind\":\"wasm\",\"name\":\"demo\",\"version\":\"1.0.0\",\"out\":\"/tmp/p\","
            "\"files\":[\"package.json\"],\"dry_run\":false,\"notes\":[\"Nothing was "
            "published.\"]}");
}

}  // namespace
}  // namespace zelvane::packaging
