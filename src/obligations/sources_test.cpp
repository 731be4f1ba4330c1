/*
 * Checks the path filters against a table of root-relative paths, then the folder test for links
 * against a small set of sources.
 */
#include "obligations/sources.h"

#include <gtest/gtest.h>

#include <string_view>

#include "support/run_binary.h"

namespace zelvane::obligations {
namespace {

TEST(ScanPathFilters, ConfigAndCythonFilesAndFoldersBesideSources) {
  // The test puts no files in this folder; the filters get it only as the root.
  testing::ScratchDir dir;
  const std::unordered_set<std::string> read = {"src/app.config.js"};
  const struct {
    std::string_view path;
    bool config;
    bool pyx;
  } cases[] = {
      {"src/vite.config.ts", true, false},
      {"eslint.config.mjs", true, false},
      {"types/vite.config.d.ts", false, false},
      {"app.config.json", false, false},
      {"tsconfig.ts", false, false},
      {"vite.config.TS", false, false},
      {"src/app.config.js", false, false},  // read already
      {"build/vite.config.ts", false, false},
      {"lib/fast.pyx", false, true},
      {"fast.pxd", false, false},
      {"fast.PYX", false, false},
      {"fast.pyx.bak", false, false},
      {"venv/lib/fast.pyx", false, false},
      {"pyx", false, false},
  };
  for (const auto& c : cases) {
    // Both filters run for Python, so the folders skipped for that language also rule out the
    // TypeScript file below "build".
    EXPECT_EQ(is_js_config_file(c.path, read, dir.path(), Language::Python), c.config) << c.path;
    EXPECT_EQ(is_pyx_file(c.path, dir.path(), Language::Python), c.pyx) << c.path;
  }

  const std::unordered_set<std::string> sources = {"pkg/sub/mod.py", "top.py"};
  EXPECT_TRUE(parent_folder_holds_any("pkg/link", sources));  // a source below its folder
  EXPECT_TRUE(parent_folder_holds_any("link", sources));
  EXPECT_FALSE(parent_folder_holds_any("pk/link", sources));
  // A source in "pkg/sub" does not count for a path one folder deeper, since only the path's own
  // folder and what lies below it are searched.
  EXPECT_FALSE(parent_folder_holds_any("pkg/sub/deeper/link", sources));
  EXPECT_FALSE(parent_folder_holds_any("link", {}));
}

}  // namespace
}  // namespace zelvane::obligations
