/*
 * Checks the Rust text that pyo3_batch_glue returns, by searching it for fragments and by taking
 * apart the generated `run` and `rank` methods; the Rust itself is not compiled here. Each test
 * turns a small port source into a scan, names a function and one of its parameters as a batch,
 * and reads the returned variant: PyBatchGlue on success, a message on refusal. The expected
 * fragments include spacing and line breaks, so a change of layout in the glue shows up here too.
 */
#include "languages/python/glue/batch_glue.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "codegen/common/port_scan.h"
#include "codegen/common/rust_fn_shape.h"

namespace zelvane::codegen {
namespace {

model::Manifest manifest_of(model::BindingKind kind, std::vector<model::Batch> batches) {
  model::Manifest manifest;
  manifest.kind = kind;
  manifest.batches = std::move(batches);
  return manifest;
}

bool has(const std::string& text, std::string_view part) {
  return text.find(part) != std::string::npos;
}

constexpr std::string_view kCounts =
    "pub fn count(n: i64) -> bool {\n    true\n}\n"
    "pub fn score(x: f64) -> i64 {\n    0\n}\n"
    "pub fn name(text: &str) -> String {\n    String::new()\n}\n";

// The search resumes one character after each hit, so overlapping hits count as well: `aa` is
// found twice in `aaa`.
size_t count(const std::string& text, std::string_view what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
    ++n;
  return n;
}

// The mapping helper is written once for every batch the port runs per item, and not at all when
// each batch has the port's own index.
TEST(Pyo3BatchGlue, WritesTheMappingHelperOnceForTheBatchesWithoutAnIndex) {
  // The first port has no index type, so both batches map through the one shared helper. The
  // second declares ScoreIndex and LabelIndex; LabelIndex counts as the port's own index although
  // it has no `rank`.
  const struct {
    const char* port;
    size_t helpers;
    size_t mapped_runs;
  } cases[] = {
      {"pub fn score(text: String, item: i64) -> f64 { 0.0 }\n"
       "pub fn label(text: &str) -> Result<String, String> { Ok(String::new()) }\n",
       1, 2},
      {"pub fn score(text: String, item: i64) -> f64 { 0.0 }\n"
       "pub fn label(text: &str) -> Result<String, String> { Ok(String::new()) }\n"
       "pub struct ScoreIndex {}\nimpl ScoreIndex {\n    pub fn rank(&self) {}\n}\n"
       "pub struct LabelIndex {}\n",
       0, 0},
  };
  for (const auto& c : cases) {
    model::Manifest manifest;
    manifest.batches = {{.function = "score", .param = "text"},
                        {.function = "label", .param = "text"}};
    const model::PortScan scan = scan_port_source(c.port);
    auto glue = pyo3_batch_glue(manifest, scan);
    // The streamed std::get runs only when the assertion fails, when the variant does hold the
    // message; on success it would throw.
    ASSERT_TRUE(std::holds_alternative<PyBatchGlue>(glue)) << std::get<std::string>(glue);
    const std::string& text = std::get<PyBatchGlue>(glue).text;
    EXPECT_EQ(count(text, "fn batch_map<"), c.helpers) << text;
    EXPECT_EQ(count(text, "batch_map(py,"), c.mapped_runs) << text;
    // `score` cannot fail and owns its text, so its call is wrapped in Ok and clones the item;
    // `label` already returns a Result and borrows, so it is called directly.
    if (c.mapped_runs > 0) {
      // A parameter named like the mapped item keeps its own value in the call.
      EXPECT_NE(text.find("|item2| Ok::<_, String>(port::score(item2.clone(), item))"),
                std::string::npos)
          << text;
      EXPECT_NE(text.find("|item| port::label(item.as_str())"), std::string::npos) << text;
    }
  }
}

// A parameter named like the interpreter token, the threshold, a helper or a local of the glue
// keeps its name (it is Python's keyword): the glue's own names move aside or go by path.
TEST(Pyo3BatchGlue, NoParameterNameHidesAGeneratedName) {
  for (const char* name :
       {"py", "min", "error", "batch_map", "item", "out", "order", "hits", "r", "i", "detach"}) {
    for (const bool own_index : {false, true}) {
      std::string port =
          fmt::format("pub fn score(text: String, {}: f64) -> f64 {{ 0.0 }}\n", name);
      if (own_index)
        port += "pub struct ScoreIndex {}\nimpl ScoreIndex {\n    pub fn rank() {}\n}\n";
      model::Manifest manifest;
      manifest.batches = {{.function = "score", .param = "text"}};
      auto glue = pyo3_batch_glue(manifest, scan_port_source(port));
      ASSERT_TRUE(std::holds_alternative<PyBatchGlue>(glue)) << std::get<std::string>(glue);
      const std::string& all = std::get<PyBatchGlue>(glue).text;
      // Cuts off what precedes the class methods, such as the default index source and the mapping
      // helper, so that the lookups below start at the methods. If the marker were missing, substr
      // would throw.
      const std::string text = all.substr(all.find("#[pymethods]"));
      for (const char* head : {"fn run", "fn rank("}) {
        const RustFnShape fn = rust_fn_shape(text, head);
        // The set drops repeats, so equal sizes prove that no two parameters share a name.
        const std::set<std::string> distinct(fn.params.begin(), fn.params.end());
        EXPECT_EQ(distinct.size(), fn.params.size()) << name << "\n" << text;
        EXPECT_TRUE(distinct.contains(name)) << name << "\n" << text;
        EXPECT_FALSE(bare_calls(fn.body).contains(name)) << name << "\n" << fn.body;
        EXPECT_EQ(hidden_params(fn), std::vector<std::string>{}) << name << "\n" << fn.body;
      }
      const RustFnShape rank = rust_fn_shape(text, "fn rank(");
      ASSERT_FALSE(rank.params.empty()) << text;
      // The threshold is the last parameter of `rank`. It is called `min` unless the port's
      // parameter already is, and then becomes `min2`.
      const std::string& min = rank.params.back();
      EXPECT_EQ(min, std::string_view(name) == "min" ? "min2" : "min");
      // An index with its own `rank` receives the threshold as an argument; otherwise the
      // generated code compares each result with it.
      EXPECT_NE(rank.body.find(own_index ? fmt::format(".rank({}, {})", name, min)
                                         : fmt::format("*r >= {})", min)),
                std::string::npos)
          << rank.body;
    }
  }
}

// A refused batch leaves out only its own entry of the Python glue.
TEST(BatchGlue, RefusalsStopOnlyTheBadPythonEntry) {
  const model::PortScan scan = scan_port_source(kCounts);
  // `score` in kCounts takes only `x`, so asking for `y` yields the message in place of any glue.
  auto py = pyo3_batch_glue(manifest_of(model::BindingKind::Pyo3, {{"score", "y"}}), scan);
  ASSERT_TRUE(std::holds_alternative<std::string>(py));
  EXPECT_EQ(std::get<std::string>(py), "`score` has no parameter `y` (parameters: x)");
}

TEST(BatchGlue, PythonClassReleasesTheInterpreterAndRanks) {
  const model::PortScan scan = scan_port_source(
      "pub struct ScoreIndex {\n    items: Vec<f64>,\n}\n\nimpl ScoreIndex {\n"
      "    pub fn rank(&self, bias: f64, min: f64) -> Result<Vec<u32>, String> {\n"
      "        todo!()\n    }\n}\n\n"
      "pub fn score(x: f64, bias: f64) -> f64 {\n    x + bias\n}\n");
  auto glue = pyo3_batch_glue(manifest_of(model::BindingKind::Pyo3, {{"score", "x"}}), scan);
  ASSERT_TRUE(std::holds_alternative<PyBatchGlue>(glue));
  const PyBatchGlue& made = std::get<PyBatchGlue>(glue);
  EXPECT_EQ(made.classes, std::vector<std::string>{"ScoreBatch"});
  // The port's own ScoreIndex is used, so no default index may be written beside it.
  EXPECT_FALSE(has(made.text, "DefaultIndex"));
  EXPECT_TRUE(has(made.text, "fn run(&self, py: Python<'_>, bias: f64) -> PyResult<Vec<f64>>"));
  EXPECT_TRUE(has(made.text, "py.detach(|| self.inner.run(bias)).map_err(crate::error)\n"));
  EXPECT_TRUE(has(made.text,
                  "py.detach(|| self.inner.rank(bias, min)).map_err(crate::error)?;\n"
                  "        let order: Vec<u32> = out;"));
}

}  // namespace
}  // namespace zelvane::codegen
