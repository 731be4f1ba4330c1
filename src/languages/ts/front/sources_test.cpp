// The TS/JS project listing, package manifests, tsconfig path aliases and the unit walk, on small
// trees written to a scratch folder.
#include "languages/ts/front/sources.h"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include <set>

#include "base/error.h"
#include "front_end/common/unit_walk.h"
#include "languages/ts/front/deps.h"
#include "languages/ts/front/json5.h"
#include "languages/ts/front/tsconfig.h"
#include "support/file_tree.h"
#include "support/run_binary.h"

namespace zelvane::ts {
namespace {

using testing::ScratchDir;
using testing::write_file;

// Renders a listing as text, one package or file to a line, so that one comparison covers order,
// ownership and kind. A file's path is followed by its package index and its kind as a number: the
// expectations show 0 for source, 1 for test and 2 for UI files.
std::string listing(const model::ProjectSources& sources) {
  std::string out;
  for (const model::SourcePackage& p : sources.packages) {
    out +=
        fmt::format("package {} dir='{}' src='{}' deps=[{}] dev=[{}]\n", p.name, p.dir, p.src_dir,
                    fmt::join(p.dependencies, ","), fmt::join(p.dev_dependencies, ","));
  }
  for (const model::SourceFile& f : sources.files)
    out += fmt::format("{} {} {}\n", f.path, f.package, static_cast<int>(f.kind));
  return out;
}

TEST(TsSources, ListsPackagesAndClassifiesFiles) {
  ScratchDir scratch;
  std::filesystem::path root = scratch.path() / "repo";
  // Some files are dropped by their names, such as `types.d.ts` and `App.TSX`, whose extension
  // differs in case. Others have names that `file_kind` accepts and are dropped by the walk, such
  // as `crate/lib.ts`, `dist/out.js` and `node_modules/x/i.js`. `src/dist/util.ts` stays, so a
  // folder called `dist` is not passed over everywhere.
  for (std::string_view file : {"src/index.test.tsx",
                                "src/__tests__/a.ts",
                                "e2e/login.ts",
                                "src/App.tsx",
                                "src/Page.vue",
                                "src/Card.svelte",
                                "src/index.astro",
                                "lib/a.mjs",
                                "vite.config.ts",
                                "jest.config.cjs",
                                "types.d.ts",
                                "lib/index.d.mts",
                                ".eslintrc.js",
                                "Makefile",
                                "data.json",
                                "App.TSX",
                                "src/testing/a.ts",
                                "src/test-utils.ts",
                                "dist/out.js",
                                "src/dist/util.ts",
                                "node_modules/x/package.json",
                                "node_modules/x/i.js",
                                "a/__snapshots__/s.js",
                                "crate/zelvane.json",
                                "crate/lib.ts",
                                "packages/a/y.ts",
                                "packages/a/lib/x.ts",
                                "packages/a/dist/z.js",
                                "tools/z.ts"}) {
    write_file(root / file, "x");
  }
  // Plain, peer and optional dependencies are expected in one list in that order, with the
  // repeated `a` kept, while development dependencies have a list of their own.
  write_file(root / "package.json", R"({"name": "app", "dependencies": {"a": "1"},
    "peerDependencies": {"b": "1", "a": "2"}, "optionalDependencies": {"c": "1"},
    "devDependencies": {"d": "1"}})");
  // A leading byte order mark and a dependency list of the wrong type do not spoil the manifest:
  // the package is listed without dependencies and named by its folder.
  write_file(root / "packages/a/package.json", "\xEF\xBB\xBF{\"dependencies\": [\"x\"]}");
  // A name that is not a string counts as no name, so the folder path stands in for it.
  write_file(root / "packages/a/lib/package.json", R"({"name": 7})");
  // A comment makes this manifest unparsable. No package is listed for the folder, and
  // `packages/bad/b.ts` goes to the root package, index 0.
  write_file(root / "packages/bad/package.json", "{ // comment\n}");
  write_file(root / "packages/bad/b.ts", "x");
  // Paths are ordered by bytes, so capitals come before the underscore and that before small
  // letters: `src/App.tsx`, `src/__tests__/a.ts`, `src/dist/util.ts`.
  std::string expected =
      "package app dir='' src='src' deps=[a,b,a,c] dev=[d]\n"
      "package packages/a dir='packages/a' src='packages/a' deps=[] dev=[]\n"
      "package packages/a/lib dir='packages/a/lib' src='packages/a/lib' deps=[] dev=[]\n"
      "e2e/login.ts 0 1\n"
      "lib/a.mjs 0 0\n"
      "packages/a/lib/x.ts 2 0\n"
      "packages/a/y.ts 1 0\n"
      "packages/bad/b.ts 0 0\n"
      "src/App.tsx 0 2\n"
      "src/Card.svelte 0 2\n"
      "src/Page.vue 0 2\n"
      "src/__tests__/a.ts 0 1\n"
      "src/dist/util.ts 0 0\n"
      "src/index.astro 0 2\n"
      "src/index.test.tsx 0 1\n"
      "src/test-utils.ts 0 0\n"
      "src/testing/a.ts 0 0\n"
      "tools/z.ts 0 0\n";
  EXPECT_EQ(listing(list_ts_sources(root)), expected);
}

TEST(TsSources, RootPackageWithoutManifestAndFailures) {
  ScratchDir scratch;
  std::filesystem::path root = scratch.path() / "plain";
  write_file(root / "a.ts", "x");
  // A root manifest that does not parse counts as none, so the root package takes the folder's
  // name, `plain`. Its source folder is empty because there is no `src`.
  write_file(root / "package.json", "not json");
  EXPECT_EQ(listing(list_ts_sources(root)),
            "package plain dir='' src='' deps=[] dev=[]\na.ts 0 0\n");
  EXPECT_THROW(list_ts_sources(scratch.path() / "missing"), Error);
  try {
    // Read directly, the manifest that the listing passed over raises its error, with the path as
    // given in the message.
    read_package_deps(root, "package.json");
    // Reached only when nothing was thrown, which would otherwise let the test pass.
    ADD_FAILURE();
  } catch (const Error& e) {
    EXPECT_TRUE(e.render().starts_with("parsing package.json: ")) << e.render();
  }
  try {
    read_package_deps(root, "none/package.json");
    ADD_FAILURE();
  } catch (const Error& e) {
    EXPECT_EQ(e.render(), "reading none/package.json: No such file or directory (os error 2)");
  }
  // An empty object is a valid manifest, and the missing name is replaced by the folder path.
  write_file(root / "packages/ui/package.json", "{}");
  EXPECT_EQ(read_package_deps(root, "packages/ui/package.json").name, "packages/ui");
}

TEST(TsSources, TheDeepestPackageFolderHoldingAPathOwnsIt) {
  // Only the folder is filled in, since the owner index reads no other field.
  const auto packages = [](std::vector<std::string> dirs) {
    std::vector<model::SourcePackage> made;
    for (std::string& dir : dirs)
      made.push_back(model::SourcePackage{.dir = std::move(dir)});
    return made;
  };
  struct Case {
    std::vector<std::string> dirs;
    std::string path;
    // The index refers to `dirs` in the order written here. `PackageOwners` does not sort, which
    // is why the cases with `x` before `a` work.
    std::size_t want;
  };
  const Case cases[] = {
      {{"", "pkg", "pkg/lib", "pkg2"}, "pkg/x.ts", 1},
      {{"", "pkg", "pkg/lib", "pkg2"}, "pkg/lib/deep/y.ts", 2},
      {{"", "pkg", "pkg/lib", "pkg2"}, "pkg2/z.ts", 3},
      // A folder whose name only starts like a package's is not in it.
      {{"", "pkg", "pkg/lib", "pkg2"}, "pkgx/a.ts", 0},
      {{"", "pkg", "pkg/lib", "pkg2"}, "pkg/libx/b.ts", 1},
      {{"", "pkg", "pkg/lib", "pkg2"}, "top.ts", 0},
      // A package's own folder path names no file in it.
      {{"", "pkg"}, "pkg", 0},
      // Without a root package, a path no folder holds goes to the first.
      {{"x", "a"}, "a/c.ts", 1},
      {{"x", "a"}, "b/c.ts", 0},
      // Of two packages of one folder, the first.
      {{"", "a", "a"}, "a/b.ts", 1},
  };
  for (const Case& c : cases) {
    // The list needs a name of its own: the index holds views into it, so it has to live until
    // `owner` has returned.
    const std::vector<model::SourcePackage> listed = packages(c.dirs);
    EXPECT_EQ(PackageOwners(listed).owner(c.path), c.want) << c.path;
  }
}

TEST(TsConfig, Json5AndAliases) {
  // One text gathers what plain JSON forbids: comments, bare keys, single quotes, a hexadecimal
  // number, a plus sign and trailing commas. The double quote inside the single-quoted string must
  // survive, and the trailing comma must not add a fourth element.
  json::Value value =
      tsconfig_json5_read("// c\n{ a: 'x\"y', /* b */ \"b\": [1, 0x10, +2,], c: { d: true, }, }");
  EXPECT_EQ(value.find("a")->as_string(), "x\"y");
  EXPECT_EQ(value.find("b")->as_array().size(), 3u);
  EXPECT_THROW(tsconfig_json5_read("{ a: }"), Error);

  // The aliases stand from the loosest to the strictest, so taking the first match would give the
  // wrong answer. `lib/util` fits all three, and only the target of the exact one is expected.
  std::vector<TsPathAlias> aliases = {
      {"*", {"types/*"}}, {"lib/*", {"src/lib/*"}}, {"lib/util", {"src/util/index.ts"}}};
  EXPECT_EQ(match_tsconfig_alias(aliases, "lib/util"),
            std::vector<std::string>{"src/util/index.ts"});
  EXPECT_EQ(match_tsconfig_alias(aliases, "lib/a"), std::vector<std::string>{"src/lib/a"});
  EXPECT_EQ(match_tsconfig_alias(aliases, "zod"), std::vector<std::string>{"types/zod"});
  // A path may climb out of the config's folder but not out of the root: from `a`, one `..`
  // reaches the root and the second has nowhere to go.
  EXPECT_EQ(resolve_in_config_dir("a/b", "../c"), "a/c");
  EXPECT_EQ(resolve_in_config_dir("a", "../../c"), std::nullopt);
  // The dot and the empty segment vanish and `..` cancels `a`, leaving `src/b`.
  EXPECT_EQ(normalize_relative_path("src/./a//../b"), "src/b");
  EXPECT_EQ(normalize_relative_path("../x"), std::nullopt);
}

TEST(TsConfig, ExtendsChainsAndNearestConfig) {
  ScratchDir scratch;
  std::filesystem::path root = scratch.path();
  write_file(root / "tsconfig.json",
             R"({ "extends": "./configs/base", "compilerOptions": { "baseUrl": "." } })");
  // Two hazards are packed into this file: a parent that does not exist in the tree, and one that
  // extends this file again. Neither may hide the paths declared here or keep the reading from
  // ending. The alias `bad`, whose value is not a list, is kept with no targets.
  write_file(root / "configs/base.json",
             R"({ "extends": ["@scope/shared", "./loop.json"],
                  "compilerOptions": { "paths": { "~/*": ["src/*"], "bad": 3 } } })");
  write_file(root / "configs/loop.json", R"({ "extends": "./base.json" })");
  write_file(root / "pkg/tsconfig.json", R"({ "compilerOptions": {} })");
  // `src/deep/` is never created, so the search has to climb from a folder that does not exist to
  // the config at the root.
  std::vector<TsPathAlias> aliases = tsconfig_paths_for(root, "src/deep/");
  ASSERT_EQ(aliases.size(), 2u);
  EXPECT_EQ(aliases[0], (TsPathAlias{"~/*", {"src/*"}}));
  EXPECT_EQ(aliases[1], (TsPathAlias{"bad", {}}));
  EXPECT_EQ(match_tsconfig_alias(aliases, "~/lib/x"), std::vector<std::string>{"src/lib/x"});
  // The nearest config decides even when it declares no paths: `pkg` gets none, although the root
  // config above it has two.
  EXPECT_TRUE(tsconfig_paths_for(root, "pkg").empty());

  // Each file extends the next, and only the last, `c9.json`, declares paths. The empty result
  // expected below shows that so long a chain is not followed to its end.
  for (int i = 0; i < 10; ++i) {
    std::string body = i == 9 ? R"({ "compilerOptions": { "paths": { "deep": ["d"] } } })"
                              : fmt::format(R"({{ "extends": "./c{}.json" }})", i + 1);
    write_file(root / fmt::format("chain/c{}.json", i), body);
  }
  write_file(root / "chain/tsconfig.json", R"({ "extends": "./c0.json" })");
  EXPECT_TRUE(tsconfig_paths_for(root, "chain").empty());
}

TEST(TsUnitWalk, FollowsLocalImportsOnce) {
  ScratchDir scratch;
  std::filesystem::path root = scratch.path() / "ws";
  write_file(root / "package.json", R"({"name": "ws"})");
  // The imports cover a `.js` name that stands for `b.ts`, a path inside a workspace package, a
  // package absent from the tree, a path outside the root, and a `.tsx` file.
  write_file(root / "a.ts",
             "import './b.js'; import 'core-lib/util/strings'; import 'react';\n"
             "import '../../x'; import './comp'; type A = 1;");
  write_file(root / "b.ts", "import { a } from './a'; import './dir'; interface B { x: number }");
  write_file(root / "dir/index.ts", "import '../c'; type D = string");
  write_file(root / "c.ts", "import './d'; type C = 1");
  write_file(root / "d.ts", "import './e'; type Deep = 1");
  write_file(root / "e.ts", "type TooDeep = 1");
  write_file(root / "comp.tsx", "type Comp = 1");
  write_file(root / "packages/core/package.json", R"({"name": "core-lib"})");
  write_file(root / "packages/core/src/util/strings.ts", "type S = string");
  std::vector<std::string> names;
  for (const model::TypeDecl& d : collect_unit_types(root, "a.ts", std::nullopt))
    names.push_back(d.name);
  // The order is depth first: all that `b.ts` leads to comes before `S`, from the second import.
  // `b.ts` imports `a.ts` back, yet `A` appears once. `d.ts` is four imports from the start and
  // still counts, while `e.ts`, at five, does not. `Comp` is not expected either.
  EXPECT_EQ(fmt::format("{}", fmt::join(names, " ")), "A B D C Deep S");
  TsModuleCache cache;
  std::unordered_set<std::string> visited;
  std::vector<model::TypeDecl> out;
  collect_ts_unit(root, "b.ts", std::nullopt, 0, cache, visited, out);
  std::size_t read = cache.modules.size();
  // The visited set belongs to one walk and is cleared, whereas the cache is kept. The second walk
  // meets only modules that the first has read, so the cache must not grow.
  visited.clear();
  collect_ts_unit(root, "dir/index.ts", std::nullopt, 0, cache, visited, out);
  EXPECT_EQ(cache.modules.size(), read);
  // A start that cannot be read gives an empty list and no error.
  EXPECT_TRUE(collect_unit_types(root, "missing.ts", std::nullopt).empty());

  // The walk from a fresh start sees what `collect_ts_unit` sees, and without a list to fill it
  // still reads the same modules into the cache.
  for (const std::string start : {"a.ts", "b.ts", "dir/index.ts", "missing.ts"}) {
    SCOPED_TRACE(start);
    TsModuleCache plain;
    std::unordered_set<std::string> seen;
    std::vector<model::TypeDecl> expected;
    // This result is the yardstick for the other ways of walking in this round.
    collect_ts_unit(root, start, std::nullopt, 0, plain, seen, expected);
    TsModuleCache walked;
    std::vector<model::TypeDecl> found;
    walk_ts_unit(root, start, walked, &found);
    ASSERT_EQ(found.size(), expected.size());
    for (std::size_t i = 0; i < found.size(); ++i)
      EXPECT_EQ(found[i].name, expected[i].name);
    TsModuleCache unlisted;
    walk_ts_unit(root, start, unlisted, nullptr);
    // Sorted sets make the comparison independent of the order in which the tables are iterated.
    std::set<std::string> plain_paths;
    for (const auto& [path, module] : plain.modules)
      plain_paths.insert(path);
    std::set<std::string> unlisted_paths;
    for (const auto& [path, module] : unlisted.modules)
      unlisted_paths.insert(path);
    EXPECT_EQ(unlisted_paths, plain_paths);

    // Through the modules that walk read, taken as read whole, the walk reads nothing and meets
    // the same modules in the same order; one of them missing (the start that cannot be read
    // among them), it reports that it cannot.
    std::vector<std::shared_ptr<const TsModule>> through_cache;
    // The cache already filled by the walk above is used again, so this run supplies the modules
    // in the order met.
    walk_ts_unit_modules(root, start, walked, &through_cache);
    std::vector<std::shared_ptr<const TsModule>> through_whole;
    // For `missing.ts` no module is met, and the walk over whole modules has to return false. For
    // the other starts both sides are true.
    ASSERT_EQ(walk_whole_ts_unit(walked.modules, start, &through_whole), !through_cache.empty());
    // Shared pointers compare by address, so this asks for the very same module objects and not
    // for equal copies.
    EXPECT_EQ(through_whole, through_cache);
    std::vector<model::TypeDecl> appended;
    append_unit_declarations(through_whole, appended);
    ASSERT_EQ(appended.size(), expected.size());
    for (std::size_t i = 0; i < appended.size(); ++i)
      EXPECT_EQ(appended[i].name, expected[i].name);
    // With a single module the last one met would be the start itself, so the case of a gap
    // further along needs at least two.
    if (through_cache.size() > 1) {
      // The entry is erased from a copy, which leaves the table of `walked` whole.
      ModuleTable lacking = walked.modules;
      for (auto it = lacking.begin(); it != lacking.end(); ++it) {
        if (it->second == through_cache.back()) {
          lacking.erase(it);
          // Erasing invalidates the iterator, so the loop must not advance it.
          break;
        }
      }
      std::vector<std::shared_ptr<const TsModule>> partial;
      EXPECT_FALSE(walk_whole_ts_unit(lacking, start, &partial));
      // A failed walk must not leave behind the modules it met before the gap.
      EXPECT_TRUE(partial.empty());
    }
  }
}

}  // namespace
}  // namespace zelvane::ts
