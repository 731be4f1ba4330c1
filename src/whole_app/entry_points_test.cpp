// The entry points that manifests and folder conventions name, per language.
#include "whole_app/entry_points.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <utility>

#include "support/file_tree.h"
#include "support/run_binary.h"

namespace zelvane::whole_app {
namespace {

using testing::write_file;

// One entry point per line: "kind path [name] <- evidence".
std::string listed(const std::vector<model::EntryPoint>& entries) {
  std::string out;
  for (const model::EntryPoint& e : entries) {
    // A missing name leaves out the brackets, while an empty path shows as two spaces in a row, as
    // in "cli  [a]".
    out += fmt::format("{} {}{} <- {}\n", e.kind, e.path, e.name ? " [" + *e.name + "]" : "",
                       e.evidence);
  }
  return out;
}

// One project to lay out on disk and the listing it must give.
struct Case {
  const char* title;
  Language language;
  std::vector<std::pair<const char*, const char*>> files;  // path, content
  // Compared as a whole with the output of listed(), so order, count and evidence text all matter.
  const char* expected;
};

TEST(FindEntryPoints, ManifestsAndConventions) {
  // Some rows hold several edge cases at once. The composer array skips the number 7, whereas a
  // non-string value in a package.json `bin` object keeps its entry with an empty path, and
  // public/index.php hides the index.php beside it. In the C# row, a byte order mark, mixed-case
  // tags and spaces around "exe" must not prevent a match, a commented-out OutputType must not
  // count, and projects below bin, obj and node_modules are passed over. An entry's path there is
  // the project's folder, "." for the root.
  const std::vector<Case> cases = {
      {"package.json bin string before Go commands",
       Language::Go,
       {{"package.json", R"({"name": "tool", "bin": "././bin/cli.js"})"},
        {"cmd/zeta/main.go", "package main"},
        {"cmd/alpha/main.go", "package main"},
        {"cmd/README.md", "# commands"}},
       "cli bin/cli.js [tool] <- package.json `bin`\n"
       "cli cmd/alpha [alpha] <- a `cmd/` folder\n"
       "cli cmd/zeta [zeta] <- a `cmd/` folder\n"},
      {"scoped package name gives its last segment",
       Language::Ts,
       {{"package.json", R"({"name": "acme/tool", "bin": "./dist/index.js"})"}},
       "cli dist/index.js [tool] <- package.json `bin`\n"},
      {"no package name gives app",
       Language::Python,
       {{"package.json", R"({"bin": "./dist/index.js"})"}},
       "cli dist/index.js [app] <- package.json `bin`\n"},
      {"bin object in file order, a non-string value gives an empty path",
       Language::Ts,
       {{"package.json", R"({"bin": {"b": "./b.js", "a": 3}})"}},
       "cli b.js [b] <- package.json `bin`\n"
       "cli  [a] <- package.json `bin`\n"},
      {"a bin array adds nothing, and scripts are not read",
       Language::Ts,
       {{"package.json", R"({"bin": ["x.js"], "scripts": {"start": "node x.js"}})"}},
       ""},
      {"project scripts, then poetry scripts",
       Language::Python,
       {{"pyproject.toml",
         "[tool.poetry.scripts]\nother = \"pkg.other:run\"\n\n"
         "[project.scripts]\ntool = \"pkg.cli:main\"\nodd = 3\n"}},
       "cli pkg.cli:main [tool] <- pyproject.toml scripts\n"
       "cli  [odd] <- pyproject.toml scripts\n"
       "cli pkg.other:run [other] <- pyproject.toml scripts\n"},
      {"unparseable pyproject adds nothing",
       Language::Python,
       {{"pyproject.toml", "[project.scripts\ntool = 1\n"}},
       ""},
      {"gemspec array of quoted names",
       Language::Ruby,
       {{"tool.gemspec",
         "Gem::Specification.new do |s|\n  s.executables = [\"foo\", 'bar']\nend\n"}},
       "cli exe/foo [foo] <- gemspec `executables`\n"
       "cli exe/bar [bar] <- gemspec `executables`\n"},
      {"gemspec word list",
       Language::Ruby,
       {{"tool.gemspec", "spec.executables = %w[foo bar]\n"}},
       "cli exe/foo [foo] <- gemspec `executables`\n"
       "cli exe/bar [bar] <- gemspec `executables`\n"},
      {"gemspec executables from a method call",
       Language::Ruby,
       {{"tool.gemspec",
         "spec.executables = spec.files.grep(%r{^exe/}) { |f| File.basename(f) }\n"}},
       ""},
      {"composer bins and the first front controller",
       Language::Php,
       {{"composer.json", R"({"bin": ["./bin/console", 7, "tools/lint"]})"},
        {"public/index.php", "<?php"},
        {"index.php", "<?php"}},
       "cli bin/console [console] <- composer.json `bin`\n"
       "cli tools/lint [lint] <- composer.json `bin`\n"
       "server public/index.php <- `public/index.php`, a front controller: serve it with "
       "`php -S`\n"},
      {"composer bin as one string",
       Language::Php,
       {{"composer.json", R"({"bin": "run.php"})"}},
       "cli run.php [run.php] <- composer.json `bin`\n"},
      {"C# web SDK, executable and class library projects",
       Language::CSharp,
       {{"src/Api/Api.csproj", "<Project Sdk=\"Microsoft.NET.Sdk.Web\">\n</Project>\n"},
        {"Tool.csproj",
         "\xEF\xBB\xBF<Project Sdk=\"Microsoft.NET.Sdk\">\n  <PropertyGroup>\n"
         "    <outputtype> exe </OUTPUTTYPE>\n  </PropertyGroup>\n</Project>\n"},
        {"src/Lib/Lib.csproj",
         "<Project Sdk=\"Microsoft.NET.Sdk\">\n"
         "  <!-- <OutputType>Exe</OutputType> -->\n</Project>\n"},
        {"src/Api/bin/Debug/Copy.csproj", "<OutputType>Exe</OutputType>"},
        {"obj/Gen.csproj", "<OutputType>Exe</OutputType>"},
        {"node_modules/x/X.csproj", "<OutputType>Exe</OutputType>"}},
       "cli . [Tool] <- `Tool.csproj` builds an executable\n"
       "server src/Api [Api] <- `src/Api/Api.csproj` uses the web SDK\n"},
      {"manifests of other languages' conventions are not read",
       Language::Python,
       {{"cmd/tool/main.go", "package main"}, {"composer.json", R"({"bin": "x"})"}},
       ""},
  };
  for (const Case& c : cases) {
    // A fresh folder for each row keeps the files of one case out of the next.
    testing::ScratchDir scratch;
    for (const auto& [path, content] : c.files)
      write_file(scratch.path() / path, content);
    // EXPECT_EQ lets the later rows run after a mismatch, and the title tells which row failed.
    EXPECT_EQ(listed(find_entry_points(scratch.path(), c.language)), c.expected) << c.title;
  }
}

// Covers the reader that the manifest searches rely on: text that cannot be read comes back empty
// instead of raising an error.
TEST(FindEntryPoints, ReadsTextOrNothing) {
  testing::ScratchDir scratch;
  // The three leading bytes are the UTF-8 byte order mark, which the reader must drop so that
  // parsers see the text itself.
  write_file(scratch.path() / "bom.txt", "\xEF\xBB\xBFhello");
  // In UTF-8 the byte E9 opens a three-byte sequence, so a file ending right after it is not valid
  // UTF-8.
  write_file(scratch.path() / "latin1.txt", "caf\xE9");
  EXPECT_EQ(read_repo_text_or_empty(scratch.path(), "bom.txt"), "hello");
  EXPECT_EQ(read_repo_text_or_empty(scratch.path(), "latin1.txt"), "");
  EXPECT_EQ(read_repo_text_or_empty(scratch.path(), "missing.txt"), "");
  // The path names the scratch folder itself, so a directory is treated like a missing file.
  EXPECT_EQ(read_repo_text_or_empty(scratch.path(), "."), "");
}

}  // namespace
}  // namespace zelvane::whole_app
