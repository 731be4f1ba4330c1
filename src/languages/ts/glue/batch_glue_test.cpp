/*
 * Checks the text generated for batches by searching it for expected fragments. Each test scans a
 * small port source with `scan_port_source`, pairs the scan with a manifest from `manifest_of`,
 * and reads the returned variant, where index 0 holds the generated text and index 1 the refusal.
 * The last test reads parameters and bodies back out of the generated Rust, to show that a port's
 * parameter names do not clash with names the glue makes up.
 */
#include "languages/ts/glue/batch_glue.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "codegen/common/port_scan.h"
#include "codegen/common/rust_fn_shape.h"

namespace zelvane::codegen {
namespace {

// Sets only the kind and the batches; the other manifest fields keep their defaults.
model::Manifest manifest_of(model::BindingKind kind, std::vector<model::Batch> batches) {
  model::Manifest manifest;
  manifest.kind = kind;
  manifest.batches = std::move(batches);
  return manifest;
}

bool has(const std::string& text, std::string_view part) {
  return text.find(part) != std::string::npos;
}

// One parameter each, but three result types: bool, i64 and String. The refusal test expects the
// names in this source order.
constexpr std::string_view kCounts =
    "pub fn count(n: i64) -> bool {\n    true\n}\n"
    "pub fn score(x: f64) -> i64 {\n    0\n}\n"
    "pub fn name(text: &str) -> String {\n    String::new()\n}\n";

TEST(BatchGlue, NapiHelpersOnlyWhereABatchNeedsThem) {
  const model::PortScan scan = scan_port_source(kCounts);
  // An i64 goes in and a bool comes out: there is nothing to join, split or rank, so those helpers
  // must be absent.
  const model::Manifest numbers = manifest_of(model::BindingKind::Napi, {{"count", "n"}});
  const std::string text = std::get<0>(napi_wasm_batch_glue(numbers, scan));
  EXPECT_FALSE(has(text, "JoinedStrings"));
  EXPECT_FALSE(has(text, "fn split_joined"));
  EXPECT_FALSE(has(text, "pub fn rank("));
  EXPECT_TRUE(has(text, "-> napi::Result<napi::bindgen_prelude::Uint8Array>"));
  EXPECT_EQ(js_loader_batch_block(numbers, scan), "");

  // Strings in and out for `name`, an f64 in and an i64 out for `score`: together they call for
  // each helper the first manifest did without.
  const model::Manifest strings =
      manifest_of(model::BindingKind::Napi, {{"name", "text"}, {"score", "x"}});
  const std::string both = std::get<0>(napi_wasm_batch_glue(strings, scan));
  EXPECT_TRUE(has(both, "pub struct JoinedStrings"));
  EXPECT_TRUE(has(both, "fn split_joined"));
  EXPECT_TRUE(has(both, "pub fn run_joined(&self, ) -> napi::Result<JoinedStrings>"));
  EXPECT_TRUE(has(both, "pub fn from_float64("));
  EXPECT_TRUE(has(both, "pub fn rank(&self, min: f64)"));
  EXPECT_TRUE(has(both, "in one call, on all cores;"));
  const std::string loader = js_loader_batch_block(strings, scan);
  // One literal spans the three loops, so their order is checked too. `NameBatch` appears twice
  // because its strings are joined going in and split coming back.
  EXPECT_TRUE(has(loader,
                  "for (const name of ['NameBatch']) joinItems(name)\n"
                  "for (const name of ['ScoreBatch']) packNumbers(name)\n"
                  "for (const name of ['NameBatch']) splitResults(name)\n"));
}

TEST(BatchGlue, WasmRunsOnOneThreadAndMapsErrors) {
  const model::PortScan scan = scan_port_source(kCounts);
  const std::string text = std::get<0>(
      napi_wasm_batch_glue(manifest_of(model::BindingKind::Wasm, {{"score", "x"}}), scan));
  EXPECT_TRUE(has(text, "in one call;"));
  EXPECT_TRUE(has(text, ".iter()"));
  EXPECT_FALSE(has(text, "rayon"));
  EXPECT_TRUE(has(text, "#[wasm_bindgen(js_class = \"ScoreBatch\")]"));
  // The i64 results of `score` leave as f64, hence `Vec<f64>` here and the cast below.
  EXPECT_TRUE(has(text, "pub fn run(&self, ) -> Result<Vec<f64>, JsError>"));
  EXPECT_TRUE(has(text, ".map_err(|e| JsError::new(&e))?;"));
  EXPECT_TRUE(has(text, "Ok(out.into_iter().map(|x| x as f64).collect())"));
}

TEST(BatchGlue, RefusalsStopJsGlue) {
  const model::PortScan scan = scan_port_source(kCounts);
  auto js = napi_wasm_batch_glue(manifest_of(model::BindingKind::Napi, {{"nope", "x"}}), scan);
  // Stops the test here on a wrong index, since `std::get<1>` would throw on a variant that holds
  // generated text.
  ASSERT_EQ(js.index(), 1u);
  EXPECT_EQ(std::get<1>(js),
            "`nope` is not a function of src/port.rs (functions: count, score, "
            "name)");
}

// A parameter named like the threshold, a helper or a local of the glue keeps its name: the
// glue's own names move aside or go by path.
TEST(BatchGlue, NoJsParameterNameHidesAGeneratedName) {
  for (const char* name : {"min", "run", "joined", "out", "order", "hits", "r", "i", "e", "x"}) {
    for (const auto kind : {model::BindingKind::Napi, model::BindingKind::Wasm}) {
      for (const char* returns : {"f64", "String"}) {
        const std::string port =
            fmt::format("pub fn score(text: String, {}: f64) -> {} {{ todo!() }}\n", name, returns);
        const std::string all = std::get<0>(
            napi_wasm_batch_glue(manifest_of(kind, {{"score", "text"}}), scan_port_source(port)));
        // Searches from the class's impl on, past the helpers. If it is missing, `substr` gets
        // `npos` and throws, which fails the test too.
        const std::string text = all.substr(all.find("impl ScoreBatch"));
        for (const char* head : {"fn run(", "fn run_joined(", "fn rank("}) {
          const RustFnShape fn = rust_fn_shape(text, head);
          // A method this variant lacks has no parameters to check.
          if (fn.params.empty()) continue;
          const std::set<std::string> distinct(fn.params.begin(), fn.params.end());
          EXPECT_EQ(distinct.size(), fn.params.size()) << name << "\n" << text;
          EXPECT_TRUE(distinct.contains(name)) << name << "\n" << text;
          EXPECT_FALSE(bare_calls(fn.body).contains(name)) << name << "\n" << fn.body;
          EXPECT_EQ(hidden_params(fn), std::vector<std::string>{}) << name << "\n" << fn.body;
        }
        const RustFnShape rank = rust_fn_shape(text, "fn rank(");
        // String results have no `rank`; for f64 results its last parameter is the threshold.
        EXPECT_EQ(rank.params.empty(), std::string_view(returns) == "String") << text;
        if (rank.params.empty()) continue;
        const std::string& min = rank.params.back();
        // A port parameter `min` keeps its name and pushes the threshold to `min2`, which the
        // comparison must then use.
        EXPECT_EQ(min, std::string_view(name) == "min" ? "min2" : "min");
        EXPECT_NE(rank.body.find(fmt::format("*r >= {})", min)), std::string::npos) << rank.body;
      }
    }
  }
}

}  // namespace
}  // namespace zelvane::codegen
