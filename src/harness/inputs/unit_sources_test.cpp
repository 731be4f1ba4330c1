#include "harness/inputs/unit_sources.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "support/file_tree.h"
#include "support/run_binary.h"

namespace zelvane::harness {
namespace {

namespace fs = std::filesystem;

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
  std::vector<std::string> sources(Language language,
                                   std::initializer_list<std::string_view> start) {
    model::Manifest manifest;
    manifest.root = root();
    manifest.language = language;
    std::vector<fs::path> starting;
    for (std::string_view s : start)
      starting.push_back(root() / fs::path(s));
    return relative(unit_source_files(manifest, starting), root());
  }
};

TEST(UnitSourceFiles, PythonRelativeAndPlainImports) {
  Repo repo;
  repo.add("pkg/a.py",
           "from . import helpers\n"
           "def f():\n"
           "    import os\n"
           "# import commented\n");
  repo.add("pkg/helpers/__init__.py");
  repo.add("pkg/sub/b.py", "from ..util import x\nimport numpy as np\n");
  repo.add("pkg/util.py", "from .sub.b import y\n");
  repo.add("pkg/util/x.py");
  repo.add("commented.py");
  repo.add("os.py");
  repo.add("numpy/__init__.py");
  EXPECT_EQ(repo.sources(Language::Python, {"pkg/a.py"}),
            (std::vector<std::string>{"os.py", "pkg/a.py", "pkg/helpers/__init__.py"}));
  EXPECT_EQ(repo.sources(Language::Python, {"pkg/sub/b.py"}),
            (std::vector<std::string>{"numpy/__init__.py", "pkg/sub/b.py", "pkg/util.py",
                                      "pkg/util/x.py"}));
}

TEST(UnitSourceFiles, SkippedFoldersAndCycles) {
  Repo repo;
  repo.add("a.py", "import b\nfrom site_packages import z\nimport node_modules.m\n");
  repo.add("b.py", "import a\n");
  repo.add("node_modules/m.py");
  repo.add("node_modules/own.py", "import b\n");
  EXPECT_EQ(repo.sources(Language::Python, {"a.py"}), (std::vector<std::string>{"a.py", "b.py"}));
  EXPECT_EQ(repo.sources(Language::Python, {"node_modules/own.py"}),
            (std::vector<std::string>{"a.py", "b.py", "node_modules/own.py"}));
}

TEST(UnitSourceFiles, RubyRequireRelative) {
  Repo repo;
  repo.add("app/main.rb",
           "require_relative \"lib/util\"\nrequire_relative('data.json')\nrequire 'json'\n");
  repo.add("app/lib/util.rb");
  repo.add("app/data.json");
  EXPECT_EQ(repo.sources(Language::Ruby, {"app/main.rb"}),
            (std::vector<std::string>{"app/data.json", "app/lib/util.rb", "app/main.rb"}));
}

TEST(UnitSourceFiles, TypeScriptFollowsRelativeImports) {
  Repo repo;
  repo.add("src/a.ts",
           "import { b } from './b';\nimport x from 'lodash';\nexport * from './dir';\n");
  repo.add("src/b.ts", "import { a } from './a.ts';\n");
  repo.add("src/dir/index.ts");
  EXPECT_EQ(repo.sources(Language::Ts, {"src/a.ts"}),
            (std::vector<std::string>{"src/a.ts", "src/b.ts", "src/dir/index.ts"}));
}

TEST(TsImportClosure, TakesTheFirstEndingUnderTheRootOutsideNodeModules) {
  Repo repo;
  repo.add("outside.ts");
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
  repo.add("repo/src/helpers.ts", "import { unit } from './unit';\n");
  repo.add("repo/shared/index.ts");
  repo.add("repo/src/util.ts");
  repo.add("repo/src/lib/index.tsx");
  repo.add("repo/src/types.ts");
  repo.add("repo/src/node_modules/m.ts");
  repo.add("repo/src/commented.ts");
  const fs::path root = repo.root() / "repo";
  const std::vector<fs::path> start = {root / "src" / "unit.ts"};
  const std::vector<fs::path> found = ts_import_closure(root, start, TsClosureMode::Scanned);
  EXPECT_TRUE(std::is_sorted(found.begin(), found.end()));
  EXPECT_EQ(relative(found, root),
            (std::vector<std::string>{"shared/index.ts", "src/helpers.ts", "src/lib/index.tsx",
                                      "src/unit.ts", "src/util.ts"}));
}

TEST(TsImportClosure, UnreadableTargetsStayAndAddNothing) {
  Repo repo;
  repo.add("a.ts", "import './b';\nimport './c';\n");
  repo.add("b.ts", "\xff\xfe import './d';\n");
  repo.add("c.ts", "export const = = ;\nimport './d';\n");
  repo.add("d.ts");
  const std::vector<fs::path> start = {repo.root() / "a.ts"};
  EXPECT_EQ(relative(ts_import_closure(repo.root(), start, TsClosureMode::Scanned), repo.root()),
            (std::vector<std::string>{"a.ts", "b.ts", "c.ts", "d.ts"}));
}

TEST(UnitSourceFiles, OtherLanguagesKeepTheirStartingFiles) {
  Repo repo;
  repo.add("main.go", "import \"./x\"\n");
  EXPECT_EQ(repo.sources(Language::Go, {"main.go"}), (std::vector<std::string>{"main.go"}));
  EXPECT_TRUE(repo.sources(Language::C, {}).empty());
}

}  // namespace
}  // namespace zelvane::harness
