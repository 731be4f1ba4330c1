// The whole-app view as the analysis gives it: the report's whole-app JSON object and the plan's
// whole-app section for fixture repositories, against golden files.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "analyze/driver.h"
#include "analyze/plan.h"
#include "analyze/report_json.h"
#include "base/error.h"
#include "json/write.h"
#include "support/file_tree.h"
#include "support/golden.h"
#include "support/run_binary.h"
#include "whole_app/shape.h"

namespace zelvane::analyze {
namespace {

using model::Report;
using model::UnitReport;
using model::UnitStatus;
using whole_app::detect_entry_points;
using whole_app::detect_whole_app_shape;

// Builds a unit by hand. Fields not passed here keep their defaults, so a test sets dependencies,
// wave and line count on the result where it needs them.
UnitReport unit(std::string id, std::vector<std::string> files = {},
                UnitStatus status = UnitStatus::Ready) {
  UnitReport u;
  u.id = std::move(id);
  u.files = std::move(files);
  u.status = status;
  return u;
}

// Keeps the units in the order given. Packages and the whole-app view are left for the caller, who
// sets the packages first because `detect_whole_app_shape` is handed the report.
Report report_of(Language language, std::vector<UnitReport> units) {
  Report report;
  report.language = language;
  report.units = std::move(units);
  return report;
}

// The whole-app JSON object and the plan's whole-app section, as goldens.
void expect_whole_app_goldens(const Report& report, std::string_view name) {
  std::string plan = render_plan_markdown(report, name);
  // The golden holds everything from this heading to the end of the plan, so a section rendered
  // after it would show up in the comparison too.
  std::size_t section = plan.find("\n## Whole app\n");
  // Without this stop, `substr` would throw on `npos`. The assertion returns from this helper
  // only, so a loop in the caller goes on to its next fixture.
  ASSERT_NE(section, std::string::npos);
  testing::expect_golden(fmt::format("src/whole_app/testdata/{}.md", name), plan.substr(section));
  json::Value json = report_to_json(report);
  testing::expect_golden(fmt::format("src/whole_app/testdata/{}.json", name),
                         json::to_pretty_string(*json.find("whole_app")) + "\n");
}

TEST(WholeAppShape, AnalysedFixtures) {
  // Each name serves twice: `py-cli` is the folder under `fixtures` and also the stem of
  // `py-cli.md` and `py-cli.json`.
  for (std::string_view name : {"py-cli", "py-server", "py-lib", "rb-cli", "ps-tool"}) {
    std::filesystem::path root =
        testing::source_path(fmt::format("src/whole_app/testdata/fixtures/{}", name));
    Report report = analyze_repository(root, std::nullopt);
    // The view is worked out from the finished report and stored in it before the goldens are
    // compared, since both renderings take the report alone.
    report.whole_app = detect_whole_app_shape(root, report);
    expect_whole_app_goldens(report, name);
  }
}

// TypeScript/JavaScript repositories are not analysed by this build yet: the reports below stand
// for what the analysis gives the two fixtures.
TEST(WholeAppShape, TypeScriptFixtures) {
  std::filesystem::path cli_root = testing::source_path("src/whole_app/testdata/fixtures/ts-cli");
  UnitReport bin = unit("bin/notes.js", {"bin/notes.js"});
  bin.package = "@acme/notes";
  // The dependency is given by unit id and has to match the id of `main` below. It is also why
  // this unit is in wave 1 while `main` keeps the default wave.
  bin.internal_deps = {"src/main.ts"};
  bin.wave = 1;
  bin.loc = 3;
  UnitReport main = unit("src/main.ts", {"src/main.ts"});
  main.package = "@acme/notes";
  main.external_deps = {"commander", "left-pad"};
  main.loc = 7;
  // Units are listed by id, not by wave: `bin/notes.js` comes before `src/main.ts` although it
  // depends on it.
  Report cli = report_of(Language::Ts, {bin, main});
  cli.packages = {{.name = "@acme/notes", .dir = ""}};
  // Detection gets the real fixture folder together with the report made by hand, so ids and file
  // paths above must agree with the files on disk.
  cli.whole_app = detect_whole_app_shape(cli_root, cli);
  expect_whole_app_goldens(cli, "ts-cli");

  std::filesystem::path server_root =
      testing::source_path("src/whole_app/testdata/fixtures/ts-server");
  UnitReport server = unit("src/server.ts", {"src/server.ts"});
  server.internal_deps = {"src/routes.ts"};
  server.external_deps = {"express"};
  server.wave = 1;
  server.loc = 5;
  UnitReport routes = unit("src/routes.ts", {"src/routes.ts"});
  routes.external_deps = {"zod"};
  routes.loc = 5;
  // Again in order of id, which here puts the dependency `src/routes.ts` ahead of the server that
  // uses it.
  Report api = report_of(Language::Ts, {routes, server});
  api.packages = {{.name = "api", .dir = ""}};
  api.whole_app = detect_whole_app_shape(server_root, api);
  expect_whole_app_goldens(api, "ts-server");
}

// The units and entry points taken without parsing any file are those of the full analysis:
// the same unit ids and files, packages, shape and entry points.
TEST(WholeAppShape, EntryPointsWithoutParsingMatchTheAnalysis) {
  for (std::string_view relative :
       {"src/whole_app/testdata/fixtures/py-cli", "src/whole_app/testdata/fixtures/py-server",
        "src/whole_app/testdata/fixtures/py-lib", "src/whole_app/testdata/fixtures/rb-cli",
        "src/whole_app/testdata/fixtures/ps-tool", "examples/python-app", "examples/ts-app",
        "src/analyze/testdata/fixtures/go-app", "src/analyze/testdata/fixtures/c-lib"}) {
    SCOPED_TRACE(relative);
    std::filesystem::path root = testing::source_path(relative);
    Report full = analyze_repository(root, std::nullopt);
    full.whole_app = detect_whole_app_shape(root, full);
    Report light = analyze_units(root, std::nullopt);
    model::WholeApp entries = detect_entry_points(root, light);

    EXPECT_EQ(light.language, full.language);
    // The loops below index both lists with one counter, so unequal lengths must end the test
    // here. That also skips the fixtures still to come.
    ASSERT_EQ(light.units.size(), full.units.size());
    for (std::size_t i = 0; i < full.units.size(); ++i) {
      EXPECT_EQ(light.units[i].id, full.units[i].id);
      EXPECT_EQ(light.units[i].files, full.units[i].files);
    }
    ASSERT_EQ(light.packages.size(), full.packages.size());
    for (std::size_t i = 0; i < full.packages.size(); ++i) {
      EXPECT_EQ(light.packages[i].name, full.packages[i].name);
      EXPECT_EQ(light.packages[i].dir, full.packages[i].dir);
    }
    EXPECT_EQ(entries.shape, full.whole_app->shape);
    ASSERT_EQ(entries.entry_points.size(), full.whole_app->entry_points.size());
    for (std::size_t i = 0; i < entries.entry_points.size(); ++i) {
      const model::EntryPoint& a = entries.entry_points[i];
      const model::EntryPoint& b = full.whole_app->entry_points[i];
      // Entry points are compared position by position on all four fields, so a different order
      // fails as well as a different value.
      EXPECT_EQ(std::tie(a.kind, a.path, a.name, a.evidence),
                std::tie(b.kind, b.path, b.name, b.evidence));
    }
  }
}

// Without parsing, the same repositories are refused with the same messages.
TEST(WholeAppShape, UnitsWithoutParsingRefuseWhatTheAnalysisRefuses) {
  testing::ScratchDir scratch;
  std::filesystem::path go_only = scratch.path() / "go-only";
  testing::write_file(go_only / "go.mod", "module example.com/tool\n\ngo 1.22\n");
  testing::write_file(go_only / "main.go", "package main\n\nfunc main() {}\n");
  // One root is never created, and the other holds Go sources only while Python is asked for.
  for (const std::filesystem::path& root : {scratch.path() / "missing", go_only}) {
    SCOPED_TRACE(root.string());
    // A call that does not throw leaves its string empty. The check that `full_error` is not empty
    // keeps two silent successes from passing as equal messages.
    std::string full_error, light_error;
    try {
      analyze_repository(root, Language::Python);
    } catch (const Error& e) {
      full_error = e.what();
    }
    try {
      analyze_units(root, Language::Python);
    } catch (const Error& e) {
      light_error = e.what();
    }
    EXPECT_FALSE(full_error.empty());
    EXPECT_EQ(light_error, full_error);
  }
}

}  // namespace
}  // namespace zelvane::analyze
