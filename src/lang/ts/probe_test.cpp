#include "lang/ts/probe.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/file_tree.h"
#include "support/run_binary.h"

namespace zelvane::ts {
namespace {

namespace fs = std::filesystem;

// The folder listings answer every probe as a probe of the file system would, whatever was
// listed before it: missing names at any depth, folders, links, links to nothing and paths
// with "." or "..".
TEST(FolderNames, AnswersAsTheFileSystemDoes) {
  testing::ScratchDir scratch;
  const fs::path root = scratch.path();
  testing::write_file(root / "a/b.ts", "export {};\n");
  testing::write_file(root / "a/sub/c.ts", "export {};\n");
  fs::create_symlink("a/b.ts", root / "link.ts");
  fs::create_symlink("nowhere.ts", root / "dangling.ts");
  fs::create_directory_symlink("a", root / "folder-link");

  FolderNames folders;
  for (const char* relative :
       {"a/b.ts", "a/missing.ts", "missing/b.ts", "a/sub", "a/sub/c.ts", "a/sub/d.ts", "link.ts",
        "dangling.ts", "folder-link/b.ts", "folder-link/none.ts", "a/../a/b.ts", "./a/b.ts",
        "a//b.ts", "a/b.ts/x", "a/b.ts", "missing/b.ts"}) {
    EXPECT_EQ(folders.file_exists(root, relative), file_exists(root / relative)) << relative;
  }
}

TEST(FolderNames, KeepsEachAnswerToItsRoot) {
  // Two roots holding different files under the same relative paths, asked in turns: a kept
  // answer is given again only for the root it was found under.
  testing::ScratchDir scratch;
  const fs::path first = scratch.path() / "one";
  const fs::path second = scratch.path() / "two";
  testing::write_file(first / "a/b.ts", "export {};\n");
  testing::write_file(second / "a/c.ts", "export {};\n");
  fs::create_directories(second / "a/b.ts");

  FolderNames folders;
  for (int round = 0; round < 2; ++round) {
    for (const fs::path& root : {first, second}) {
      for (const char* relative : {"a/b.ts", "a/c.ts", "a", "b.ts"}) {
        EXPECT_EQ(folders.file_exists(root, relative), file_exists(root / relative))
            << root << " " << relative;
      }
    }
  }
  EXPECT_TRUE(folders.file_exists(first, "a/b.ts"));
  EXPECT_FALSE(folders.file_exists(second, "a/b.ts"));
}

}  // namespace
}  // namespace zelvane::ts
