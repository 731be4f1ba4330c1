/*
 * Builds small source trees in a scratch folder and checks which files `ts_import_closure` returns
 * for them in each mode. Every test writes its files through `Repo`, starts from one file and
 * compares paths relative to the root. Most trees use a `repo` subfolder as the root, so that a
 * file beside it can play the import that leaves the root.
 */
#include "languages/ts/driver/import_closure.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/file_tree.h"
#include "support/run_binary.h"

namespace zelvane::harness {
namespace {

namespace fs = std::filesystem;

// Sorts after making the paths relative, so comparisons through this helper say nothing about the
// order the closure itself returned.
std::vector<std::string> relative(std::vector<fs::path> files, const fs::path& root) {
  std::vector<std::string> out;
  for (const fs::path& file : files)
    out.push_back(file.lexically_relative(root).generic_string());
  std::sort(out.begin(), out.end());
  return out;
}

struct Repo {
  testing::ScratchDir scratch;
  fs::path root() const { return scratch.path(); }
  void add(std::string_view path, std::string_view text = "") {
    testing::write_file(root() / fs::path(path), text);
  }
};

TEST(TsImportClosure, TakesTheFirstEndingUnderTheRootOutsideNodeModules) {
  Repo repo;
  repo.add("outside.ts");
  // `../../outside` exists but lies above the root, and `m.ts` lies under node_modules, so both
  // are expected to be dropped.
  repo.add("repo/src/a.ts",
           "import '../../outside';\n"
           "import './deps/node_modules/m';\n"
           "import './lib/node_modules';\n");
  repo.add("repo/src/deps/node_modules/m.ts");
  // The file as written lies in a node_modules path; the next ending names one that does not.
  repo.add("repo/src/lib/node_modules", "not a module");
  repo.add("repo/src/lib/node_modules.ts");
  const fs::path root = repo.root() / "repo";
  const std::vector<fs::path> start = {root / "src" / "a.ts"};
  EXPECT_EQ(relative(ts_import_closure(root, start, TsClosureMode::Recorded), root),
            (std::vector<std::string>{"src/a.ts", "src/lib/node_modules.ts"}));
}

// An ES module written in TypeScript imports its helper by the name it is compiled to.
TEST(TsImportClosure, RecordedModeTakesTheTypeScriptTwinOfAJsSpecifier) {
  Repo repo;
  // Neither `util.js` nor `web.mjs` exists, so every ending fails and the `.ts` twin is what gets
  // found.
  repo.add("repo/src/unit.ts", "import { u } from './util.js';\nimport { w } from './web.mjs';\n");
  repo.add("repo/src/util.ts");
  repo.add("repo/src/web.ts");
  const fs::path root = repo.root() / "repo";
  const std::vector<fs::path> start = {root / "src" / "unit.ts"};
  EXPECT_EQ(relative(ts_import_closure(root, start, TsClosureMode::Recorded), root),
            (std::vector<std::string>{"src/unit.ts", "src/util.ts", "src/web.ts"}));
}

TEST(TsImportClosure, ScannedModeFollowsRunTimeImportsAndTwins) {
  Repo repo;
  repo.add("outside.ts");
  repo.add("repo/src/unit.ts",
           "import { h } from './helpers';\n"
           "import { s } from '../shared/index';\n"
           "import { u } from './util.js';\n"
           "import { l } from './lib';\n"
           "import type { T } from './types';\n"
           "import React from 'react';\n"
           "import fp from 'lodash/fp';\n"
           "import { o } from '../../outside';\n"
           "import { m } from './node_modules/m';\n"
           "// import { c } from './commented';\n");
  // Imports the unit back, so the walk must end on a cycle and list the unit once.
  repo.add("repo/src/helpers.ts", "import { unit } from './unit';\n");
  repo.add("repo/shared/index.ts");
  repo.add("repo/src/util.ts");
  repo.add("repo/src/lib/index.tsx");
  repo.add("repo/src/types.ts");
  repo.add("repo/src/node_modules/m.ts");
  // Exists on disk, so its absence from the result shows that the commented-out import was not
  // followed.
  repo.add("repo/src/commented.ts");
  const fs::path root = repo.root() / "repo";
  const std::vector<fs::path> start = {root / "src" / "unit.ts"};
  const std::vector<fs::path> found = ts_import_closure(root, start, TsClosureMode::Scanned);
  // Checked on the raw result, because `relative` would sort it anyway.
  EXPECT_TRUE(std::is_sorted(found.begin(), found.end()));
  EXPECT_EQ(relative(found, root),
            (std::vector<std::string>{"shared/index.ts", "src/helpers.ts", "src/lib/index.tsx",
                                      "src/unit.ts", "src/util.ts"}));
}

TEST(TsImportClosure, UnreadableTargetsStayAndAddNothing) {
  Repo repo;
  repo.add("a.ts", "import './b';\nimport './c';\n");
  // Starts with two bytes that are not valid UTF-8, while `c.ts` holds a syntax error. Both must
  // stay in the result, and `d.ts`, imported by these two alone, is expected too, so at least one
  // of them is still followed.
  repo.add("b.ts", "\xff\xfe import './d';\n");
  repo.add("c.ts", "export const = = ;\nimport './d';\n");
  repo.add("d.ts");
  const std::vector<fs::path> start = {repo.root() / "a.ts"};
  EXPECT_EQ(relative(ts_import_closure(repo.root(), start, TsClosureMode::Scanned), repo.root()),
            (std::vector<std::string>{"a.ts", "b.ts", "c.ts", "d.ts"}));
}

}  // namespace
}  // namespace zelvane::harness
