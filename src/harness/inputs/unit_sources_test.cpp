/*
 * Checks which files a unit's sources widen to, for Python, Ruby, TypeScript and languages that
 * follow no imports. Each test writes a small tree into a scratch folder, runs the closure from
 * chosen starting files and compares root-relative paths with an exact list. Because the
 * comparison is exact, decoy files that must not be followed are as telling as those that must.
 */
#include "harness/inputs/unit_sources.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "support/file_tree.h"
#include "support/run_binary.h"

namespace zelvane::harness {
namespace {

namespace fs = std::filesystem;

// Sorts because the closure promises no fixed order, and keeps duplicates so that a file returned
// twice would fail the comparison. Generic strings give forward slashes on every platform.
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
  // The default empty text makes a file that exists as an import target but imports nothing
  // itself.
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
  // Exists only so that following the commented-out import in pkg/a.py would show up as an extra
  // entry.
  repo.add("commented.py");
  // A local file is taken even when it shares its name with a standard module, and even though the
  // import is indented inside a function.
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
  // The underscore in site_packages differs from the skipped name, but no such file exists here,
  // so that line adds nothing. node_modules/m.py does exist and is dropped by the folder check.
  repo.add("a.py", "import b\nfrom site_packages import z\nimport node_modules.m\n");
  repo.add("b.py", "import a\n");
  repo.add("node_modules/m.py");
  repo.add("node_modules/own.py", "import b\n");
  EXPECT_EQ(repo.sources(Language::Python, {"a.py"}), (std::vector<std::string>{"a.py", "b.py"}));
  // A starting file in a skipped folder is kept and followed: own.py leads to b.py, which leads to
  // a.py, whose import of node_modules.m is again dropped.
  EXPECT_EQ(repo.sources(Language::Python, {"node_modules/own.py"}),
            (std::vector<std::string>{"a.py", "b.py", "node_modules/own.py"}));
}

TEST(UnitSourceFiles, RubyRequireRelative) {
  Repo repo;
  repo.add("app/main.rb",
           "require_relative \"lib/util\"\nrequire_relative('data.json')\nrequire 'json'\n");
  repo.add("app/lib/util.rb");
  repo.add("app/data.json");
  // "lib/util" gains its .rb ending, 'data.json' is matched as written, and the plain require of
  // json is not followed.
  EXPECT_EQ(repo.sources(Language::Ruby, {"app/main.rb"}),
            (std::vector<std::string>{"app/data.json", "app/lib/util.rb", "app/main.rb"}));
}

TEST(UnitSourceFiles, TypeScriptFollowsRelativeImports) {
  Repo repo;
  repo.add("src/a.ts",
           "import { b } from './b';\nimport x from 'lodash';\nexport * from './dir';\n");
  repo.add("src/b.ts", "import { a } from './a.ts';\n");
  repo.add("src/dir/index.ts");
  // './b' resolves to b.ts and './dir' to its index.ts, while the bare name lodash adds nothing.
  // The import back to './a.ts' does not list a.ts twice.
  EXPECT_EQ(repo.sources(Language::Ts, {"src/a.ts"}),
            (std::vector<std::string>{"src/a.ts", "src/b.ts", "src/dir/index.ts"}));
}

TEST(UnitSourceFiles, OtherLanguagesKeepTheirStartingFiles) {
  Repo repo;
  repo.add("main.go", "import \"./x\"\n");
  EXPECT_EQ(repo.sources(Language::Go, {"main.go"}), (std::vector<std::string>{"main.go"}));
  // No starting files gives an empty result.
  EXPECT_TRUE(repo.sources(Language::C, {}).empty());
}

}  // namespace
}  // namespace zelvane::harness
