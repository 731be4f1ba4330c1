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

}  // namespace
}  // namespace zelvane::ts
