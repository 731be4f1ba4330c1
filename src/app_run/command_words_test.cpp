#include "app_run/command_words.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/scratch.h"
#include "support/file_tree.h"

namespace zelvane::app_record {
namespace {

namespace fs = std::filesystem;

TEST(ResolveProgramPath, WordsNamingRepositoryFilesBecomeAbsolute) {
  ScratchDir repo("words");
  testing::write_file(repo.path() / "app.py", "print(1)\n");
  testing::write_file(repo.path() / "data/in.txt", "x");
  testing::write_file(repo.path() / "-v", "");
  testing::write_file(repo.path() / "--flag=x", "");
  fs::create_directories(repo.path() / "python");
  std::string canonical = fs::canonical(repo.path()).string();

  struct Case {
    std::string word;
    std::string want;
  } cases[] = {
      {"-v", "-v"},  // options stay, even when such a file exists
      {"--flag=x", "--flag=x"},
      {"app.py", canonical + "/app.py"},  // an extension makes a candidate
      {"data/in.txt", canonical + "/data/in.txt"},
      {"data", "data"},                // no separator, no extension
      {"python", "python"},            // a folder of that name does not count
      {"src/main.js", "src/main.js"},  // a missing file stays as written
      {"missing.py", "missing.py"},
      {".hidden", ".hidden"},  // a leading "." is no extension
      {"", ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(resolve_program_path(repo.path(), c.word), c.want) << c.word;
}

TEST(ResolveProgramPath, LinksAreResolvedToTheirTarget) {
  ScratchDir repo("words");
  testing::write_file(repo.path() / "real/tool.sh", "");
  fs::create_directory_symlink(repo.path() / "real", repo.path() / "alias");
  EXPECT_EQ(resolve_program_path(repo.path(), "alias/tool.sh"),
            fs::canonical(repo.path()).string() + "/real/tool.sh");
}

// The words a front door leaves to its working folder are those a replay points at its copy.
TEST(NamesFreshCopy, WordsNamingAFreshPathOrOneBelowIt) {
  ScratchDir repo("words");
  testing::write_file(repo.path() / "seed/start.db", "");
  const std::vector<std::string> fresh = {"db.json", "data", "seed/"};
  struct Case {
    std::string_view word;
    bool want;
  } cases[] = {
      {"db.json", true},        {"data/notes.txt", true},
      {"start.db", true},        // from seed/
      {"seed/start.db", false},  // the copy holds seed's contents, not the folder
      {"data", false},           // no separator, no extension: a program's name
      {"database.db", false},   {"other.json", false},
      {"--db=db.json", false},  {"data/../db.json", false},
      {"/abs/db.json", false},  {"data/tool.py", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(names_fresh_copy(repo.path(), fresh, c.word), c.want) << c.word;

  for (const auto& [path, want] : std::vector<std::pair<std::string, bool>>{{"db.json", true},
                                                                            {"data/a/b.txt", true},
                                                                            {"seed/start.db", true},
                                                                            {"database.db", false},
                                                                            {"app.py", false}})
    EXPECT_EQ(is_fresh_path(path, fresh), want) << path;
}

}  // namespace
}  // namespace zelvane::app_record
