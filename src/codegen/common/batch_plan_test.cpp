/*
 * Exercises batch planning and the Rust text written from a plan, starting from small port sources
 * given as strings. Each source is scanned, planned with JSON types disallowed, and then checked
 * through plan fields or fragments of the generated code. The fragments include exact spacing, so
 * a change in formatting can fail them too.
 */
#include "codegen/common/batch_plan.h"

#include <gtest/gtest.h>

#include <string>
#include <variant>

#include "codegen/common/port_scan.h"

namespace zelvane::codegen {
namespace {

// An accepted plan gives an empty string, which matches none of the expected messages. The plan
// points into `scan`, so only the message, a copy, leaves this function.
std::string refusal(const char* port, model::Batch batch) {
  const model::PortScan scan = scan_port_source(port);
  auto planned = plan_batch(batch, scan, false);
  return std::holds_alternative<std::string>(planned) ? std::get<std::string>(planned) : "";
}

TEST(BatchPlan, StringItemsOfAFallibleFunction) {
  // Kept in a named variable because the plan points into it until the end of the test.
  const model::PortScan scan =
      scan_port_source("pub fn parse(text: &str) -> Result<f64, String> {\n    todo!()\n}\n");
  auto planned = plan_batch({"parse", "text"}, scan, false);
  ASSERT_TRUE(std::holds_alternative<BatchPlan>(planned));
  const BatchPlan& plan = std::get<BatchPlan>(planned);
  EXPECT_EQ(plan.class_name, "ParseBatch");
  EXPECT_EQ(plan.index_type, "ParseDefaultIndex");
  EXPECT_EQ(plan.item_type, "String");
  const std::string index = default_index_source(plan, true);
  // With no extra parameters the signature is empty and leaves "&self, )", which Rust accepts as a
  // trailing comma.
  EXPECT_NE(index.find("pub fn run(&self, ) -> Result<Vec<f64>, String>"), std::string::npos);
  EXPECT_NE(index.find(".par_iter()"), std::string::npos) << index;
  EXPECT_NE(index.find("AssertUnwindSafe(|| port::parse(item.as_str()))"), std::string::npos)
      << index;
  EXPECT_EQ(default_index_source(plan, false).find("rayon"), std::string::npos);
  EXPECT_TRUE(rank_order_source(plan.function->returns, false).has_value());
}

// One call covers the argument forms: the item is dereferenced, the Vec cloned, the i64 passed as
// is, and the `&str` kept as String and borrowed.
TEST(BatchPlan, SharedParametersAreClonedUnlessCopy) {
  const model::PortScan scan = scan_port_source(
      "pub fn score(x: f64, weights: Vec<f64>, scale: i64, tag: &str) -> f64 {\n    0.0\n}\n");
  auto planned = plan_batch({"score", "x"}, scan, false);
  ASSERT_TRUE(std::holds_alternative<BatchPlan>(planned));
  const BatchPlan& plan = std::get<BatchPlan>(planned);
  EXPECT_EQ(batch_extra_signature(plan), "weights: Vec<f64>, scale: i64, tag: String");
  EXPECT_NE(
      default_index_source(plan, true)
          .find("|| Ok::<_, String>(port::score(*item, weights.clone(), scale, tag.as_str()))"),
      std::string::npos);
}

TEST(BatchPlan, RefusesWhatABatchCannotCarry) {
  // Each function breaks one rule, so the expected message does not depend on the order of the
  // checks. `many` serves two cases, an unknown parameter and a refused item type.
  const char* port =
      "pub fn name(x: f64) -> &str {\n    \"\"\n}\n"
      "pub fn fill(x: f64, out: &mut String) -> f64 {\n    0.0\n}\n"
      "pub fn many(xs: Vec<f64>) -> f64 {\n    0.0\n}\n"
      "pub async fn later(x: f64) -> f64 {\n    0.0\n}\n";
  struct Case {
    model::Batch batch;
    const char* message;
  };
  const Case cases[] = {
      {{"missing", "x"},
       "`missing` is not a function of src/port.rs (functions: name, fill, many, later)"},
      {{"fill", "x"},
       "`fill` changes an argument in place or prints: a batch returns only results"},
      {{"many", "y"}, "`many` has no parameter `y` (parameters: xs)"},
      {{"many", "xs"}, "batch items must be strings, numbers or booleans; `xs` is `Vec<f64>`"},
      {{"later", "x"}, "`later` is async"},
      {{"name", "x"}, "batch results must be numbers, booleans or strings; `name` returns `&str`"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(refusal(port, c.batch), c.message) << c.batch.function;
}

TEST(BatchPlan, CustomIndexWithItsOwnRanking) {
  const model::PortScan scan = scan_port_source(
      "pub struct ParseIndex {\n    items: Vec<String>,\n}\n\nimpl ParseIndex {\n"
      "    pub fn rank(&self, min: f64) -> Result<Vec<u32>, String> {\n        todo!()\n    "
      "}\n}\n\n"
      "pub fn parse(r#type: &str) -> f64 {\n    0.0\n}\n");
  // The manifest says "type" while the port spells the parameter `r#type`; the two must still
  // meet.
  auto planned = plan_batch({"parse", "type"}, scan, false);
  ASSERT_TRUE(std::holds_alternative<BatchPlan>(planned));
  const BatchPlan& plan = std::get<BatchPlan>(planned);
  EXPECT_EQ(plan.index_type, "port::ParseIndex");
  EXPECT_TRUE(plan.index_has_rank);
  std::string text = "x.run() then\n    fn rank() { self.inner.run() }";
  // Byte 12 lies after the first `.run()`, so that one must survive and only the call inside
  // `rank` changes.
  use_index_rank(text, 12, true, "");
  EXPECT_EQ(text, "x.run() then\n    fn rank() { self.inner.rank(min) }");
  EXPECT_EQ(rank_order_source("i64", true), "let order: Vec<u32> = out;");
  EXPECT_EQ(rank_order_source("bool", false), std::nullopt);
}

TEST(BatchPlan, CopyTypes) {
  // Passes through trimming, unwrapping of the option and splitting of the tuple in turn.
  EXPECT_TRUE(is_copy_type(" Option<(i64, bool)> "));
  EXPECT_TRUE(is_copy_type("()"));
  EXPECT_FALSE(is_copy_type("((i64, i64), u8)"));
  // `i128` is Copy in Rust but not in the function's list, so it counts as a type to clone.
  EXPECT_FALSE(is_copy_type("i128"));
  EXPECT_FALSE(is_copy_type("String"));
}

}  // namespace
}  // namespace zelvane::codegen
