#include "front_end/common/probe.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/file_tree.h"
#include "support/run_binary.h"

namespace zelvane::ts {
namespace {

namespace fs = std::filesystem;

// The folder listings answer every probe as a probe of the file system would, whatever was
// listed or kept before it: missing names at any depth, folders, links, links to nothing, and
// paths with "." or "..", empty parts or a file on their way.
TEST(FolderNames, AnswersAsTheFileSystemDoes) {
  testing::ScratchDir scratch;
  const fs::path root = scratch.path();
  testing::write_file(root / "a/b.ts", "export {};\n");
  testing::write_file(root / "a/sub/c.ts", "export {};\n");
  fs::create_symlink("a/b.ts", root / "link.ts");
  fs::create_symlink("nowhere.ts", root / "dangling.ts");
  fs::create_directory_symlink("a", root / "folder-link");

  FolderNames folders;
  for (const char* relative : {"a/b.ts",
                               "a/missing.ts",
                               "missing/b.ts",
                               "a/sub",
                               "a/sub/c.ts",
                               "a/sub/d.ts",
                               "link.ts",
                               "dangling.ts",
                               "folder-link/b.ts",
                               "folder-link/none.ts",
                               "a/../a/b.ts",
                               "./a/b.ts",
                               "a//b.ts",
                               "a/b.ts/x",
                               "a/b.ts",
                               "missing/b.ts",
                               "a/",
                               "a/.",
                               "a/..",
                               "",
                               "/a/b.ts",
                               "/b.ts",
                               "a/sub/",
                               "a/sub/c.ts/",
                               "//b.ts",
                               "a/sub//c.ts",
                               "a/./sub/c.ts",
                               "a/sub/./c.ts",
                               "a/sub/../b.ts",
                               "missing/deeper/c.ts",
                               "a/b.ts/sub/c.ts",
                               "link.ts/x",
                               "folder-link/sub/c.ts",
                               "folder-link/../a/b.ts",
                               "dangling.ts/x"}) {
    // Asked twice: the second answer comes from what the first one kept.
    for (int round = 0; round < 2; ++round)
      EXPECT_EQ(folders.file_exists(root, relative), file_exists(root / relative)) << relative;
  }
}

// The joined texts name what `root / relative` names: absolute and empty parts, roots with and
// without a trailing separator, "." and "..", links and folders.
TEST(FileExistsUnder, AnswersAsFileExistsOfTheJoinedPath) {
  testing::ScratchDir scratch;
  const fs::path root = scratch.path();
  testing::write_file(root / "src/util.ts", "x");
  testing::write_file(root / "src/a.mts", "x");
  fs::create_directories(root / "src/folder.js");
  fs::create_symlink(root / "src/util.ts", root / "src/link.ts");
  fs::create_symlink(root / "src/nowhere.ts", root / "src/broken.ts");
  std::string absolute = (root / "src/util.ts").string();
  struct Case {
    fs::path root;
    std::string relative;
  };
  const Case kCases[] = {
      {root, "src/util.ts"},   {root, "src/util"},         {root, ""},
      {root, "src/./util.ts"}, {root, "src/../src/a.mts"}, {root, "src//util.ts"},
      {root, "src/link.ts"},   {root, "src/broken.ts"},    {root, "src/folder.js"},
      {root, absolute},        {root / "", "src/util.ts"}, {root / "src", "util.ts"},
      {"", absolute},          {"/", absolute.substr(1)},  {root, "/index.ts"},
      {root, "src/util.ts/"},  {"", "no/such/file.ts"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(fmt::format("{} under {}", c.relative, c.root.string()));
    EXPECT_EQ(file_exists_under(c.root, c.relative), file_exists(c.root / c.relative));
  }
  EXPECT_TRUE(file_exists_under(root, "src/link.ts"));
  EXPECT_FALSE(file_exists_under(root, "src/folder.js"));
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

TEST(FolderNames, AnswersAlikeWhenAskedFromManyThreadsAtOnce) {
  // Every thread asks the same paths in its own order, so that listings and answers are made and
  // read side by side: each answer is the file system's, whichever thread made it first.
  testing::ScratchDir scratch;
  const fs::path root = scratch.path();
  std::vector<std::string> relatives;
  for (int folder = 0; folder < 8; ++folder) {
    for (int file = 0; file < 8; ++file) {
      const std::string name = fmt::format("f{}/m{}.ts", folder, file);
      if ((folder + file) % 3 != 0) testing::write_file(root / name, "export {};\n");
      relatives.push_back(name);
      relatives.push_back(fmt::format("f{}/sub/m{}.ts", folder, file));
    }
  }
  std::vector<char> expected;
  for (const std::string& relative : relatives)
    expected.push_back(file_exists(root / relative) ? 1 : 0);

  FolderNames folders;
  constexpr int kThreads = 8;
  std::vector<std::vector<char>> answers(kThreads, std::vector<char>(relatives.size()));
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 3; ++round) {
        for (std::size_t k = 0; k < relatives.size(); ++k) {
          const std::size_t i = (k * 7 + static_cast<std::size_t>(t) * 13) % relatives.size();
          answers[t][i] = folders.file_exists(root, relatives[i]) ? 1 : 0;
        }
      }
    });
  }
  for (std::thread& thread : threads)
    thread.join();
  for (int t = 0; t < kThreads; ++t)
    EXPECT_EQ(answers[t], expected) << "thread " << t;
}

}  // namespace
}  // namespace zelvane::ts
