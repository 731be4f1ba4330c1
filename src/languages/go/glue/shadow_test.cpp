/*
 * Builds a small Go package on disk and a two-function manifest, generates its shadow package
 * source and checks it by fragments. One function changes its argument and returns an error, the
 * other is variadic with a plain result, so the two take different paths through the generator.
 * Where gofmt is installed, the whole text is then parsed too.
 */
#include "languages/go/glue/shadow.h"

#include <gtest/gtest.h>

#include "support/cargo_shim.h"
#include "support/file_tree.h"
#include "support/run_binary.h"

namespace zelvane::codegen {
namespace {

namespace fs = std::filesystem;

bool contains(const std::string& text, std::string_view part) {
  return text.find(part) != std::string::npos;
}

TEST(GoShadow, RunsBothSidesAndComparesByMode) {
  testing::ScratchDir scratch;
  // The manifest lists functions alone, so the Point alias and the ErrEmpty variable expected
  // below have to come from this source.
  testing::write_file(scratch.path() / "geo/geo.go",
                      "package geo\n\nimport \"errors\"\n\nvar ErrEmpty = errors.New(\"empty\")\n\n"
                      "type Point struct{ X, Y float64 }\n");
  model::Manifest manifest;
  manifest.root = scratch.path();
  manifest.unit = "geo";
  manifest.crate_name = "geo-rs";
  model::ExportedFn scale;
  scale.name = "Scale";
  scale.params = {{.name = "points", .native_type = "[]Point"},
                  {.name = "by", .native_type = "float64"}};
  scale.native_return = "(error)";
  // Because Scale changes points, the port needs its own copy, rc0, taken before the original
  // runs; a later copy would hold the already changed values.
  scale.mutates = {"points"};
  model::ExportedFn sum;
  sum.name = "Sum";
  // For a variadic parameter the native type is the element type: int here becomes xs ...int in
  // the signature and xs... in the call.
  sum.params = {{.name = "xs", .rest = true, .native_type = "int"}};
  sum.native_return = "(int)";
  manifest.exports = {scale, sum};

  const std::string text = go_shadow_source(manifest, "example.com/geo");
  EXPECT_TRUE(contains(text, "package geo\n"));
  EXPECT_TRUE(contains(text, "\torig \"example.com/geo\"\n\tport \"zelvane.local/geo_rs\"\n"));
  EXPECT_TRUE(contains(text, "type Point = orig.Point\n"));
  EXPECT_TRUE(contains(text, "var ErrEmpty = orig.ErrEmpty\n"));
  EXPECT_TRUE(contains(text, "func Scale(points []Point, by float64) error {\n"));
  EXPECT_TRUE(
      contains(text, "\trc0 := convert[[]port.Point](points)\n\to0 := orig.Scale(points, by)\n"));
  EXPECT_TRUE(contains(text,
                       "\t\t\tn0 := port.Scale(rc0, by)\n"
                       "\t\t\tcompare(\"Scale\", []any{errText(o0), points}, "
                       "[]any{errText(remapErr(n0)), rc0})\n"));
  EXPECT_TRUE(contains(text, "func Sum(xs ...int) int {\n"));
  EXPECT_TRUE(contains(text, "\t\tn0 := port.Sum(xs...)\n\t\treturn n0\n"));

  const std::optional<fs::path> gofmt = testing::find_program("gofmt");
  if (!gofmt) return;
  testing::write_file(scratch.path() / "shadow/geo.go", text);
  // gofmt fails on source it cannot parse, which the fragment checks would not notice.
  const testing::BinaryRun run =
      testing::run_program(gofmt->string(), {"-l", (scratch.path() / "shadow").string()});
  EXPECT_EQ(run.exit_code, 0) << run.err;
}

}  // namespace
}  // namespace zelvane::codegen
