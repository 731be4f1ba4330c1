/*
 * Checks hide_original on scratch repositories: which top-level entries it renames for a command,
 * that they return when the guard ends, and that a leftover hidden name stops it. Each test builds
 * a small tree, asks for a guard, and compares guard.moved() with what is on disk. The guard's
 * lifetime drives both tests, since the renamed entries exist only while it lives.
 */
#include "lift/hide_original.h"

#include <gtest/gtest.h>

#include "base/error.h"
#include "support/file_tree.h"
#include "support/run_binary.h"

namespace zelvane::front_door {
namespace {

namespace fs = std::filesystem;
using ::zelvane::testing::ScratchDir;
using ::zelvane::testing::write_file;

std::vector<fs::path> hidden_names(const HiddenOriginal& guard) {
  std::vector<fs::path> names;
  for (const auto& moved : guard.moved())
    names.push_back(moved.hidden.filename());
  return names;
}

TEST(HideOriginal, HidesTopLevelEntriesTheCommandLeadsIntoUntilTheGuardEnds) {
  ScratchDir dir;
  const fs::path root = fs::canonical(dir.path());
  write_file(root / "dist/cli.js", "");
  write_file(root / "src/a.py", "");
  write_file(root / "src/b.py", "");
  write_file(root / "main.py", "");
  write_file(root / "rust/app/Cargo.toml", "");
  struct Case {
    std::vector<std::string> words;
    std::vector<fs::path> hidden;
  };
  // src holds two of the named files but is moved once, and entries follow the order of the
  // command's words. The last case hides nothing: its words are a path under rust/, the root
  // itself in two spellings, and a path outside the root.
  const Case cases[] = {
      {{"node", "dist/cli.js", "--port", "3000"}, {"dist.zelvane-hidden"}},
      {{"python", "-m", "app.main"}, {}},
      {{"python", "src/a.py", "src/b.py", "main.py"},
       {"src.zelvane-hidden", "main.py.zelvane-hidden"}},
      {{"rust/app/Cargo.toml", ".", root.string(), "/etc/hostname"}, {}},
  };
  for (const Case& c : cases) {
    {
      const HiddenOriginal guard = hide_original(root, c.words);
      EXPECT_EQ(hidden_names(guard), c.hidden);
      for (const auto& moved : guard.moved()) {
        EXPECT_TRUE(fs::exists(moved.hidden));
        EXPECT_FALSE(fs::exists(moved.original));
      }
    }
    EXPECT_TRUE(fs::exists(root / "dist/cli.js"));
    EXPECT_TRUE(fs::exists(root / "src/a.py"));
    EXPECT_TRUE(fs::exists(root / "main.py"));
  }
}

TEST(HideOriginal, LeftoverRefusesBeforeAnythingMoves) {
  ScratchDir dir;
  const fs::path root = fs::canonical(dir.path());
  write_file(root / "a/x", "");
  write_file(root / "b/x", "");
  write_file(root / "main.py.zelvane-hidden", "");
  try {
    // The leftover belongs to main.py, which this command does not name, yet the call must still
    // refuse.
    hide_original(root, {"a/x"});
    FAIL() << "expected an error";
  } catch (const Error& e) {
    EXPECT_EQ(e.render(), (root / "main.py.zelvane-hidden").string() +
                              " is left over from an earlier lift that was stopped, or another "
                              "lift is replaying now: once no lift runs, move it back to " +
                              (root / "main.py").string() + " first");
  }
  EXPECT_TRUE(fs::exists(root / "a/x"));
  fs::remove(root / "main.py.zelvane-hidden");
  const HiddenOriginal guard = hide_original(root, {"a/x", "b/x"});
  EXPECT_EQ(hidden_names(guard), (std::vector<fs::path>{"a.zelvane-hidden", "b.zelvane-hidden"}));
  // The guard is still alive here, so its own hidden names trigger the check.
  EXPECT_THROW(check_hidden_leftover(root), Error) << "a replaying lift is seen by another";
}

}  // namespace
}  // namespace zelvane::front_door
