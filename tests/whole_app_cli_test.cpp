// `zelvane analyze --whole-app` seen from outside: the plan's whole-app section and the report's
// `whole_app` object of the fixture repositories, as their golden files hold them.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "json/read.h"
#include "json/write.h"
#include "support/file_tree.h"
#include "support/golden.h"
#include "support/run_binary.h"

namespace zelvane::testing {
namespace {

TEST(WholeAppCli, PrintsTheWholeAppPlanAndReport) {
  for (std::string_view name : {"py-cli", "py-server", "py-lib", "rb-cli", "ps-tool"}) {
    const std::string root =
        source_path(fmt::format("src/whole_app/testdata/fixtures/{}", name)).string();
    const BinaryRun plan = run_zelvane({"analyze", root, "--whole-app"});
    ASSERT_EQ(plan.exit_code, 0) << plan.err;
    const std::size_t section = plan.out.find("\n## Whole app\n");
    ASSERT_NE(section, std::string::npos) << name;
    EXPECT_EQ(plan.out.substr(section),
              read_source_file(fmt::format("src/whole_app/testdata/{}.md", name)));

    const BinaryRun report = run_zelvane({"analyze", root, "--whole-app", "--json"});
    ASSERT_EQ(report.exit_code, 0) << report.err;
    const json::Value value = json::parse(report.out);
    ASSERT_NE(value.find("whole_app"), nullptr) << name;
    EXPECT_EQ(json::to_pretty_string(*value.find("whole_app")) + "\n",
              read_source_file(fmt::format("src/whole_app/testdata/{}.json", name)));
  }
  const BinaryRun without = run_zelvane(
      {"analyze", source_path("src/whole_app/testdata/fixtures/py-cli").string(), "--json"});
  EXPECT_EQ(without.out.find("\"whole_app\""), std::string::npos);
}

// A gin server started with `r.Run()` is a server in the plan, as `app front-door` builds it.
TEST(WholeAppCli, GinServerIsPlannedAsAServer) {
  ScratchDir scratch;
  const std::filesystem::path root = scratch.path() / "ping";
  std::filesystem::create_directories(root);
  write_file(root / "go.mod",
             "module example.com/ping\n\ngo 1.21\n\nrequire github.com/gin-gonic/gin v1.9.1\n");
  write_file(root / "main.go",
             "package main\n\nimport \"github.com/gin-gonic/gin\"\n\nfunc main() {\n\tr := "
             "gin.Default()\n\tr.GET(\"/ping\", func(c *gin.Context) { c.JSON(200, gin.H{}) "
             "})\n\tr.Run()\n}\n");
  const BinaryRun plan = run_zelvane({"analyze", root.string(), "--whole-app"});
  ASSERT_EQ(plan.exit_code, 0) << plan.err;
  EXPECT_NE(plan.out.find("Shape: **server**."), std::string::npos) << plan.out;
  EXPECT_NE(plan.out.find("an axum front door (`app front-door`)"), std::string::npos) << plan.out;
}

}  // namespace
}  // namespace zelvane::testing
