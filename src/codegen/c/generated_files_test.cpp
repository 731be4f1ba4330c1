// The texts of a C crate and its shadow harness for a unit read by the C front end, against
// golden files.
#include <gtest/gtest.h>

#include "codegen/c/abi_module.h"
#include "codegen/c/header.h"
#include "codegen/c/port_stubs.h"
#include "codegen/c/shadow_harness.h"
#include "lang/lang.h"
#include "support/golden.h"

namespace zelvane::codegen {
namespace {

// Sets just these fields in memory; the rest of the manifest keeps its defaults.
model::Manifest shapes_manifest() {
  lang::ProjectTypes types;
  // Types are gathered from the whole testdata folder first, because listing the functions of
  // shapes.c takes them as input.
  types.c = lang::collect_c_types(testing::source_path("src/codegen/c/testdata"));
  std::string text = testing::read_source_file("src/codegen/c/testdata/shapes.c");
  model::Manifest manifest;
  manifest.unit = "shapes.c";
  manifest.language = Language::C;
  manifest.kind = model::BindingKind::CAbi;
  manifest.crate_name = "shapes-rs";
  manifest.exports = lang::list_unit_functions(Language::C, "shapes.c", text, types).first;
  return manifest;
}

TEST(CCrateTexts, MatchTheGoldenFiles) {
  model::Manifest manifest = shapes_manifest();
  // Stops before the golden comparisons when the front end lists another number of functions.
  ASSERT_EQ(manifest.exports.size(), 10u);
  // The stubs text is used twice, compared on its own and passed to the writer of the module
  // source, so a change in it can upset both golden files.
  std::string stubs = c_abi_doc_comment(manifest);
  testing::expect_golden("src/codegen/c/testdata/shapes.port.rs.golden", stubs);
  testing::expect_golden("src/codegen/c/testdata/shapes.lib.rs.golden",
                         c_abi_module_source(manifest, stubs));
  testing::expect_golden("src/codegen/c/testdata/shapes.h.golden", c_shadow_header(manifest));
  testing::expect_golden("src/codegen/c/testdata/shapes_shadow.c.golden",
                         c_shadow_harness_source(manifest));
}

}  // namespace
}  // namespace zelvane::codegen
