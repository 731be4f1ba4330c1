#include "codegen/python/batch_glue.h"

#include <gtest/gtest.h>

#include <string>

#include "codegen/common/port_scan.h"

namespace zelvane::codegen {
namespace {

size_t count(const std::string& text, std::string_view what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
    ++n;
  return n;
}

// The mapping helper is written once for every batch the port runs per item, and not at all when
// each batch has the port's own index.
TEST(Pyo3BatchGlue, WritesTheMappingHelperOnceForTheBatchesWithoutAnIndex) {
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
    ASSERT_TRUE(std::holds_alternative<PyBatchGlue>(glue)) << std::get<std::string>(glue);
    const std::string& text = std::get<PyBatchGlue>(glue).text;
    EXPECT_EQ(count(text, "fn batch_map<"), c.helpers) << text;
    EXPECT_EQ(count(text, "batch_map(py,"), c.mapped_runs) << text;
    if (c.mapped_runs > 0) {
      // A parameter named like the mapped item keeps its own value in the call.
      EXPECT_NE(text.find("|item2| Ok::<_, String>(port::score(item2.clone(), item))"),
                std::string::npos)
          << text;
      EXPECT_NE(text.find("|item| port::label(item.as_str())"), std::string::npos) << text;
    }
  }
}

}  // namespace
}  // namespace zelvane::codegen
