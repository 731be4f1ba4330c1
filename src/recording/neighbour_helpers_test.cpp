#include "recording/neighbour_helpers.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "paths/walk_sites.h"
#include "support/file_tree.h"
#include "support/run_binary.h"

namespace zelvane::recording {
namespace {

using testing::ScratchDir;
using testing::write_file;
namespace fs = std::filesystem;

std::vector<std::string> names(const std::vector<fs::path>& paths) {
  std::vector<std::string> out;
  for (const fs::path& p : paths)
    out.push_back(p.filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

TEST(PythonImportRoots, KeepsTheParentsOfTopLevelPackages) {
  const auto ignored = [](std::string_view relative) {
    return relative.find("node_modules/") != std::string_view::npos;
  };
  EXPECT_EQ(python_import_roots({"src/pkg", "src/pkg/sub", "lib"}, ignored),
            (std::set<std::string>{"", "src"}));
  EXPECT_EQ(python_import_roots({"a/x", "a/y", "node_modules/q"}, ignored),
            (std::set<std::string>{"a"}));
}

TEST(WildcardResponseHeaders, LowerCasesTheNamesOfWildcardValues) {
  const std::vector<std::map<std::string, std::string>> cases = {
      {{"X-Request-Id", "req-[..]"}, {"Date", "[.]"}, {"Etag", "[ .. ]"}},
      {{"x-request-ID", "[..]"}, {"Ünïcode-X", "a[..]b"}},
  };
  EXPECT_EQ(wildcard_response_headers(cases), (std::set<std::string>{"x-request-id", "Ünïcode-x"}));
}

TEST(FolderSelections, KeepOnlyEntriesHoldingWhatTheyNeed) {
  ScratchDir scratch;
  const fs::path tools = scratch.path() / "build-tools";
  write_file(tools / "30.0.0/d8");
  write_file(tools / "31.0.0/README");
  fs::create_directories(tools / "32.0.0/d8");  // a folder named d8 does not count
  write_file(tools / "d8");                     // a file entry holds nothing
  EXPECT_EQ(names(entries_holding_file(tools, "d8")), (std::vector<std::string>{"30.0.0"}));
  EXPECT_TRUE(entries_holding_file(scratch.path() / "none", "d8").empty());

  const fs::path ndk = scratch.path() / "ndk";
  const fs::path bin = fs::path("toolchains/llvm/prebuilt/windows-x86_64/bin");
  write_file(ndk / "25.1/source.properties");
  fs::create_directories(ndk / "25.1" / bin);
  write_file(ndk / "26.0/source.properties");
  fs::create_directories(ndk / "27.0" / bin);
  EXPECT_EQ(names(usable_ndk_entries(ndk)), (std::vector<std::string>{"25.1"}));
}

TEST(JavaSourcePaths, TakesTheExactJavaExtension) {
  struct Case {
    const char* name;
    bool want;
  };
  const Case cases[] = {{"Main.java", true}, {"a.b.java", true},       {"Main.JAVA", false},
                        {".java", false},    {"Main.java.bak", false}, {"Main.", false},
                        {"..", false},       {"java", false}};
  for (const Case& c : cases)
    EXPECT_EQ(has_java_extension(c.name), c.want) << c.name;

  ScratchDir scratch;
  write_file(scratch.path() / "src/Main.java");
  write_file(scratch.path() / "src/Main.kt");
  fs::create_directories(scratch.path() / "gen.java");
  EXPECT_EQ(names(java_source_paths(paths::repo_walk_default(scratch.path()))),
            (std::vector<std::string>{"Main.java", "gen.java"}));
}

}  // namespace
}  // namespace zelvane::recording
