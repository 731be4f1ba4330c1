// Import resolution for the analysis: what an import of a listed TS/JS file points at, through
// the front-end table, on a small tree written to a scratch folder.
#include "analyze/imports.h"

#include <gtest/gtest.h>

#include "support/file_tree.h"
#include "support/run_binary.h"

namespace zelvane::analyze {
namespace {

using testing::ScratchDir;
using testing::write_file;

TEST(TsImports, ResolvesForTheAnalysis) {
  ScratchDir scratch;
  std::filesystem::path root = scratch.path();
  write_file(root / "tsconfig.json", R"({ "compilerOptions": { "paths": { "~/*": ["src/*"] } } })");
  model::ProjectSources sources;
  sources.packages = {{.name = "app"}, {.name = "@scope/lib", .dir = "lib"}};
  model::FileTable files;
  // The size is read before the insertion, so ids count up from 0 in this order: `src/app.ts` is
  // 0, `src/util.ts` 1, `src/util/index.ts` 2, `src/components/index.tsx` 3 and `src/lib/x.ts` 4.
  for (std::string_view path : {"src/app.ts", "src/util.ts", "src/util/index.ts",
                                "src/components/index.tsx", "src/lib/x.ts"}) {
    files.emplace(path, files.size());
    sources.files.push_back({.path = std::string(path)});
  }
  // It points at `files` and `sources`, which must outlive it, and serves all the calls below, so
  // `language_state` carries over between them.
  ResolutionContext context{
      .language = Language::Ts, .files = &files, .sources = &sources, .root = root};
  auto resolve = [&](std::string_view importer, std::string_view specifier) {
    return resolve_unit_imports(context, importer, specifier);
  };
  using model::ImportExternal;
  using model::ImportInternal;
  using model::ImportStandard;
  using model::ImportUnknown;
  // No `util.js` is listed: the `.js` specifier finds the `.ts` source.
  EXPECT_EQ(resolve("src/app.ts", "./util.js"), ImportTarget{ImportInternal{1}});
  // The file `util.ts` wins over the folder's `util/index.ts`, which has id 2.
  EXPECT_EQ(resolve("src/app.ts", "./util"), ImportTarget{ImportInternal{1}});
  EXPECT_EQ(resolve("src/app.ts", "./components"), ImportTarget{ImportInternal{3}});
  // `..` from a file at the root leaves the repository.
  EXPECT_EQ(resolve("top.ts", "../x"), ImportTarget{ImportUnknown{}});
  EXPECT_EQ(resolve("src/app.ts", "~/lib/x"), ImportTarget{ImportInternal{4}});
  // A matched alias without a listed file does not fall back to an outside package.
  EXPECT_EQ(resolve("src/app.ts", "~/lib/none"), ImportTarget{ImportUnknown{}});
  for (std::string_view standard : {"node:fs", "fs", "vscode", "react"})
    EXPECT_EQ(resolve("src/app.ts", standard), ImportTarget{ImportStandard{}});
  // A subpath is cut to its package name.
  EXPECT_EQ(resolve("src/app.ts", "react-dom/client"), ImportTarget{ImportExternal{"react-dom"}});
  EXPECT_EQ(resolve("src/app.ts", "@scope/lib/sub"), ImportTarget{TargetWorkspace{"@scope/lib"}});
  for (std::string_view unknown : {"#internal", "@/components/x", "virtual:routes"})
    EXPECT_EQ(resolve("src/app.ts", unknown), ImportTarget{ImportUnknown{}});
}

}  // namespace
}  // namespace zelvane::analyze
