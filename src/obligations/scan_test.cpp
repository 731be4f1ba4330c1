/*
 * Builds small repositories in scratch folders, runs the scan or one of its helpers over them, and
 * compares the ids, sites and reasons that come back with exact strings. The scan tests flatten a
 * ledger through `ids` and `unresolved_lines`; where a whole vector is compared, order and absence
 * of extras are checked too. Two of them pass `line_facts` as the reader, so that facts come from
 * plain comment lines, while the others use the default reader. The later tests call the gap,
 * source-folder and module-file helpers directly, with a listing filled in by hand where one is
 * needed.
 */
#include "obligations/scan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "base/error.h"
#include "base/scratch.h"
#include "base/text.h"
#include "obligations/gaps.h"
#include "obligations/module_files.h"
#include "obligations/sources.h"
#include "support/file_tree.h"

namespace zelvane::obligations {
namespace {

namespace fs = std::filesystem;

// Keeps the order of the ledger, so comparing the result with a full vector also fails on a wrong
// order or an extra obligation.
std::vector<std::string> ids(const Ledger& ledger) {
  std::vector<std::string> out;
  for (const Obligation& o : ledger.obligations)
    out.push_back(o.id);
  return out;
}

// Joins family, site and reason with single spaces. Tests look for these lines as whole strings or
// by substring, so a change in the wording of a reason shows up here.
std::vector<std::string> unresolved_lines(const Ledger& ledger) {
  std::vector<std::string> out;
  for (const Unresolved& u : ledger.unresolved)
    out.push_back(fmt::format("{} {} {}", family_spelling(u.family), u.site, u.reason));
  return out;
}

// A facts reader that takes each comment line "# kind name [command]" of a file as one fact, and
// a line "# note text" as a place it cannot enumerate.
FactsReading line_facts(std::string_view, std::string_view text) {
  FactsReading reading;
  std::uint32_t line = 0;
  for (std::string_view row : split_on(text, '\n')) {
    // Counted before any row is skipped, so it stays the 1-based line of the file: the note on the
    // seventh row of a.py is reported at a.py:7.
    ++line;
    if (!row.starts_with("# ")) continue;
    std::vector<std::string> words;
    for (std::string_view w : split_on(row.substr(2), ' '))
      words.emplace_back(w);
    // A name is needed from here on, since `words[1]` is read for notes and facts alike.
    if (words.size() < 2) continue;
    if (words[0] == "note") {
      // Filed under Route whatever the note says, which is why the route family turns out partial
      // in the first test.
      reading.notes.push_back({words[1], line, Family::Route});
      continue;
    }
    // A word outside the four kinds gives kind 0, and the fact is still added.
    std::uint8_t kind = words[0] == "command" ? kFactCommand
                        : words[0] == "flag"  ? kFactFlag
                        : words[0] == "env"   ? kFactEnv
                        : words[0] == "route" ? kFactRoute
                                              : 0;
    Fact fact{words[1], {}, {}, line, kind};
    // The third word is optional: `# flag --x cmd` gives the name `--x` with command `cmd`, which
    // the ledger shows as `flag:b.py#cmd/--x`; without it the id holds just the flag.
    if (words.size() > 2) fact.command = words[2];
    reading.facts.push_back(fact);
  }
  // Reported for each file read, even one without commands. The first test reads two files and
  // still expects a single "lines" among the detectors.
  reading.detectors.insert({Family::Command, "lines"});
  return reading;
}

// Covers two kinds of collision. `env HOME` stands in both files and becomes one obligation, since
// its id carries no path; the flag repeated within a.py stays two obligations, the second with the
// suffix `~2`.
TEST(ObligationsScan, NamesMergesAndOrdersFacts) {
  ScratchDir scratch("obligations-scan");
  fs::path repo = scratch.path();
  // b.py is written before a.py, so the path order expected below differs from the order of
  // creation.
  testing::write_file(repo / "b.py", "# env HOME\n# flag --x cmd\n");
  testing::write_file(repo / "a.py",
                      "import b\n"
                      "# env HOME\n"
                      "# flag --v\n"
                      "# flag --v\n"
                      "# command run\n"
                      "# route /x\n"
                      "# note hidden\n");
  Ledger ledger = scan_obligations(repo, Language::Python, FactsReader(line_facts));
  // Families come first in the order, then paths. Sorting the ids as plain strings would put
  // `env:HOME` before the flags instead of last.
  EXPECT_EQ(ids(ledger),
            (std::vector<std::string>{"command:a.py#run", "flag:a.py#--v", "flag:a.py#--v~2",
                                      "flag:b.py#cmd/--x", "route:a.py#/x", "env:HOME"}));
  EXPECT_EQ(ledger.obligations.back().site, "a.py:2");  // the first file in path order
  // Families are picked by position: 1 is command and 3 is route.
  EXPECT_EQ(ledger.families[1].detectors,
            (std::vector<std::string>{"tree-sitter-surface", "lines"}));
  EXPECT_EQ(ledger.families[1].completeness, Completeness::Enumerated);
  // One route was found and one note was left open, so the family is neither complete nor empty.
  // The reason counts the notes and names the first site.
  EXPECT_EQ(ledger.families[3].completeness, Completeness::Partial);
  EXPECT_EQ(ledger.families[3].reason, "1 site could not be enumerated (first at a.py:7)");
  std::vector<std::string> lines = unresolved_lines(ledger);
  EXPECT_NE(std::ranges::find(lines, "route a.py:7 hidden"), lines.end());
}

// None of these files may make the scan throw: undecodable text, a link leading out of the
// repository, and sources in languages other than the one scanned.
TEST(ObligationsScan, UnreadFilesBecomeUnresolvedPlaces) {
  ScratchDir scratch("obligations-scan");
  fs::path repo = scratch.path() / "repo";
  testing::write_file(repo / "ok.py", "x = 1\n");
  // The byte 0xff never occurs in valid UTF-8. The quote after it also ends the hex escape, which
  // would otherwise take in any hex digits that follow.
  testing::write_file(repo / "bad.py", std::string("x = '\xff'\n"));
  // Lies beside the repository, which is why the root is a subfolder of the scratch folder here
  // and not the scratch folder itself.
  testing::write_file(scratch.path() / "outside.py", "# env SECRET\n");
  fs::create_symlink(scratch.path() / "outside.py", repo / "link.py");
  testing::write_file(repo / "web/app.ts", "export function f() {}\n");
  testing::write_file(repo / "tools/x.go", "package x\n");
  Ledger ledger = scan_obligations(repo, Language::Python, FactsReader(line_facts));
  std::vector<std::string> lines = unresolved_lines(ledger);
  auto has = [&](const std::string& line) { return std::ranges::find(lines, line) != lines.end(); };
  // One unreadable file leaves several families open, each with its own entry; two of them are
  // checked.
  EXPECT_TRUE(has("export bad.py:1 the file could not be read as text"));
  EXPECT_TRUE(has("error-path bad.py:1 the file could not be read as text"));
  EXPECT_TRUE(has("export tools/x.go:1 1 Go file(s) are not read by the Python scan (tools/x.go)"));
  EXPECT_TRUE(
      has("env web/app.ts:1 1 TypeScript/JavaScript file(s) are not read by the Python "
          "scan (web/app.ts)"));
  // The target of link.py does hold an env fact, so this would fail if the link were followed.
  EXPECT_TRUE(std::ranges::none_of(ledger.obligations,
                                   [](const Obligation& o) { return o.id == "env:SECRET"; }));
  // Ordered by family, then path and line; one place per family and site.
  EXPECT_TRUE(std::ranges::is_sorted(
      ledger.unresolved,
      [](const Unresolved& a, const Unresolved& b) { return a.family < b.family; }));
}

TEST(ObligationsScan, AFileReachedThroughALinkIsReadOnlyWhenItStaysInside) {
  // Imports reach files through folder links: one leaving the repository, one inside it, and a
  // file that is not text.
  ScratchDir scratch("obligations-scan");
  fs::path repo = scratch.path() / "repo";
  testing::write_file(scratch.path() / "outside/x.ts", "export const s = process.env.SECRET;\n");
  testing::write_file(repo / "real/y.ts", "export const y = process.env.INNER;\n");
  testing::write_file(repo / "bad.ts", std::string("export const b = '\xff';\n"));
  testing::write_file(repo / "package.json", R"({"name": "r", "version": "1.0.0"})");
  testing::write_file(repo / "main.ts",
                      "import { s } from './lib/x';\nimport { y } from './alias/y';\n"
                      "import { b } from './bad';\nexport const z = s + y + b;\n");
  fs::create_directory_symlink(scratch.path() / "outside", repo / "lib");
  // A relative link target is resolved from the folder that holds the link, so `alias` leads to
  // `real` inside the repository.
  fs::create_directory_symlink("real", repo / "alias");
  Ledger ledger = scan_obligations(repo, Language::Ts, std::nullopt);
  std::vector<std::string> lines = unresolved_lines(ledger);
  auto has = [&](const std::string& line) { return std::ranges::find(lines, line) != lines.end(); };
  EXPECT_TRUE(has("env lib/x.ts:1 the file is a link that leaves the repository; it is not read"));
  EXPECT_TRUE(has("env bad.ts:1 the file could not be read as text"));
  EXPECT_FALSE(has("env alias/y.ts:1 the file could not be read as text"));
  std::vector<std::string> found = ids(ledger);
  // The id uses the path the import went through, `alias/y.ts`, and not the real location
  // `real/y.ts`.
  EXPECT_NE(std::ranges::find(found, "export:alias/y.ts#y"), found.end());
  EXPECT_NE(std::ranges::find(found, "env:INNER"), found.end());
  EXPECT_EQ(std::ranges::find(found, "env:SECRET"), found.end());
}

TEST(ObligationsScan, FollowsImportsAndReportsWhatItCannotFollow) {
  ScratchDir scratch("obligations-scan");
  fs::path repo = scratch.path();
  testing::write_file(repo / "app.py",
                      "from tests import util\nimport somepkg\n\ndef run():\n"
                      "    return util.helper()\n");
  testing::write_file(repo / "tests/util.py", "def helper():\n    return 1\n");
  testing::write_file(repo / "pkg/__init__.py", "import somepkg\nfrom .missing import *\n");
  testing::write_file(repo / "pkg/mod.py", "import pkg\n");
  Ledger ledger = scan_obligations_default(repo, Language::Python);
  // `helper` is listed because app.py imports its file. The two files of `pkg` define no names, so
  // they add no exports.
  EXPECT_EQ(ids(ledger),
            (std::vector<std::string>{"export:app.py#run", "export:tests/util.py#helper"}));
  std::vector<std::string> lines = unresolved_lines(ledger);
  // Matches by substring, so the family at the start of a line can be left out. The count of 4
  // below is the same text under command, flag, route and env.
  auto count = [&](std::string_view needle) {
    return std::ranges::count_if(
        lines, [&](const std::string& line) { return line.find(needle) != std::string::npos; });
  };
  // One place per family the package may declare, at the first importer in path order.
  EXPECT_EQ(count("app.py:2 package somepkg is not one zelvane knows: it may declare commands, "
                  "flags or routes, or read the environment (imported by 2 files)"),
            4);
  // From `pkg/__init__.py` the name `.missing` would mean a module inside `pkg`, and no such file
  // was written.
  EXPECT_EQ(count("export pkg/__init__.py:2 `.missing` re-exports names from a file that is not "
                  "in the inventory"),
            1);
}

// Files outside the listing reached only through a chain of imports, one of them imported twice
// and one importing back up the chain: each is read, the deepest one too, and listed once.
TEST(ObligationsScan, FollowsChainsOfImportsOutsideTheListing) {
  ScratchDir scratch("obligations-scan");
  fs::path repo = scratch.path();
  // The chain runs from app.py to a, b, c and d, so d is four imports away. cli.py enters it at b,
  // and b imports a again, a loop the scan has to leave.
  testing::write_file(repo / "app.py", "from tests import a\n\ndef run():\n    return a.one()\n");
  testing::write_file(repo / "cli.py", "from tests import b\n\ndef main():\n    return b.two()\n");
  testing::write_file(repo / "tests/a.py", "from tests import b\n\ndef one():\n    return 1\n");
  testing::write_file(repo / "tests/b.py", "from tests import a, c\n\ndef two():\n    return 2\n");
  testing::write_file(repo / "tests/c.py", "from tests import d\n\ndef three():\n    return 3\n");
  testing::write_file(repo / "tests/d.py", "def four():\n    return 4\n");
  testing::write_file(repo / "pkg/__init__.py", "");
  Ledger ledger = scan_obligations_default(repo, Language::Python);
  // The full list is compared, so a file read twice would show up as an extra id.
  EXPECT_EQ(ids(ledger),
            (std::vector<std::string>{"export:app.py#run", "export:cli.py#main",
                                      "export:tests/a.py#one", "export:tests/b.py#two",
                                      "export:tests/c.py#three", "export:tests/d.py#four"}));
}

TEST(ObligationsScan, MissingRootIsAnError) {
  ScratchDir scratch("obligations-scan");
  try {
    scan_obligations_default(scratch.path() / "nowhere", std::nullopt);
    // Reached only when nothing was thrown. By default FAIL records the failure and returns from
    // the test, so the handler below cannot hide it.
    FAIL();
  } catch (const Error& e) {
    EXPECT_TRUE(e.render().starts_with("listing the obligations of ")) << e.render();
  }
}

// The files on disk and the hand-filled listing differ on purpose: `build` and the .pyx files are
// found on disk, while `pkg/testing` exists only in the listing. `docs` gives no gap, as it does
// not sit inside a source directory.
TEST(ObligationsGaps, ReportsHiddenSourcesLinksAndImportableTests) {
  ScratchDir scratch("obligations-gaps");
  fs::path repo = scratch.path();
  testing::write_file(repo / "docs/conf.py");
  testing::write_file(repo / "src/pkg/mod.py");
  testing::write_file(repo / "src/pkg/build/gen.py");
  // Five files are enough to see the shortened form: three names, then "and 2 more".
  for (int i = 0; i < 5; ++i)
    testing::write_file(repo / fmt::format("c/x{}.pyx", i));
  model::ProjectSources listing;
  listing.files = {{"src/pkg/mod.py", 0, model::FileKind::Source},
                   {"pkg/__init__.py", 0, model::FileKind::Source},
                   {"pkg/testing/__init__.py", 0, model::FileKind::Test},
                   {"pkg/testing/helpers.py", 0, model::FileKind::Test}};
  PathSet listed{"src/pkg/mod.py"};
  std::vector<std::string> reasons;
  for (const ScanGap& gap : list_gaps(repo, Language::Python, listing, listed, listed))
    reasons.push_back(gap.site + " " + gap.reason);
  EXPECT_EQ(reasons,
            (std::vector<std::string>{
                "src/pkg/build/gen.py:1 `build` is skipped by name but sits inside the source "
                "directory `src/pkg` and holds 1 file(s) (src/pkg/build/gen.py)",
                "c/x0.pyx:1 5 .pyx file(s) are not read (c/x0.pyx, c/x1.pyx, c/x2.pyx, and 2 more)",
                "pkg/testing/__init__.py:1 pkg/testing is importable but classified as tests; 2 "
                "files are not read"}));

  // The listing stays the same; a conftest.py on disk, one folder further down, is enough to make
  // `pkg/testing` count as real tests and drop its gap.
  testing::write_file(repo / "pkg/testing/sub/conftest.py");
  std::size_t importable = 0;
  for (const ScanGap& gap : list_gaps(repo, Language::Python, listing, listed, listed))
    importable += gap.reason.find("importable") != std::string::npos;
  EXPECT_EQ(importable, 0u);
}

TEST(ObligationsGaps, PackageEntryPointsNeedAnInventoriedSource) {
  ScratchDir scratch("obligations-gaps");
  fs::path repo = scratch.path() / "repo";
  // The type declarations, `x.d.ts` and `./index.d.ts`, are not expected among the gaps, whereas
  // the `import` target next to one of them is.
  testing::write_file(repo / "package.json",
                      R"({"main": "./dist/index.js", "bin": {"tool": "bin/tool"}, "types": "x.d.ts",
                          "exports": {".": {"types": "./index.d.ts", "import": "./index.mjs"},
                                      "./feature/*": "./lib/feature/*.js"}})");
  testing::write_file(repo / "packages/a/package.json", R"({"main": "dist/index.js"})");
  testing::write_file(repo / "packages/b/package.json", "{ not json");
  testing::write_file(scratch.path() / "outside.json", R"({"main": "x.js"})");
  fs::create_directories(repo / "packages/c");
  fs::create_symlink(scratch.path() / "outside.json", repo / "packages/c/package.json");
  model::ProjectSources listing;
  // The empty string is the repository root. All four packages share the name "p", so the reports
  // can be told apart only by folder.
  for (std::string_view dir : {"", "packages/a", "packages/b", "packages/c"})
    listing.packages.push_back({"p", std::string(dir), "", {}, {}, {}});
  // The one inventoried source. `dist/index.js` is accepted as the `main` of the root package, but
  // the same `main` in packages/a is reported, since nothing is listed under that folder.
  listing.files = {{"src/index.ts", 0, model::FileKind::Source}};
  PathSet listed{"src/index.ts"};
  std::vector<std::string> reasons;
  for (const ScanGap& gap : list_gaps(repo, Language::Ts, listing, listed, listed))
    reasons.push_back(gap.site + " " + gap.reason);
  // Plain targets are given from the repository root without a leading `./`, so `dist/index.js` of
  // packages/a reads `packages/a/dist/index.js`. A pattern is quoted as written.
  EXPECT_EQ(
      reasons,
      (std::vector<std::string>{
          "package.json:1 `bin` points at `bin/tool`, which no inventoried source file backs",
          "package.json:1 `exports` points at `index.mjs`, which no inventoried source file "
          "backs",
          "package.json:1 `exports` target `./lib/feature/*.js` is a pattern: the files it "
          "covers are not listed",
          "packages/a/package.json:1 `main` points at `packages/a/dist/index.js`, which no "
          "inventoried source file backs",
          "packages/b/package.json:1 package.json is not valid JSON, so its entry points are "
          "unknown",
          "packages/c/package.json:1 package.json is a link that leaves the repository, so its "
          "entry points are unknown"}));
}

TEST(ObligationsSources, SkippedFoldersAndSourceRoots) {
  ScratchDir scratch("obligations-sources");
  fs::path root = scratch.path();
  // No case path is created on disk, so the answers rest on the names. `want` is the outermost
  // skipped folder: `a/vendor/b/testdata/c.go` gives `a/vendor`. The last part of a path is the
  // file and does not count, hence no result for `build`. The same name can be skipped for one
  // language and kept for another, as with `Output`.
  struct Case {
    Language language;
    std::string_view path;
    std::optional<std::string> want;
  } cases[] = {
      {Language::Python, "docs/conf.py", "docs"},
      {Language::Python, "src/venv/lib/x.py", "src/venv"},
      {Language::Python, "envy/x.py", std::nullopt},
      {Language::Python, "build", std::nullopt},
      {Language::Go, "a/vendor/b/testdata/c.go", "a/vendor"},
      {Language::PowerShell, "Output/x.ps1", "Output"},
      {Language::CSharp, "Output/x.cs", std::nullopt},
      {Language::Ts, "dist/x.js", "dist"},
      {Language::Ts, "packages/a/dist/x.js", std::nullopt},
      {Language::Ts, "src/Fixtures/x.js", std::nullopt},
      {Language::Ts, "app/playground/x.js", "app/playground"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(skipped_ancestor_dir(root, c.language, c.path), c.want) << c.path;

  // A source root is the folder above a topmost package: `pkg` gives the root itself and `src/lib`
  // gives `src`. `pkg/sub` lies inside a package and adds nothing, and `build/gen` is left out
  // along with its skipped folder.
  EXPECT_EQ(python_source_roots(root, Language::Python,
                                {"pkg/__init__.py", "pkg/sub/__init__.py", "src/lib/__init__.py",
                                 "build/gen/__init__.py", "__init__.py"}),
            (std::set<std::string>{"", "src"}));
}

TEST(ObligationsModuleFiles, CandidatesAndSqueezing) {
  // Source roots are tried in the order given and the importer's own folder last; in each, the
  // module file comes before the package.
  EXPECT_EQ(python_module_file_candidates("app/cli.py", "pkg.util", {"", "src"}),
            (std::vector<std::string>{"pkg/util.py", "pkg/util/__init__.py", "src/pkg/util.py",
                                      "src/pkg/util/__init__.py", "app/pkg/util.py",
                                      "app/pkg/util/__init__.py"}));
  // Here `app` is both a source root and the importer's folder, and its candidates appear once.
  EXPECT_EQ(python_module_file_candidates("app/cli.py", "pkg", {"app"}),
            (std::vector<std::string>{"app/pkg.py", "app/pkg/__init__.py"}));
  // A single dot is the importer's own package, so only its `__init__.py` can match.
  EXPECT_EQ(python_module_file_candidates("app/sub/cli.py", ".", {}),
            (std::vector<std::string>{"app/sub/__init__.py"}));
  // One dot stays in `app/sub` and the second climbs to `app`.
  EXPECT_EQ(python_module_file_candidates("app/sub/cli.py", "..util", {}),
            (std::vector<std::string>{"app/util.py", "app/util/__init__.py"}));
  // cli.py is already at the root, so the second dot would leave the repository and no candidate
  // remains.
  EXPECT_TRUE(python_module_file_candidates("cli.py", "..util", {}).empty());
  EXPECT_TRUE(python_module_file_candidates("cli.py", "", {""}).empty());
  // A run of spaces, tabs or newlines becomes one space, and both ends are trimmed.
  EXPECT_EQ(squeeze_whitespace(" raise\t  X(\n'a') "), "raise X( 'a')");
  EXPECT_EQ(squeeze_whitespace(" \t\n"), "");
  // The text has 61 characters, and the cut at 60 keeps one `é`. That letter takes two bytes in
  // UTF-8, so a cut at 60 bytes would split it.
  EXPECT_EQ(error_path_id("a.py", "f", std::string(59, 'x') + "éé"),
            "error:a.py#f:" + std::string(59, 'x') + "é");
}

}  // namespace
}  // namespace zelvane::obligations
