/*
 * Checks the text that the Go batch generators produce for a one-function manifest, and the
 * messages they give when a signature cannot be batched. Each case builds a manifest and a scan of
 * a small Rust port through `unit`, then passes both to the generators; `refusal` flattens the
 * returned variant to a message. No Go or Rust code is compiled or run, so the expected strings
 * pin the generated text itself.
 */
#include "codegen/go/batch_glue.h"

#include <gtest/gtest.h>

#include "codegen/common/port_scan.h"

namespace zelvane::codegen {
namespace {

struct Unit {
  model::Manifest manifest;
  model::PortScan scan;
};

// Score(p0 <item>, p1 <other>) <results>, batched over p0, with the port `port`.
Unit unit(std::string_view item, std::string_view other, std::string_view results,
          std::string_view port) {
  Unit u;
  u.manifest.root = "/nonexistent-go-unit";
  u.manifest.unit = "calc";
  u.manifest.language = Language::Go;
  u.manifest.kind = model::BindingKind::Ffi;
  u.manifest.crate_name = "calc-rs";
  model::ExportedFn fn{.name = "Score", .file = "calc.go", .line = 3};
  fn.params.push_back({.name = "text", .native_type = std::string(item)});
  fn.params.push_back({.name = "weight", .native_type = std::string(other)});
  // The Go result list goes in as one string, so `(float64, error)` still has to be taken apart by
  // the code under test.
  fn.native_return = std::string(results);
  u.manifest.exports.push_back(fn);
  u.manifest.batches.push_back({.function = "Score", .param = "text"});
  u.scan = scan_port_source(port);
  // Comes last because it works on the finished exports and the scanned functions together.
  match_port_names(u.manifest, u.scan.functions);
  return u;
}

// Gives an empty string when glue was produced, so an expected message of "" in the table below
// stands for acceptance.
std::string refusal(const Unit& u) {
  auto glue = go_batch_glue(u.manifest, u.scan);
  const auto* refused = std::get_if<BatchRefusal>(&glue);
  return refused != nullptr ? refused->message : "";
}

TEST(GoBatchGlue, RefusesWhatCannotCrossAsABatch) {
  // Four of the five cases share this port, so their outcome depends on the Go types alone.
  const std::string_view port = "pub fn score(text: String, weight: f64) -> f64 { 0.0 }";
  // An `error` beside one value still counts as a single result, while `(int, string)` has two
  // values and is refused. The last case keeps the Go signature plain and changes the port
  // instead, which then has `other` but no `score`.
  const std::pair<Unit, std::string> cases[] = {
      {unit("string", "float64", "(float64, error)", port), ""},
      {unit("string", "uint64", "float64", port),
       "Go batches take numbers, booleans and strings; `weight` is `uint64`"},
      {unit("string", "float64", "(int, string)", port), "`Score` must return one value to batch"},
      {unit("string", "float64", "[]int", port),
       "Go batches return numbers, booleans or strings; `Score` returns `[]int`"},
      {unit("string", "float64", "float64", "pub fn other(text: String) -> f64 { 0.0 }"),
       "`Score` is not a function of src/port.rs (functions: other)"},
  };
  for (const auto& [u, message] : cases) {
    EXPECT_EQ(refusal(u), message);
    // A refused batch leaves the C declarations out and stops the Rust side's build.
    if (!message.empty()) {
      EXPECT_EQ(c_batch_header(u.manifest, u.scan), "");
      EXPECT_TRUE(std::holds_alternative<BatchRefusal>(cgo_batch_glue(u.manifest, u.scan)));
    }
  }
}

TEST(GoBatchGlue, AnErrorResultComesBackFromRunAndRank) {
  const Unit u = unit("string", "float64", "(float64, error)",
                      "pub fn score(text: String, weight: f64) -> Result<f64, String> { Ok(0.0) }");
  const std::string go = std::get<std::string>(go_batch_glue(u.manifest, u.scan));
  EXPECT_NE(go.find("func (zv *ScoreBatch) Run(weight float64) ([]float64, error) {"),
            std::string::npos)
      << go;
  EXPECT_NE(go.find("func (zv *ScoreBatch) Rank(weight float64, min float64) ([]int, error) {"),
            std::string::npos);
  // A nil slice goes back with the error, so a failed batch gives the Go caller no partial
  // results.
  EXPECT_NE(go.find("\t\treturn nil, zelvaneToErr(zelvaneErr(errp))\n"), std::string::npos);
  // The header is compared whole, so the order of the declarations counts as well as their text.
  // The string items cross as one block of bytes with a list of lengths, while `weight` stays a
  // plain `double`.
  EXPECT_EQ(c_batch_header(u.manifest, u.scan),
            "void zelvane_b_take_strings(void *res, uint8_t *buf, size_t len, size_t *lens, "
            "size_t cap);\n"
            "void *zelvane_b_Score_new(const uint8_t *bytes, size_t bytes_len, const size_t *lens, "
            "size_t count);\n"
            "void zelvane_b_Score_free(void *h);\n"
            "int zelvane_b_Score_run(const void *h, double weight, double *out, size_t cap, char "
            "**err);\n"
            "int zelvane_b_Score_rank(const void *h, double weight, double min, uint32_t *order, "
            "size_t cap, size_t *n, char **err);\n");
  // String results have no ranking and cross as one list taken afterwards.
  const Unit text = unit("int", "string", "string",
                         "pub fn score(text: i64, weight: String) -> String { String::new() }");
  // Here the item is a number and the extra argument a string, so `weight` is what becomes a
  // pointer and a length.
  const std::string header = c_batch_header(text.manifest, text.scan);
  EXPECT_NE(header.find("int zelvane_b_Score_run(const void *h, const uint8_t *weight_ptr, size_t "
                        "weight_len, void **res, size_t *total, char **err);\n"),
            std::string::npos)
      << header;
  EXPECT_EQ(header.find("_rank"), std::string::npos);
}

}  // namespace
}  // namespace zelvane::codegen
