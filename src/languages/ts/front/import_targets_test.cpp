// The candidate files of a TS/JS module path, in the order the analysis tries them.
#include "languages/ts/front/import_targets.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zelvane::ts {
namespace {

TEST(TsImports, CandidatesComeInTheirOrder) {
  // Each path is listed beside the ones a later candidate would find, so that only the first
  // candidate in order gives the answer.
  model::FileTable files;
  for (std::string_view path : {"a.js", "a.ts", "b.tsx", "b.mts", "c.mts", "c.cjs", "d/index.js",
                                "d/index.ts", "e.svelte", "e/index.ts", "a-long-folder/name.ts"})
    files.emplace(path, files.size());
  const struct Case {
    std::string_view path;
    std::optional<std::string_view> want;
  } cases[] = {
      {"a.js", "a.js"},    // the path itself first
      {"b.js", "b.tsx"},   // a ".js" swapped for ".ts", then ".tsx"
      {"c.mjs", "c.mts"},  // ".mjs" for ".mts"
      {"c", "c.mts"},      // then each extension in turn
      {"b", "b.tsx"},
      {"e", "e.svelte"},    // an extension before an index file
      {"d", "d/index.ts"},  // index files in the extensions' order
      {"a-long-folder/name", "a-long-folder/name.ts"},
      {"a-long-folder/other", std::nullopt},
      {"f.js", std::nullopt},
  };
  std::vector<std::string> paths(files.size());
  for (const auto& [path, index] : files)
    paths[index] = path;
  for (const Case& c : cases) {
    std::optional<std::size_t> found = ts_import_candidates(c.path, files);
    std::optional<std::string_view> got;
    if (found) got = paths[*found];
    EXPECT_EQ(got, c.want) << c.path;
  }
}

}  // namespace
}  // namespace zelvane::ts
