/*
 * Turns the batches of a manifest into Rust source for pyo3 classes that keep their items and run
 * the port over them. Each batch is planned first, and the plan's names and types fill a fixed
 * class template. The text of the classes builds up in one string, with their names listed beside
 * it for the caller.
 */
#include "codegen/python/batch_glue.h"

#include <fmt/format.h>

#include "codegen/common/batch_plan.h"

namespace zelvane::codegen {

std::variant<PyBatchGlue, std::string> pyo3_batch_glue(const model::Manifest& manifest,
                                                       const model::PortScan& scan) {
  PyBatchGlue glue;
  for (const model::Batch& batch : manifest.batches) {
    auto planned = plan_batch(batch, scan, false);
    // One refused batch ends the whole generation: text already built for earlier batches is
    // dropped and only the message goes back.
    if (auto* refusal = std::get_if<std::string>(&planned)) return std::move(*refusal);
    const BatchPlan& plan = std::get<BatchPlan>(planned);
    std::string& out = glue.text;
    // The class stores its items in an index type, so a default one is written when the port does
    // not bring its own.
    if (!plan.has_custom_index) out += default_index_source(plan, true);
    const std::string signature = batch_extra_signature(plan);
    const std::string names = batch_extra_names(plan);
    // The extra parameters follow `py`, so the comma is added only when there are some.
    const std::string extra = signature.empty() ? std::string() : ", " + signature;
    out += fmt::format(
        "\n/// `{}` over many `{}` values kept in Rust: `run` maps them all in one call, on all\n"
        "/// cores, without the GIL; `rank` returns the indexes of results >= `min`, best first.\n"
        "#[pyclass(name = \"{}\")]\npub struct {} {{\n    inner: {},\n}}\n\n"
        "#[pymethods]\nimpl {} {{\n    #[new]\n    fn new(items: Vec<{}>) -> Self {{\n"
        "        Self {{ inner: {}::new(items) }}\n    }}\n\n"
        "    /// The result for every item, in order.\n"
        "    fn run(&self, py: Python<'_>{}) -> PyResult<Vec<{}>> {{\n"
        "        py.detach(|| self.inner.run({})).map_err(error)\n    }}\n",
        batch.function, batch.param, plan.class_name, plan.class_name, plan.index_type,
        plan.class_name, plan.item_type, plan.index_type, extra, plan.function->returns, names);
    // A result type that yields no ordering code gets no `rank` method.
    if (const auto order = rank_order_source(plan.function->returns, plan.index_has_rank)) {
      // Marks where the `rank` text starts for `use_index_rank`, because the `run` method before
      // it holds the same `self.inner.run` call.
      const size_t from = out.size();
      out += fmt::format(
          "\n    /// Indexes of the items whose result is at least `min`, highest result first.\n"
          "    fn rank(&self, py: Python<'_>{}, min: f64) -> PyResult<Vec<u32>> {{\n"
          "        let out = py.detach(|| self.inner.run({})).map_err(error)?;\n"
          "        {}\n        Ok(order)\n    }}\n",
          extra, names, *order);
      use_index_rank(out, from, plan.index_has_rank, names);
    }
    // Closes the `impl` block, which the template leaves open so that `rank` can still go inside
    // it.
    out += "}\n";
    glue.classes.push_back(plan.class_name);
  }
  return glue;
}

}  // namespace zelvane::codegen
