/*
 * These tests check import following against real files written to a scratch folder, since
 * resolution asks the file system and not a table. Two of them use a plain loop over the candidate
 * list as the reference and require the cached resolution to give the same answer, on the first
 * request and on the repeated one. The others pin literal outcomes: the resolved file, a quiet
 * skip or the exact text of a note. Calls within a test share one context and so its caches, which
 * is why files are written before the first lookup that depends on them.
 */
#include "languages/ts/front/import_following.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "support/file_tree.h"
#include "support/run_binary.h"

namespace zelvane::ts {
namespace {

using testing::ScratchDir;
using testing::write_file;

// The list has a fixed layout, which the indexes rely on: the path itself at 0, sixteen entries
// for the path as base (1 to 16), then sixteen for the path without its extension (17 to 32), so 1
// + 16 + 16 = 33.
TEST(TsImportFollowing, Candidates) {
  std::vector<std::string> util = js_module_file_candidates("src/util");
  ASSERT_EQ(util.size(), 33u);
  EXPECT_EQ(util[0], "src/util");
  EXPECT_EQ(util[1], "src/util.ts");
  EXPECT_EQ(util[2], "src/util/index.ts");
  EXPECT_EQ(util[16], "src/util/index.cjs");
  // With no extension to strip both bases are equal, so the second group starts by repeating entry
  // 1.
  EXPECT_EQ(util[17], "src/util.ts");
  std::vector<std::string> js = js_module_file_candidates("src/util.js");
  // The first group appends to the full name and only the second drops ".js", so a file really
  // called util.js.ts would win over util.ts.
  EXPECT_EQ(js[1], "src/util.js.ts");
  EXPECT_EQ(js[17], "src/util.ts");
  // Only the last extension is dropped: "a.d.ts" gives the base "a.d", and adding ".ts" leads back
  // to the same name.
  EXPECT_EQ(js_module_file_candidates("a.d.ts")[17], "a.d.ts");
  // From folder src the first ".." reaches the root and the second leaves it, so there is nothing
  // to try.
  EXPECT_TRUE(js_relative_import_candidates("src/b.ts", "../../a").empty());

  ScratchDir scratch;
  std::filesystem::path root = scratch.path();
  // All of these exist on disk, so a refusal below comes from the name, the folder or the language
  // and not from a missing file.
  for (std::string_view file : {"src/a.tsx", "src/types.d.ts", "node_modules/x/index.js",
                                "lib/a.py", "src/a.mts", "dist/b.ts"}) {
    write_file(root / file, "x");
  }
  EXPECT_FALSE(is_scannable_source_file(root, Language::Ts, "src/a.tsx"));
  EXPECT_FALSE(is_scannable_source_file(root, Language::Ts, "src/types.d.ts"));
  EXPECT_FALSE(is_scannable_source_file(root, Language::Ts, "node_modules/x/index.js"));
  // The same file is accepted further down for Python: the language decides which extensions
  // count.
  EXPECT_FALSE(is_scannable_source_file(root, Language::Ts, "lib/a.py"));
  EXPECT_FALSE(is_scannable_source_file(root, Language::Ts, "dist/b.ts"));
  EXPECT_TRUE(is_scannable_source_file(root, Language::Ts, "src/a.mts"));
  EXPECT_TRUE(is_scannable_source_file(root, Language::Python, "lib/a.py"));
}

// The plain resolution of a module path: every candidate listed, each tested on its own.
std::optional<std::string> plain_module_file(const std::filesystem::path& root, Language language,
                                             std::string_view path) {
  // Returning at the first hit makes the order of the list the priority between files that exist
  // side by side.
  for (const std::string& candidate : js_module_file_candidates(path))
    if (is_scannable_source_file(root, language, candidate)) return candidate;
  return std::nullopt;
}

// A tree where several candidates of one module exist, and where names, extensions and
// skipped folders each rule some out.
std::filesystem::path write_candidate_tree(const std::filesystem::path& root) {
  // Two build folders differ in their surroundings: pkg has a package.json beside its build folder
  // and lib has none. The src/dir.ts entry makes a folder whose name looks like a source file.
  for (std::string_view file : {"src/util.ts",
                                "src/util/index.ts",
                                "src/util.js",
                                "src/only/index.js",
                                "src/only/index.mjs",
                                "src/mod.js",
                                "src/mod.ts",
                                "src/comp.tsx",
                                "src/comp/index.cjs",
                                "src/types.d.ts",
                                "src/dir.ts/index.ts",
                                "src/a.mts",
                                "src/b.cjs",
                                "src/c.jsx",
                                "src/c.ts.cts",
                                ".ts",
                                "dist/x.ts",
                                "pkg/package.json",
                                "pkg/build/y.ts",
                                "lib/build/z.ts",
                                "node_modules/m/index.js",
                                "fixtures/f.ts",
                                "a/.git/h.ts",
                                "lib/a.py",
                                "build/a.py",
                                "lib/build/b.py"}) {
    write_file(root / file, "x");
  }
  // These paths exist, or seem to, without being plain files: a folder named like a script, a link
  // to a real file and a link whose target is never created.
  std::filesystem::create_directories(root / "src/folder.js");
  std::filesystem::create_symlink(root / "src/util.ts", root / "src/link.ts");
  std::filesystem::create_symlink(root / "src/nowhere.ts", root / "src/broken.ts");
  return root;
}

TEST(TsImportFollowing, CachedModuleFilesMatchThePlainCandidateList) {
  ScratchDir scratch;
  std::filesystem::path root = write_candidate_tree(scratch.path());
  // Several entries spell one module differently, such as "src/util", "src/./util", "src//util"
  // and "/src/util". They all go to one context, so an answer remembered for one spelling must not
  // change what another one gets.
  constexpr std::string_view kPaths[] = {"src/util",
                                         "src/util.ts",
                                         "src/util.js",
                                         "src/util.mjs",
                                         "src/only",
                                         "src/only/",
                                         "src/mod.js",
                                         "src/mod",
                                         "src/comp",
                                         "src/types",
                                         "src/types.d",
                                         "src/dir.ts",
                                         "src/dir",
                                         "src/a",
                                         "src/a.mts",
                                         "src/b",
                                         "src/c",
                                         "src/c.ts",
                                         "src/folder.js",
                                         "src/folder",
                                         "src/link",
                                         "src/broken",
                                         "src/missing",
                                         "src/./util",
                                         "src/../src/util",
                                         "src//util",
                                         "",
                                         ".",
                                         "src",
                                         "dist/x",
                                         "pkg/build/y",
                                         "lib/build/z",
                                         "node_modules/m",
                                         "fixtures/f",
                                         "a/.git/h",
                                         "lib/a.py",
                                         "build/a.py",
                                         "lib/build/b.py",
                                         "/src/util",
                                         ".ts"};
  // The candidates keep their JS/TS extensions under Python too, so there a path like "lib/a.py"
  // can match only as entry 0, the path as given.
  for (Language language : {Language::Ts, Language::Python}) {
    // Each language needs its own context: module_files is keyed by path alone, so answers
    // remembered for one language would be returned for the other.
    ImportContext context{.root = root, .language = language};
    // Twice over, so that the second round answers from what the first one remembered.
    for (int round = 0; round < 2; ++round) {
      for (std::string_view path : kPaths) {
        SCOPED_TRACE(fmt::format("{} in round {} for {}", path, round, language_name(language)));
        EXPECT_EQ(scannable_module_file(context, path), plain_module_file(root, language, path));
      }
    }
  }
  // Literal answers follow, because the comparison above would also pass if both sides made the
  // same mistake.
  ImportContext ts{.root = root};
  // Three files could serve this path; util.ts is entry 1 and comes before util/index.ts at entry
  // 2.
  EXPECT_EQ(scannable_module_file(ts, "src/util"), "src/util.ts");
  EXPECT_EQ(scannable_module_file(ts, "src/only"), "src/only/index.js");
  // There is no src/c.ts, so the first group goes on adding extensions to the full name and finds
  // c.ts.cts before the base "src/c" is tried.
  EXPECT_EQ(scannable_module_file(ts, "src/c.ts"), "src/c.ts.cts");
  // The folder name build is not enough to skip a file: this one is read, while the one beside a
  // package.json is not.
  EXPECT_EQ(scannable_module_file(ts, "lib/build/z"), "lib/build/z.ts");
  EXPECT_EQ(scannable_module_file(ts, "pkg/build/y"), std::nullopt);
}

TEST(TsImportFollowing, RelativeResolutionMatchesThePlainCandidateList) {
  ScratchDir scratch;
  std::filesystem::path root = write_candidate_tree(scratch.path());
  constexpr std::string_view kImporters[] = {"src/a.ts", "top.ts", "src/only/index.js",
                                             "pkg/build/q.ts"};
  // What a specifier means depends on the importer's depth: "../../x" leaves the root from
  // src/a.ts but becomes "x" from src/only/index.js, and "../" leaves it from top.ts.
  constexpr std::string_view kSpecifiers[] = {
      "./util",     "./util/",   "../src/util", "./",       "../",         "../../x",    "./only",
      ".//util",    "./comp",    "./types",     "./mod.js", "./c",         "../build/y", "./.ts",
      "./src/util", "../dist/x", "./link",      "./broken", "./folder.js", "./../util"};
  ImportContext context{.root = root};
  for (int round = 0; round < 2; ++round) {
    for (std::string_view importer : kImporters) {
      for (std::string_view specifier : kSpecifiers) {
        SCOPED_TRACE(fmt::format("{} from {} in round {}", specifier, importer, round));
        std::optional<std::string> want;
        // For a specifier that climbs above the root the list is empty, so `want` stays unset and
        // a skip is expected.
        for (const std::string& candidate : js_relative_import_candidates(importer, specifier)) {
          if (is_scannable_source_file(root, Language::Ts, candidate)) {
            want = candidate;
            break;
          }
        }
        // Quiet mode turns each kind of miss into the same skip, so one expected value covers them
        // all without comparing note texts.
        ImportResolution got = resolve_import(context, importer, specifier, true);
        EXPECT_EQ(got, want ? ImportResolution{Resolved{*want}} : ImportResolution{Skipped{}});
      }
    }
  }
  EXPECT_EQ(resolve_import(context, "src/a.ts", "", true), ImportResolution{Skipped{}});
}

TEST(TsImportFollowing, TypeScriptOutcomes) {
  ScratchDir scratch;
  std::filesystem::path root = scratch.path();
  write_file(root / "src/util.ts", "x");
  write_file(root / "src/comp.tsx", "x");
  write_file(root / "src/gen.d.ts", "x");
  write_file(root / "src/lib/x.ts", "x");
  ImportContext context{
      .root = root, .declared_packages = {"lodash"}, .dependencies_declared = true};
  // The context is captured by reference, so changing it later in the test affects these calls.
  // The importer src/a.ts is never written: only its folder matters here.
  auto resolve = [&](std::string_view specifier, bool quiet = false) {
    return resolve_import(context, "src/a.ts", specifier, quiet);
  };
  EXPECT_EQ(resolve("./util"), ImportResolution{Resolved{"src/util.ts"}});
  EXPECT_EQ(resolve("./comp"),
            ImportResolution{NotFollowed{
                "import \"./comp\" is not followed: it loads src/comp.tsx, which the scan does not "
                "read"}});
  // A declaration file behind the specifier is passed over without a note, unlike the .tsx file
  // above.
  EXPECT_EQ(resolve("./gen"), ImportResolution{Skipped{}});
  EXPECT_EQ(resolve("./gone"),
            ImportResolution{NotFollowed{"import \"./gone\" is not followed: no file of the "
                                         "repository backs it (a generated file?)"}});
  // None of these is in declared_packages, yet they give no note although dependencies are
  // declared.
  for (std::string_view runtime : {"node:fs", "fs", "vscode", "react"})
    EXPECT_EQ(resolve(runtime), ImportResolution{Skipped{}});
  // The pattern is an ordinary string, not a compile-time constant, so each use has to wrap it in
  // fmt::runtime.
  std::string neither =
      "import \"{}\" is not followed: it is neither a relative path, a resolved alias nor a "
      "declared package";
  // The file src/lib/x.ts exists, but no tsconfig maps "~" yet, so the specifier leads nowhere.
  EXPECT_EQ(resolve("~/lib/x"),
            ImportResolution{NotFollowed{fmt::format(fmt::runtime(neither), "~/lib/x")}});
  // Declaring "lodash" also covers its subpaths.
  EXPECT_EQ(resolve("lodash/fp"), ImportResolution{Skipped{}});
  EXPECT_EQ(resolve("chalk"),
            ImportResolution{NotFollowed{fmt::format(fmt::runtime(neither), "chalk")}});
  EXPECT_EQ(resolve("./comp", true), ImportResolution{Skipped{}});
  // A folder import that lands on the root means the root's index file, never a path from the
  // top of the file system.
  EXPECT_EQ(js_module_file_candidates("")[2], "index.ts");
  // This must be written before the root is first resolved, because module_files remembers misses
  // as well as hits.
  write_file(root / "index.js", "x");
  EXPECT_EQ(resolve("../"), ImportResolution{Resolved{"index.js"}});
  EXPECT_EQ(resolve_import(context, "main.ts", "./", false),
            ImportResolution{Resolved{"index.js"}});
  // Without declared dependencies an unknown package cannot be told from a forgotten one, so the
  // same import now passes quietly.
  context.dependencies_declared = false;
  EXPECT_EQ(resolve("chalk"), ImportResolution{Skipped{}});

  write_file(root / "tsconfig.json", R"({"compilerOptions": {"paths": {"~/*": ["src/*"]}}})");
  // A new context is needed: tsconfig_cache keeps a folder's aliases from their first use, so the
  // old one could still answer as if there were no tsconfig.
  ImportContext aliased{.root = root};
  // The star takes "lib/x", the target becomes "src/lib/x", and the candidate list adds ".ts".
  EXPECT_EQ(resolve_import(aliased, "src/a.ts", "~/lib/x", false),
            ImportResolution{Resolved{"src/lib/x.ts"}});
  EXPECT_TRUE(import_reaches_repository(aliased, "src/a.ts", "~/lib/x", {}));
  EXPECT_FALSE(import_reaches_repository(aliased, "src/a.ts", "./none", {}));
}

TEST(TsImportFollowing, PythonOutcomes) {
  ScratchDir scratch;
  std::filesystem::path root = scratch.path();
  write_file(root / "pkg/api.py", "x");
  write_file(root / "pkg/models.py", "x");
  // This folder holds no Python file, which separates ".gen" (a folder is there, so a quiet skip)
  // from ".gone" (nothing is there, so a note).
  write_file(root / "pkg/gen/data.txt", "x");
  write_file(root / "src/mypkg/sub/data.txt", "x");
  ImportContext context{.root = root, .python_roots = {"", "src"}, .language = Language::Python};
  EXPECT_EQ(resolve_import(context, "pkg/api.py", ".models", false),
            ImportResolution{Resolved{"pkg/models.py"}});
  EXPECT_EQ(resolve_import(context, "pkg/api.py", "requests", false), ImportResolution{Skipped{}});
  EXPECT_EQ(resolve_import(context, "pkg/api.py", ".gen", false), ImportResolution{Skipped{}});
  EXPECT_EQ(resolve_import(context, "pkg/api.py", ".gone", false),
            ImportResolution{NotFollowed{"import \".gone\" is not followed: no file of the "
                                         "repository backs it (a compiled or generated module?)"}});
  // No module file backs this name. The folder src/mypkg/sub, found through the "src" root, is
  // enough to count as reaching the repository.
  EXPECT_TRUE(import_reaches_repository(context, "app.py", "mypkg.sub", {}));
  // One dot means the importer's folder a/b and the second goes up to a. The name resolves there,
  // so no source roots are needed.
  EXPECT_EQ(python_module_file_candidates("a/b/c.py", "..x.y", {}),
            (std::vector<std::string>{"a/x/y.py", "a/x/y/__init__.py"}));
}

}  // namespace
}  // namespace zelvane::ts
