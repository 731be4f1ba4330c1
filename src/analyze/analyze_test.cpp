// End-to-end tests of the analysis: the example application and small fixture repositories,
// each checked against its Markdown plan and JSON report.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <fstream>

#include "analyze/analyze_command.h"
#include "analyze/driver.h"
#include "analyze/plan.h"
#include "analyze/report_json.h"
#include "base/error.h"
#include "front_end/front_end.h"
#include "support/file_tree.h"
#include "support/golden.h"
#include "support/run_binary.h"

namespace zelvane::analyze {
namespace {

using testing::expect_golden;
using testing::source_path;

// With no language given, the analysis has to detect it as well. Both goldens are rendered from
// one report, and `name` serves as the plan's title and as the golden files' base name, so
// renaming a fixture changes the plan's text too.
void expect_goldens(std::string_view relative_root, std::string_view name) {
  model::Report report = analyze_repository(source_path(relative_root), std::nullopt);
  expect_golden(fmt::format("src/analyze/testdata/{}.md", name),
                render_plan_markdown(report, name));
  expect_golden(fmt::format("src/analyze/testdata/{}.json", name), report_to_pretty_json(report));
}

TEST(Analyze, ExampleApplication) {
  expect_goldens("examples/python-app", "python-app");
}

TEST(Analyze, ExampleTypeScriptApplication) {
  expect_goldens("examples/ts-app", "ts-app");
}

// Packages from the npm registry, written by others, installed at pinned versions by
// scripts/install-deps: the analysis reads every one of them without an error.
TEST(Analyze, RealNpmPackages) {
  for (std::string_view name : {"commander", "immer", "lodash", "rxjs", "semver"}) {
    std::filesystem::path root = source_path(fmt::format("deps/npm-samples/node_modules/{}", name));
    // GTEST_SKIP returns from the whole test, so the first package that is missing also leaves out
    // those after it.
    if (!std::filesystem::is_directory(root)) GTEST_SKIP() << "run scripts/install-deps";
    model::Report report = analyze_repository(root, std::nullopt);
    // JavaScript packages such as lodash are expected under Ts too: there is one language for
    // both.
    EXPECT_EQ(report.language, Language::Ts) << name;
    EXPECT_GT(report.summary.source_files, 0u) << name;
    std::uint64_t exports = 0;
    for (const model::UnitReport& unit : report.units)
      exports += unit.exports;
    // Only these two must show exports; the others need only have source files and a plan that
    // renders.
    if (name == "immer" || name == "rxjs") {
      EXPECT_GT(exports, 0u) << name;
    }
    EXPECT_FALSE(render_plan_markdown(report, name).empty());
  }
}

TEST(Analyze, Fixtures) {
  for (std::string_view name : {"cycles", "risky", "go-app", "swift-app", "php-shop", "c-lib",
                                "csharp-app", "java-shop", "kotlin-notes"}) {
    expect_goldens(fmt::format("src/analyze/testdata/fixtures/{}", name), name);
  }
}

TEST(Analyze, PowerShellAndRubyFixtures) {
  // These two live under tests/fixtures, yet their goldens stand with the others in
  // src/analyze/testdata.
  for (std::string_view name : {"powershell-module", "ruby-gem"}) {
    expect_goldens(fmt::format("tests/fixtures/{}", name), name);
  }
}

// Files are read and parsed on several threads; the report must not depend on how many.
TEST(Analyze, SameReportOnOneThreadAndOnMany) {
  testing::ScratchDir scratch;
  const std::filesystem::path generated = scratch.path() / "many";
  testing::write_file(generated / "pyproject.toml", "[project]\nname = \"many\"\n");
  // Each module gets between one and nine functions (i % 9 plus one), so files differ in size and
  // threads finish them out of order. In every fifth module the functions call eval and os.getpid,
  // which gives the report risky code as well as plain code.
  for (int i = 0; i < 300; ++i) {
    std::string text = fmt::format("import os\nfrom pkg{} import mod{}\n\n", i % 7, (i + 1) % 300);
    for (int f = 0; f <= i % 9; ++f) {
      text += fmt::format("def f{}(a: int, b: str = 'x') -> int:\n", f);
      text += i % 5 == 0 ? "    return eval(b) + os.getpid()\n" : "    return a + len(b)\n";
    }
    // Leaves a syntax error in six of the 300 modules (3, 53, ... 253), so that parse errors are
    // compared between thread counts too.
    if (i % 50 == 3) text += "def broken(:\n";
    testing::write_file(generated / fmt::format("pkg{}/mod{}.py", i % 7, i), text);
  }
  // The byte E9 followed by `t` is not valid UTF-8, so this file takes the path for undecodable
  // source.
  testing::write_file(generated / "pkg1/latin1.py", "name = '\xe9t\xe9'\n");
  testing::write_file(generated / "tests/test_mod.py", "from pkg0.mod0 import f0\n");
  // A C source takes in the includes of the header beside it once every file is parsed: they
  // are resolved after the file's own, which may have been resolved while others were parsed.
  const std::filesystem::path c_tree = scratch.path() / "many-c";
  testing::write_file(c_tree / "CMakeLists.txt", "project(many C)\n");
  for (int i = 0; i < 200; ++i) {
    // 13 and 200 share no factor, so the headers' includes form one cycle through all 200 files:
    // x0.h includes ../d4/x13.h, and x190.h leads back to x3.h. The directory is worked out from
    // `next` in the same way as when that header is written, so each include points at a real
    // file.
    const int next = (i + 13) % 200;
    testing::write_file(
        c_tree / fmt::format("d{}/x{}.h", i % 9, i),
        fmt::format("#include \"../d{}/x{}.h\"\nint x{}(int a);\n", next % 9, next, i));
    // Each source names just its own header directly; whatever else it depends on comes through
    // that header's include.
    testing::write_file(c_tree / fmt::format("d{}/x{}.c", i % 9, i),
                        fmt::format("#include \"x{}.h\"\n#include <stdio.h>\n"
                                    "int x{}(int a) {{ return a + {}; }}\n",
                                    i, i, i));
  }

  std::vector<std::filesystem::path> roots = {generated, c_tree, source_path("examples/python-app"),
                                              source_path("tests/fixtures/ruby-gem"),
                                              source_path("tests/fixtures/powershell-module")};
  for (std::string_view name : {"cycles", "risky", "go-app", "swift-app", "php-shop", "c-lib",
                                "csharp-app", "java-shop", "kotlin-notes"})
    roots.push_back(source_path(fmt::format("src/analyze/testdata/fixtures/{}", name)));
  for (const std::filesystem::path& root : roots) {
    // The single-threaded report is the reference. Whole JSON texts are compared, so a change in
    // the order of units or notes fails as surely as a change in their content.
    const std::string one = report_to_pretty_json(analyze_repository(root, std::nullopt, 1));
    for (unsigned threads : {2u, 8u}) {
      EXPECT_EQ(report_to_pretty_json(analyze_repository(root, std::nullopt, threads)), one)
          << root << " on " << threads << " threads";
    }
  }
}

// TS/JS files are scanned side by side while the unit walks keep the first reading of each
// module: a module imported before its own turn (read whole), a component whose own listing
// reads only its script blocks, a test file and a file that is not UTF-8 are read through
// imports in an order the thread count must not change.
TEST(Analyze, SameTsReportOnOneThreadAndOnMany) {
  testing::ScratchDir scratch;
  const std::filesystem::path root = scratch.path() / "ts-many";
  testing::write_file(root / "package.json", R"({"name": "ts-many", "version": "1.0.0"})");
  for (int i = 0; i < 120; ++i) {
    // 37 and 120 share no factor, so the imports run in one cycle through all 120 modules: m0
    // imports m37, and m100 wraps round to m17. Wherever a walk starts, it therefore meets modules
    // through imports before their own turn.
    const int next = (i + 37) % 120;
    std::string text = fmt::format(
        "import {{ Id{} }} from '../m{}/types';\n"
        "import helper from '../../tests/helper';\n"
        "import {{ Size }} from '../w/Widget.vue';\n"
        "export type Id{} = string | number;\n"
        "export interface Box{} {{ id: Id{}; size: number }}\n",
        next, next, i, i, next);
    // One to six generic functions a module. Their bound is the module's own Box and their
    // parameter type is the imported Id, so reading a signature needs both files; in every fourth
    // module the body calls JSON.parse.
    for (int f = 0; f <= i % 6; ++f) {
      text += fmt::format(
          "export function f{}<T extends Box{}>(id: Id{}, box: T, n: number): Id{} {{\n"
          "  return {};\n}}\n",
          f, i, next, i, i % 4 == 0 ? "JSON.parse(String(id))" : "id");
    }
    // Size is declared in the Vue component, so every module has a signature that depends on
    // reading its script block.
    text += fmt::format("export function g{}(n: Size): Size {{\n  return n;\n}}\n", i);
    // Breaks modules 5, 45 and 85, each of which is still imported by another module.
    if (i % 40 == 5) text += "export function broken(: number {\n";
    testing::write_file(root / fmt::format("src/m{}/types.ts", i), text);
  }
  // This text is written as it stands, without fmt::format, so the template's double braces reach
  // the file as double braces.
  testing::write_file(root / "src/w/Widget.vue",
                      "<template><p>{{ n }}</p></template>\n<script lang=\"ts\">\n"
                      "export type Size = number;\n"
                      "export function grow(n: Size): Size { return n + 1; }\n</script>\n");
  testing::write_file(root / "src/w/latin1.ts", "export const name = '\xe9t\xe9';\n");
  // Every generated module imports this file although it lies under tests, so a test file is
  // reached through imports as well as by the listing.
  testing::write_file(root / "tests/helper.ts",
                      "export type Helper = { name: string };\nexport default 1;\n");

  // The units as the walk read them one file at a time, in order, before files ran side by side.
  std::string units;
  // Eight threads are checked against a stored text here because comparing thread counts with each
  // other, as below, would not notice a change that alters all of them alike.
  for (const model::UnitReport& unit : analyze_repository(root, Language::Ts, 8).units) {
    units += fmt::format("{} {} exports {} bridgeable {} parse_errors {}\n", unit.id,
                         model::unit_status_name(unit.status), unit.exports, unit.bridgeable,
                         unit.parse_errors);
  }
  expect_golden("src/analyze/testdata/ts-walk-order.txt", units);

  std::vector<std::filesystem::path> roots = {root, source_path("examples/ts-app")};
  const std::filesystem::path rxjs = source_path("deps/npm-samples/node_modules/rxjs");
  // A missing rxjs only drops that tree; unlike in RealNpmPackages, the rest of the test still
  // runs.
  if (std::filesystem::is_directory(rxjs)) roots.push_back(rxjs);
  for (const std::filesystem::path& tree : roots) {
    const std::string one = report_to_pretty_json(analyze_repository(tree, Language::Ts, 1));
    for (unsigned threads : {2u, 8u}) {
      EXPECT_EQ(report_to_pretty_json(analyze_repository(tree, Language::Ts, threads)), one)
          << tree << " on " << threads << " threads";
    }
  }
}

// Gives the rendered error, or an empty string when the analysis succeeds, so an unexpected
// success shows up as a mismatch with the expected message. Exceptions other than Error pass
// through and fail the test.
std::string failure(const std::filesystem::path& root,
                    std::optional<Language> language = std::nullopt) {
  try {
    analyze_repository(root, language);
  } catch (const Error& e) {
    return e.render();
  }
  return "";
}

TEST(Analyze, RefusesWhatCannotBeAnalysed) {
  testing::ScratchDir scratch;
  std::filesystem::path dir = scratch.path();
  EXPECT_EQ(failure(dir / "missing"), fmt::format("no folder {}", (dir / "missing").string()));
  // The temporary stream closes at the end of the statement, so the file is complete before the
  // analysis looks at it. The upper-case extension checks that the match ignores case: the message
  // says .apk.
  std::ofstream(dir / "app.APK") << "x";
  EXPECT_TRUE(failure(dir / "app.APK")
                  .starts_with(fmt::format("{} is a compiled .apk file. zelvane ports source code:",
                                           (dir / "app.APK").string())));
  std::ofstream(dir / "notes.txt") << "x";
  EXPECT_EQ(failure(dir / "notes.txt"),
            fmt::format("{} is a file; `analyze` takes the folder of a project's source code",
                        (dir / "notes.txt").string()));
  // A name that is only a dot and letters has no extension in std::filesystem, so this must get
  // the plain-file message and not the one about compiled files.
  std::ofstream(dir / ".apk") << "x";
  EXPECT_TRUE(failure(dir / ".apk")
                  .ends_with("is a file; `analyze` takes the folder of a project's source code"));
}

TEST(Analyze, EmptyAndUnsupportedFolders) {
  testing::ScratchDir scratch;
  std::filesystem::path dir = scratch.path() / "empty";
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "README.md") << "# nothing\n";
  // Without a requested language, finding no source is a warning and an empty report, not an
  // error.
  model::Report report = analyze_repository(dir, std::nullopt);
  EXPECT_TRUE(report.units.empty());
  ASSERT_EQ(report.warnings.size(), 1u);
  EXPECT_TRUE(report.warnings[0].starts_with("no source files of a supported language"));
  std::string plan = render_plan_markdown(report, "empty");
  EXPECT_TRUE(plan.starts_with(
      "# Rust migration plan: empty\n\n0 packages, 0 source files (0 lines), 0 test files, "
      "0 UI files, grouped into 0 units.\n\n"));
  // The plan keeps its section, and the JSON below its key, when there is nothing to list, so
  // readers need not handle their absence.
  EXPECT_NE(plan.find("## Start here\n\nNo unit to port was found.\n\n"), std::string::npos);
  std::string json = report_to_pretty_json(report);
  EXPECT_NE(json.find("\"start_here\": []"), std::string::npos);
  EXPECT_NE(json.find("\"warnings\": ["), std::string::npos);

  std::filesystem::path py = scratch.path() / "py";
  std::filesystem::create_directories(py);
  // The project file alone, with no .py beside it, must be enough to point at Python: a request
  // for Go is refused with that hint, while detection settles on Python and reports no units.
  std::ofstream(py / "setup.cfg") << "[metadata]\n";
  EXPECT_EQ(failure(py, Language::Go), "no Go source files found; the code here looks like Python");
  model::Report python = analyze_repository(py, std::nullopt);
  EXPECT_EQ(python.language, Language::Python);
  EXPECT_TRUE(python.units.empty());
}

// The listing the units were made from is the one the language's listing gives, so that a
// caller may take it instead of listing again; nothing is listed where nothing points at a
// language.
TEST(Analyze, UnitsHandBackTheListingTheyWereMadeFrom) {
  for (std::string_view relative :
       {"examples/ts-app", "examples/python-app", "src/analyze/testdata/fixtures/go-app",
        "src/analyze/testdata/fixtures/c-lib", "src/analyze/testdata/fixtures/csharp-app"}) {
    SCOPED_TRACE(relative);
    std::filesystem::path root = source_path(relative);
    std::optional<ListedSources> listed;
    model::Report report = analyze_units(root, std::nullopt, &listed);
    ASSERT_TRUE(listed.has_value());
    EXPECT_EQ(listed->language, report.language);
    model::ProjectSources want = front_end::list_project_sources(report.language, root);
    // ASSERT and not EXPECT: the loop indexes both lists by the wanted size, so it must not run
    // when they differ in length. The packages below are guarded the same way.
    ASSERT_EQ(listed->sources.files.size(), want.files.size());
    for (std::size_t i = 0; i < want.files.size(); ++i) {
      EXPECT_EQ(listed->sources.files[i].path, want.files[i].path);
      EXPECT_EQ(listed->sources.files[i].kind, want.files[i].kind);
      EXPECT_EQ(listed->sources.files[i].package, want.files[i].package);
    }
    ASSERT_EQ(listed->sources.packages.size(), want.packages.size());
    for (std::size_t i = 0; i < want.packages.size(); ++i) {
      EXPECT_EQ(listed->sources.packages[i].name, want.packages[i].name);
      EXPECT_EQ(listed->sources.packages[i].dir, want.packages[i].dir);
      EXPECT_EQ(listed->sources.packages[i].src_dir, want.packages[i].src_dir);
      EXPECT_EQ(listed->sources.packages[i].dependencies, want.packages[i].dependencies);
    }
  }
  testing::ScratchDir empty;
  std::optional<ListedSources> listed;
  // An empty folder points at no language, so the optional must stay unset. Naming a language is
  // enough to get a listing, even one without files, and here it raises no error.
  analyze_units(empty.path(), std::nullopt, &listed);
  EXPECT_FALSE(listed.has_value());
  analyze_units(empty.path(), Language::Python, &listed);
  ASSERT_TRUE(listed.has_value());
  EXPECT_EQ(listed->language, Language::Python);
  EXPECT_TRUE(listed->sources.files.empty());
}

TEST(Analyze, StartHereChoosesAndOrders) {
  // Only id, status and priority differ between the units built here; lines and bridgeable count
  // are held equal so that they cannot decide the order.
  auto unit = [](std::string id, model::UnitStatus status, std::uint32_t priority,
                 std::uint64_t loc = 30) {
    model::UnitReport u;
    u.id = std::move(id);
    u.status = status;
    u.priority = priority;
    u.loc = loc;
    u.bridgeable = 1;
    return u;
  };
  std::vector<model::UnitReport> units = {unit("a", model::UnitStatus::Ready, 50),
                                          unit("b", model::UnitStatus::Ready, 60),
                                          unit("c", model::UnitStatus::Caution, 70)};
  // Two units are ready, fewer than three, so the caution unit is let in. Once chosen it is ranked
  // by priority like the others: 70, 60, 50.
  std::vector<std::string> chosen = choose_start_here(units);
  EXPECT_EQ(chosen, (std::vector<std::string>{"c", "b", "a"}));
  // Adds the note to the units in place; units[2] is "c", the one with status caution.
  status_caution_note(units, chosen);
  EXPECT_EQ(units[2].notes.back(),
            "Status caution: listed under start here only because fewer than three units are "
            "ready. Read its risks "
            "before you pick it.");
  std::vector<model::UnitReport> many;
  // Ids run down from u14 to u00 at equal priority, so getting u00 to u09 back shows both that
  // ties are ordered by id, not by input position, and that the list stops at ten.
  for (int i = 0; i < 15; ++i)
    many.push_back(unit(fmt::format("u{:02}", 14 - i), model::UnitStatus::Ready, 40));
  std::vector<std::string> first = choose_start_here(many);
  ASSERT_EQ(first.size(), 10u);
  EXPECT_EQ(first.front(), "u00");
  EXPECT_EQ(first.back(), "u09");
}

TEST(Analyze, CommandWritesTheReportToAFile) {
  testing::ScratchDir scratch;
  std::filesystem::path out = scratch.path() / "r.json";
  EXPECT_EQ(analyze_command({.root = source_path("examples/python-app"), .json = true, .out = out}),
            0);
  std::ifstream in(out);
  // The extra parentheses keep this from being parsed as a function declaration.
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The order of the leading keys is part of what is checked, and so is the newline that ends the
  // file.
  EXPECT_TRUE(
      text.starts_with("{\n  \"schema\": \"zelvane/analyze@1\",\n  \"language\": \"python\","));
  EXPECT_TRUE(text.ends_with("}\n"));
}

}  // namespace
}  // namespace zelvane::analyze
