// The whole-app view as the analysis gives it: the report's whole-app JSON object and the plan's
// whole-app section for fixture repositories, against golden files.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "analyze/driver.h"
#include "analyze/plan.h"
#include "analyze/report_json.h"
#include "json/write.h"
#include "support/golden.h"
#include "whole_app/shape.h"

namespace zelvane::analyze {
namespace {

using model::Report;
using model::UnitReport;
using model::UnitStatus;
using whole_app::detect_whole_app_shape;

UnitReport unit(std::string id, std::vector<std::string> files = {},
                UnitStatus status = UnitStatus::Ready) {
  UnitReport u;
  u.id = std::move(id);
  u.files = std::move(files);
  u.status = status;
  return u;
}

Report report_of(Language language, std::vector<UnitReport> units) {
  Report report;
  report.language = language;
  report.units = std::move(units);
  return report;
}

// The whole-app JSON object and the plan's whole-app section, as goldens.
void expect_whole_app_goldens(const Report& report, std::string_view name) {
  std::string plan = render_plan_markdown(report, name);
  std::size_t section = plan.find("\n## Whole app\n");
  ASSERT_NE(section, std::string::npos);
  testing::expect_golden(fmt::format("src/whole_app/testdata/{}.md", name), plan.substr(section));
  json::Value json = report_to_json(report);
  testing::expect_golden(fmt::format("src/whole_app/testdata/{}.json", name),
                         json::to_pretty_string(*json.find("whole_app")) + "\n");
}

TEST(WholeAppShape, AnalysedFixtures) {
  for (std::string_view name : {"py-cli", "py-server", "py-lib", "rb-cli", "ps-tool"}) {
    std::filesystem::path root =
        testing::source_path(fmt::format("src/whole_app/testdata/fixtures/{}", name));
    Report report = analyze_repository(root, std::nullopt);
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
  bin.internal_deps = {"src/main.ts"};
  bin.wave = 1;
  bin.loc = 3;
  UnitReport main = unit("src/main.ts", {"src/main.ts"});
  main.package = "@acme/notes";
  main.external_deps = {"commander", "left-pad"};
  main.loc = 7;
  Report cli = report_of(Language::Ts, {bin, main});
  cli.packages = {{.name = "@acme/notes", .dir = ""}};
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
  Report api = report_of(Language::Ts, {routes, server});
  api.packages = {{.name = "api", .dir = ""}};
  api.whole_app = detect_whole_app_shape(server_root, api);
  expect_whole_app_goldens(api, "ts-server");
}

}  // namespace
}  // namespace zelvane::analyze
