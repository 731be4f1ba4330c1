/*
 * Checks the texts built for a PowerShell unit: the targets JSON and wrapper path by value, the
 * wrapper and driver scripts against golden files. Small builders assemble the manifest entries,
 * so no script is parsed and no PowerShell is started.
 */
#include "languages/powershell/glue/bindings.h"

#include <gtest/gtest.h>

#include "json/write.h"
#include "support/golden.h"

namespace zelvane::codegen {
namespace {

model::ExportedFn export_fn(std::string name, std::vector<model::Param> params) {
  model::ExportedFn fn;
  fn.name = std::move(name);
  fn.params = std::move(params);
  return fn;
}

model::Param param(std::string name, std::optional<std::string> type = std::nullopt,
                   std::optional<std::string> default_value = std::nullopt) {
  model::Param p;
  p.name = std::move(name);
  p.native_type = std::move(type);
  p.default_value = std::move(default_value);
  return p;
}

// The second `f` takes the first one's place between Zeta-Item and Alpha but brings its own
// parameters, so the empty list becomes ["y"].
TEST(PowerShellTexts, TargetsKeepExportOrderAndParameterNames) {
  const std::vector<model::ExportedFn> exports{
      export_fn("Zeta-Item", {param("Name"), param("Count")}),
      export_fn("f", {}),
      export_fn("Alpha", {param("x")}),
      export_fn("f", {param("y")}),
  };
  EXPECT_EQ(json::to_string(pwsh_targets_json(exports)),
            R"({"Zeta-Item":{"params":["Name","Count"]},"f":{"params":["y"]},)"
            R"("Alpha":{"params":["x"]}})");
  // Two hyphens in the crate name show that each one is replaced, not just the first.
  model::Manifest manifest;
  manifest.crate_name = "my-unit-lib";
  EXPECT_EQ(ps_wrapper_path(manifest), "ps/my_unit_lib.ps1");
}

TEST(PowerShellTexts, WrapperAndDriverMatchTheirGoldenTexts) {
  model::Manifest manifest;
  manifest.unit = "scripts/Text.ps1";
  manifest.crate_name = "ps-text";
  // The default value is PowerShell source text with its quotes included: '-' stands in the
  // manifest just as the script writes it.
  manifest.exports = {
      export_fn("Get-Slug", {param("Text", "string"), param("Sep", "string", "'-'")}),
      export_fn("Get-Now", {}),
      // An argument variable apart from the parameters, and a quote in the name doubled.
      export_fn("Join-It's", {param("ZelvaneArgs", "object[]"), param("Items")})};
  testing::expect_golden("src/languages/powershell/glue/testdata/ps_text.ps1.golden",
                         powershell_wrapper_source(manifest));
  const std::string driver = pwsh_driver_source();
  testing::expect_golden("src/languages/powershell/glue/testdata/driver.ps1.golden", driver);
  // The driver's last line splats the run arguments into its body, so nothing may follow it.
  EXPECT_TRUE(driver.ends_with("} @ZelvaneRun\n"));
}

}  // namespace
}  // namespace zelvane::codegen
