// The whole-app view: entry points found in unit files, the shape, grouped dependencies, pieces
// and decisions, checked on small reports and on fixture repositories against golden files.
#include "whole_app/shape.h"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include "support/file_tree.h"
#include "support/golden.h"
#include "support/run_binary.h"
#include "whole_app/decisions.h"
#include "whole_app/dependencies.h"

namespace zelvane::whole_app {
namespace {

using model::Report;
using model::UnitReport;
using model::UnitStatus;
using testing::write_file;

// Sets just the id, files and status; a test that needs imports, line counts, waves or notes
// assigns them on the result. The default `Ready` matters: `Keep` and `Blocked` units take other
// paths through decisions and pieces, so a test must ask for them by name.
UnitReport unit(std::string id, std::vector<std::string> files = {},
                UnitStatus status = UnitStatus::Ready) {
  UnitReport u;
  u.id = std::move(id);
  u.files = std::move(files);
  u.status = status;
  return u;
}

// Keeps the units in the order given, so a test can pass them shuffled and check that the result
// is ordered by the detection and not by the input. Packages stay empty, which means a library
// built from this has no entry points until a test fills them in.
Report report_of(Language language, std::vector<UnitReport> units) {
  Report report;
  report.language = language;
  report.units = std::move(units);
  return report;
}

// Writes one line per entry in the order the app holds them, so comparing the text checks order
// and duplicates as well as content. The bracketed name appears just where the optional is set:
// folder and package entries have one, entries found in a file's text do not.
std::string entries_of(const model::WholeApp& app) {
  std::string out;
  for (const model::EntryPoint& e : app.entry_points)
    out += fmt::format("{} {}{} <- {}\n", e.kind, e.path, e.name ? " [" + *e.name + "]" : "",
                       e.evidence);
  return out;
}

TEST(WholeAppShape, EntryPointsFoundInUnitFiles) {
  testing::ScratchDir scratch;
  const std::filesystem::path& root = scratch.path();
  // The same call as in app/serve.go, but in `package lib`. The expected text has no line for it:
  // in Go a server call in a package other than main is no way into the app.
  write_file(root / "lib/serve.go",
             "package lib\n\nfunc Run() { http.ListenAndServe(\":80\", nil) }\n");
  write_file(root / "app/serve.go",
             "package main\n\nfunc main() {\n\thttp.ListenAndServe(\":80\", nil)\n}\n");
  write_file(root / "cmd/tool/main.go", "package main\n\nfunc main() {}\n");
  write_file(root / "cmd/web/main.go", "package main\nfunc main() { ListenAndServe() }\n");
  // app/serve.go belongs to two units, `app` and `cmd/web`, yet must be reported once.
  Report go = report_of(Language::Go, {unit("lib", {"lib/serve.go"}), unit("app", {"app/serve.go"}),
                                       unit("cmd/tool", {"cmd/tool/main.go"}),
                                       unit("cmd/web", {"cmd/web/main.go", "app/serve.go"})});
  model::WholeApp app = detect_whole_app_shape(root, go);
  // The folder entries come first, then those found in files, each group by path. cmd/web shows up
  // in both: once as a command because of its folder, once as a server because its own file holds
  // the call.
  EXPECT_EQ(entries_of(app),
            "cli cmd/tool [tool] <- a `cmd/` folder\n"
            "cli cmd/web [web] <- a `cmd/` folder\n"
            "server app/serve.go <- `ListenAndServe` at app/serve.go:4\n"
            "server cmd/web/main.go <- `ListenAndServe` at cmd/web/main.go:2\n");
  // One server entry is enough to make the whole app a server, even beside two command-line
  // entries.
  EXPECT_EQ(app.shape, "server");

  // Both patterns match: one server entry. A cli match at the very start is on line 1.
  write_file(root / "py/both.py", "import flask\n\n\nif __name__ == '__main__':\n    app.run()\n");
  write_file(root / "py/main.py", "if __name__ == \"__main__\":\n    main()\n");
  // The lone byte E9 is not valid UTF-8. The file holds a main guard but must give no entry, and
  // must not disturb the entries of the files around it.
  write_file(root / "py/latin1.py", "if __name__ == '__main__':  # caf\xE9\n");
  // py/main.py is listed twice and must give one entry. The list starts with it, while the
  // expected text starts with py/both.py, so entries follow the path and not the order of the
  // unit's files.
  Report py = report_of(Language::Python,
                        {unit("py/", {"py/main.py", "py/both.py", "py/latin1.py", "py/main.py"})});
  EXPECT_EQ(entries_of(detect_whole_app_shape(root, py)),
            "server py/both.py <- `app.run(` at py/both.py:5\n"
            "cli py/main.py <- `if __name__ == \"__main__\"` at py/main.py:1\n");
}

// A main that hands over to a package of its own which starts the server is that server.
TEST(WholeAppShape, CommandWhoseImportsStartAServerIsAServer) {
  testing::ScratchDir scratch;
  const std::filesystem::path& root = scratch.path();
  write_file(root / "cmd/web/main.go", "package main\n\nfunc main() { serve.Main() }\n");
  write_file(root / "serve/serve.go",
             "package serve\n\nfunc Main() {\n\tsrv.ListenAndServe()\n}\n");
  write_file(root / "cmd/tool/main.go", "package main\n\nfunc main() { util.Do() }\n");
  write_file(root / "util/util.go", "package util\n\nfunc Do() {}\n");
  UnitReport web = unit("cmd/web/", {"cmd/web/main.go"});
  // Internal dependencies name units by id, so the string must equal the id given to the serve
  // unit below, trailing slash included. This link is what leads from the command to the server
  // call in another folder.
  web.internal_deps = {"serve/"};
  // The counterpart: a command that also imports a package of the repository, but one that starts
  // no server, so it has to stay a cli entry.
  UnitReport tool = unit("cmd/tool/", {"cmd/tool/main.go"});
  tool.internal_deps = {"util/"};
  Report go = report_of(Language::Go, {web, unit("serve/", {"serve/serve.go"}), tool,
                                       unit("util/", {"util/util.go"})});
  const model::WholeApp app = detect_whole_app_shape(root, go);
  // The import changes the kind of the cmd/web entry and adds to its evidence instead of making a
  // second entry. serve/serve.go has no line of its own, since it is not `package main`.
  EXPECT_EQ(entries_of(app),
            "cli cmd/tool [tool] <- a `cmd/` folder\n"
            "server cmd/web [web] <- a `cmd/` folder; `ListenAndServe` at serve/serve.go:4, which "
            "it imports\n");
  EXPECT_EQ(app.shape, "server");
}

// Every form of server start is found, whatever else the file holds, and a file that only
// comes near one (a name without its call) is not taken for a server.
TEST(WholeAppShape, EveryServerCallFound) {
  // Each pair is a source line and the exact part of it the evidence must quote. The second text
  // shows where a match ends: `$_SERVER[ 'REQUEST_URI` stops before the closing quote, and `serve(
  // listener` keeps the space after the bracket.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"var b = WebApplication.CreateSlimBuilder(args);", "WebApplication.CreateSlimBuilder"},
      {"var l = new HttpListener();", "HttpListener("},
      {"host.UseKestrel();", ".UseKestrel("},
      {"$m = $_SERVER[ 'REQUEST_URI'];", "$_SERVER[ 'REQUEST_URI"},
      {"$x = $_GET['x'];", "$_GET["},
      {"server.listen(8080);", ".listen("},
      {"http.createServer(handler);", "createServer("},
      {"http.ListenAndServe(addr, nil)", "ListenAndServe"},
      {"s = HTTPServer(('', 80), Handler)", "HTTPServer("},
      {"HttpServer.create(address, 0);", "HttpServer.create"},
      {"uvicorn.run(api)", "uvicorn.run"},
      {"app.run(debug=True)", "app.run("},
      {"SpringApplication.run(App.class, args);", "SpringApplication.run"},
      {"TCPServer.new(80)", "TCPServer.new"},
      {"s = WEBrick::HTTPServer.new", "WEBrick::HTTPServer"},
      {"class App < Sinatra::Base", "Sinatra::Base"},
      {"api = FastAPI()", "FastAPI("},
      {"app = Flask(__name__)", "Flask("},
      {"const app = express();", "express()"},
      {"listen(host, port)", "listen(host, port)"},
      {"serve( listener)", "serve( listener"},
      {"r := gin.Default()", "gin.Default()"},
      {"e := echo.New()", "echo.New()"},
      {"app := fiber.New(fiber.Config{})", "fiber.New("},
      {"log.Fatal(http.Serve(ln, mux))", "http.Serve("},
  };
  testing::ScratchDir scratch;
  const std::filesystem::path& root = scratch.path();
  std::vector<std::string> files;
  std::string expected;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    std::string file = fmt::format("s/{:02}.py", i);
    write_file(root / file, fmt::format("import x\n{}\n", cases[i].first));
    files.push_back(file);
    expected += fmt::format("server {} <- `{}` at {}:2\n", file, cases[i].second, file);
  }
  // Four near misses: two names without the member call that follows them in the table, and two
  // calls with a space before the bracket. The file adds nothing to `expected`, so one false match
  // here fails the comparison.
  write_file(root / "s/near.py", "WebApplication\nHttpServer\nlisten (\nFlask ()\n");
  files.push_back("s/near.py");
  // All the snippets, whether C#, PHP, Java or Go, are read as Python here, so the server patterns
  // must not depend on the language of the report.
  Report report = report_of(Language::Python, {unit("s/", files)});
  EXPECT_EQ(entries_of(detect_entry_points(root, report)), expected);
}

TEST(WholeAppShape, CommandLineMainsPerLanguage) {
  struct Case {
    Language language;
    const char* text;
    const char* evidence;  // empty: no entry point
  };
  const std::vector<Case> cases = {
      {Language::Ts, "// x\n#!/usr/bin/env node\n", "`#!/usr/bin/env node` at f:2"},
      {Language::Ts, "const node = 1; // #! node\n", ""},
      {Language::C, "static int helper(void);\nint main (int argc)\n", "`int main (` at f:2"},
      {Language::Go, "package main\n\nfunc main() {\n}\n", "`func main()` at f:3"},
      {Language::Go, "package tool\n\nfunc main() {\n}\n", ""},
      {Language::Ruby, "puts ARGV.first\n", "`ARGV` at f:1"},
      {Language::Ruby, "run if __FILE__ == $0\n", "`__FILE__ == $0` at f:1"},
      {Language::Java, "class A {\n  public static void main(String[] a) {}\n}\n",
       "`public static void main(` at f:2"},
      {Language::Kotlin, "fun main(args: Array<String>) {}\n", "`fun main(` at f:1"},
      {Language::Php, "<?php\nif (PHP_SAPI === 'cli') {}\n", "`PHP_SAPI === 'cli'` at f:2"},
      {Language::Php, "<?php\n$method = $_SERVER['REQUEST_METHOD'];\n$argv;\n",
       "`$_SERVER['REQUEST_METHOD` at f:2"},
      {Language::CSharp, "static async Task<int> Main(string[] args)\n",
       "`static async Task<int> Main(` at f:1"},
      {Language::CSharp, "var builder = WebApplication.CreateSlimBuilder(args);\n",
       "`WebApplication.CreateSlimBuilder` at f:1"},
      {Language::PowerShell, "# tool\n  PARAM (\n  [string]$Name\n)\n", "`PARAM (` at f:2"},
      {Language::Swift, "import Foundation\n  @main\nstruct Tool {}\n", "`@main` at f:2"},
      {Language::Swift, "let a = CommandLine.arguments\n", "`CommandLine.arguments` at f:1"},
      {Language::Python, "server.listen(host, port)\n", "`.listen(` at f:1"},
  };
  for (const Case& c : cases) {
    testing::ScratchDir scratch;
    write_file(scratch.path() / "f", c.text);
    Report report = report_of(c.language, {unit("f", {"f"})});
    model::WholeApp app = detect_whole_app_shape(scratch.path(), report);
    // These reports have no packages, so a library comes with an empty entry list and calling
    // `back()` on it would be undefined. The shape is therefore tested first, and a library is
    // compared as the empty evidence.
    std::string evidence = app.shape == "library" ? "" : app.entry_points.back().evidence;
    EXPECT_EQ(evidence, c.evidence) << language_name(c.language) << ": " << c.text;
  }
}

TEST(WholeAppShape, LibraryWhenNothingEntersTheApp) {
  testing::ScratchDir scratch;
  Report report = report_of(Language::Python, {unit("a.py", {"a.py"})});
  write_file(scratch.path() / "a.py", "def f():\n    return 1\n");
  // The package at the root has an empty folder, which the entry must show as `.` and not as an
  // empty path.
  report.packages = {{.name = "core", .dir = ""}, {.name = "extra", .dir = "libs/extra"}};
  model::WholeApp app = detect_whole_app_shape(scratch.path(), report);
  EXPECT_EQ(app.shape, "library");
  EXPECT_EQ(entries_of(app),
            "library . [core] <- no main and no server: the package's public API\n"
            "library libs/extra [extra] <- no main and no server: the package's public API\n");

  // With neither units nor packages the shape is still a library, but there is no package to name
  // as an entry. The shape question is asked all the same, as the single decision.
  model::WholeApp bare = detect_whole_app_shape(scratch.path(), Report{});
  EXPECT_EQ(bare.shape, "library");
  EXPECT_TRUE(bare.entry_points.empty());
  ASSERT_EQ(bare.decisions.size(), 1u);
  EXPECT_EQ(bare.decisions[0].question,
            "The app is a library, entered through . Port every entry point, in that shape?");
}

// Leaves out the optional crates, which the test checks separately.
std::string dependencies_of(const std::vector<model::Dependency>& deps) {
  std::string out;
  for (const model::Dependency& d : deps) {
    out += fmt::format("{} [{}] declared={} used_by={} fit={} tooling={}\n", d.name,
                       fmt::join(d.names, ","), d.declared, d.used_by, d.fit, d.tooling);
  }
  return out;
}

TEST(WholeAppShape, DependenciesGroupByCrateEntry) {
  UnitReport a = unit("a.py");
  a.external_deps = {"requests", "httpx", "pytest", "mystery"};
  // A keep unit still counts as a user of what it imports: it is the second of the two units
  // behind `used_by=2` for httpx.
  UnitReport b = unit("b.py", {}, UnitStatus::Keep);
  b.external_deps = {"httpx", "mypy"};
  Report report = report_of(Language::Python, {a, b});
  std::vector<model::Dependency> deps =
      group_dependencies(report, {"httpx", "flake8", "vendor/pkg:sub"});
  // The order is by fit, none before unknown before good, then by falling use, then by name: mypy
  // and pytest with one user each precede flake8 with none. requests and httpx share one crate
  // entry, so they become one row. a.py imports both but counts once, and the row is declared
  // because one of its names is.
  EXPECT_EQ(dependencies_of(deps),
            "mypy [mypy] declared=false used_by=1 fit=none tooling=true\n"
            "pytest [pytest] declared=false used_by=1 fit=none tooling=true\n"
            "flake8 [flake8] declared=true used_by=0 fit=none tooling=true\n"
            "mystery [mystery] declared=false used_by=1 fit=unknown tooling=false\n"
            "vendor/pkg:sub [vendor/pkg:sub] declared=true used_by=0 fit=unknown tooling=false\n"
            "httpx [httpx,requests] declared=true used_by=2 fit=good tooling=false\n");
  // The indexes rest on the order checked just above: 5 is the httpx row, 3 is mystery. A name
  // with unknown fit has no crates at all, not an empty text.
  EXPECT_EQ(deps[5].crates, "reqwest, ureq");
  EXPECT_EQ(deps[3].crates, std::nullopt);

  testing::ScratchDir scratch;
  // Built by hand with a shape and dependencies alone, so the questions below come from these and
  // from the report's keep unit. The scratch folder is empty and adds nothing.
  model::WholeApp app{.shape = "cli", .dependencies = deps};
  std::string questions;
  for (const model::Decision& d : whole_app_decisions(scratch.path(), report, app))
    questions += fmt::format("{} | {} | {}\n", d.topic, d.question, d.recommendation);
  // Cuts off the first line, the question about the shape. httpx gets no question because its fit
  // is good, and neither does flake8, which no unit imports; vendor/pkg:sub is unused too but is
  // asked about because its fit is unknown. In the research file's name its `/` and `:` become
  // `-`.
  EXPECT_EQ(questions.substr(questions.find('\n') + 1),
            "keep b.py | b.py stays in the source language (no Rust equivalent). What replaces it "
            "in the Rust app, or does it stay outside? | Keep it outside the Rust app, behind the "
            "front door, and decide its replacement once the rest is Rust\n"
            "dependency mypy | No crate does what mypy does (used by 1 unit; Tooling, not "
            "runtime). Reimplement what the app uses, or drop the feature? | Reimplement only the "
            "part the app uses, proved by its recorded cases\n"
            "dependency pytest | No crate does what pytest does (used by 1 unit; Tooling, not "
            "runtime). Reimplement what the app uses, or drop the feature? | Reimplement only the "
            "part the app uses, proved by its recorded cases\n"
            "dependency mystery | Which crate replaces mystery (used by 1 unit)? | Research it "
            "against primary sources into rust/research/mystery.md before porting what uses it\n"
            "dependency vendor/pkg:sub | Which crate replaces vendor/pkg:sub (declared, no unit "
            "imports it)? | Research it against primary sources into "
            "rust/research/vendor-pkg-sub.md before porting what uses it\n");
}

TEST(WholeAppShape, DeclaredNamesOfTsPackagesComeFromPackageJson) {
  testing::ScratchDir scratch;
  const std::filesystem::path& root = scratch.path();
  write_file(root / "package.json",
             R"({"name": "shop", "workspaces": ["packages/*"], "dependencies": {"left-pad": "1"},
                 "devDependencies": {"vitest": "1"}})");
  write_file(root / "packages/core/package.json",
             R"({"name": "@shop/core", "dependencies": {"lodash": "4"},
                 "peerDependencies": {"react": "18"}})");
  // @shop/core is declared here but is itself a package of the workspace, so it must be missing
  // from the result.
  write_file(root / "packages/web/package.json",
             R"({"name": "@shop/web", "dependencies": {"@shop/core": "*"}})");
  write_file(root / "packages/web/src/index.ts", "import { cart } from '@shop/core';\n");
  // Names come from the root and from both workspace folders, and development and peer
  // dependencies count like the plain ones.
  EXPECT_EQ(declared_dependency_names(root, Language::Ts),
            (std::set<std::string>{"left-pad", "lodash", "react", "vitest"}));
}

TEST(WholeAppShape, DecisionsInOrder) {
  testing::ScratchDir scratch;
  const std::filesystem::path& root = scratch.path();
  // `dependencies` is a list here, not the usual object. That must not stop the reading of
  // `devDependencies`, where electron stands.
  write_file(root / "package.json",
             R"({"name": "desk", "dependencies": [], "devDependencies": {"electron": "30"}})");
  // Keep and blocked units each come in a pair, one without notes and one with, so the golden file
  // covers the wording for both.
  UnitReport keep = unit("ui/", {}, UnitStatus::Keep);
  UnitReport kept_with_note = unit("native/", {}, UnitStatus::Keep);
  kept_with_note.notes = {"UI code: keep in the original language.", "second"};
  UnitReport blocked = unit("web/", {}, UnitStatus::Blocked);
  UnitReport blocked_with_note = unit("db/", {}, UnitStatus::Blocked);
  blocked_with_note.notes = {"`knex` has no Rust equivalent..."};
  UnitReport glob = unit("glob/");
  glob.external_deps = {"picomatch", "svelte", "left-pad", "vendor/pkg:sub", "typescript"};
  // a/ and b/ import each other, which gives the decisions a cycle to deal with.
  UnitReport a = unit("a/");
  a.internal_deps = {"b/"};
  a.loc = 10;
  UnitReport b = unit("b/");
  b.internal_deps = {"a/"};
  b.loc = 5;
  Report report =
      report_of(Language::Ts, {keep, kept_with_note, blocked, blocked_with_note, glob, a, b});
  model::WholeApp app = detect_whole_app_shape(root, report);
  std::string out;
  for (const model::Decision& d : app.decisions)
    out += fmt::format("{} ({}): {}\n> {}\n", d.id, d.topic, d.question, d.recommendation);
  testing::expect_golden("src/whole_app/testdata/decisions.txt", out);

  // Without the Electron key the first keep decision follows the shape decision directly; in
  // other languages package.json is not read.
  report.language = Language::Python;
  app = detect_whole_app_shape(root, report);
  ASSERT_GE(app.decisions.size(), 2u);
  EXPECT_EQ(app.decisions[1].id, "D2");
  EXPECT_EQ(app.decisions[1].topic, "keep ui/");
}

TEST(WholeAppShape, PiecesFollowCyclesOutsideKeepUnits) {
  // A and B form a cycle. A also imports the keep unit K, which imports A back, but that loop must
  // not draw K into the piece.
  UnitReport a = unit("A");
  a.internal_deps = {"B", "K"};
  a.loc = 10;
  a.wave = 1;
  UnitReport b = unit("B");
  // B also imports itself, which must not add it to the piece twice: the piece holds 10 + 20 = 30
  // lines.
  b.internal_deps = {"A", "B"};
  b.loc = 20;
  b.wave = 1;
  UnitReport c = unit("C");
  // `missing` is the id of no unit and must be passed over. C imports A but nothing imports C, so
  // it stays a piece of its own and is not tangled.
  c.internal_deps = {"A", "missing"};
  c.loc = 5;
  c.wave = 2;
  // D and E import each other only through the keep unit K.
  UnitReport d = unit("D");
  d.internal_deps = {"K"};
  UnitReport e = unit("E");
  e.internal_deps = {"K"};
  UnitReport k = unit("K", {}, UnitStatus::Keep);
  // If K counted, D to K to D and E to K to E would join D, E, K and, through A, B as well into
  // one large cycle.
  k.internal_deps = {"D", "E", "A"};
  // Shuffled on purpose: the pieces must come out by wave, and D before E within wave 0, although
  // the report lists C first and E before D.
  Report report = report_of(Language::Python, {c, k, b, a, e, d});
  testing::ScratchDir scratch;
  model::WholeApp app = detect_whole_app_shape(scratch.path(), report);
  std::string out;
  for (const model::Piece& p : app.pieces)
    out += fmt::format("wave {}: {} ({} lines){}\n", p.wave, fmt::join(p.units, ","), p.loc,
                       p.tangled ? " tangled" : "");
  EXPECT_EQ(out,
            "wave 0: D (0 lines)\n"
            "wave 0: E (0 lines)\n"
            "wave 1: B,A (30 lines) tangled\n"
            "wave 2: C (5 lines)\n");
}

}  // namespace
}  // namespace zelvane::whole_app
