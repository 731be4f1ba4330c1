#include "languages/python/glue/batch_glue.h"

#include <fmt/format.h>

#include "base/embedded.h"
#include "codegen/common/batch_plan.h"

namespace zelvane::codegen {

std::variant<PyBatchGlue, std::string> pyo3_batch_glue(const model::Manifest& manifest,
                                                       const model::PortScan& scan) {
  PyBatchGlue glue;
  bool map_written = false;
  for (const model::Batch& batch : manifest.batches) {
    auto planned = plan_batch(batch, scan, false);
    if (auto* refusal = std::get_if<std::string>(&planned)) return std::move(*refusal);
    const BatchPlan& plan = std::get<BatchPlan>(planned);
    std::string& out = glue.text;
    if (!plan.has_custom_index) out += default_index_source(plan, true);
    const std::string signature = batch_extra_signature(plan);
    const std::string names = batch_extra_names(plan);
    const std::string extra = signature.empty() ? std::string() : ", " + signature;
    // The interpreter token and the threshold take names no parameter has (the parameters are
    // Python's keywords); the helpers are called by path, so that a parameter never hides them.
    const std::string py = batch_free_name(plan, "py");
    const std::string min = batch_free_name(plan, "min");
    out += fmt::format(
        "\n/// `{}` over many `{}` values kept in Rust: `run` maps them all in one call, on all\n"
        "/// cores, without the GIL; `rank` returns the indexes of results >= `{}`, best first.\n"
        "#[pyclass(name = \"{}\")]\npub struct {} {{\n    inner: {},\n}}\n\n"
        "#[pymethods]\nimpl {} {{\n    #[new]\n    fn new(items: Vec<{}>) -> Self {{\n"
        "        Self {{ inner: {}::new(items) }}\n    }}\n\n"
        "    /// The result for every item, in order.\n",
        batch.function, batch.param, min, plan.class_name, plan.class_name, plan.index_type,
        plan.class_name, plan.item_type, plan.index_type);
    if (plan.has_custom_index) {
      out += fmt::format(
          "    fn run(&self, {0}: Python<'_>{1}) -> PyResult<Vec<{2}>> {{\n"
          "        {0}.detach(|| self.inner.run({3})).map_err(crate::error)\n    }}\n",
          py, extra, plan.function->returns, names);
    } else {
      // The port runs per item here: its results become Python objects while it runs.
      // Maps a port function over the items of a default index. Making a Python object needs
      // the interpreter lock and costs about as much as a small port function, so the two
      // overlap: the rayon pool maps the items in chunks, taken in item order, while the calling
      // thread turns each finished chunk into Python objects in order. Only the calling thread
      // touches Python; the workers read the Rust-owned items, which stay borrowed and unchanged
      // until they are done.
      if (!map_written)
        glue.text.insert(
            0, "\n" + std::string(template_text(Template::kLanguagesPythonGlueBatchMapRs)));
      map_written = true;
      const std::string item = batch_item_name(plan);
      out += fmt::format(
          "    fn run<'py>(&self, {0}: Python<'py>{1}) -> PyResult<Bound<'py, "
          "pyo3::types::PyList>> {{\n"
          "        crate::batch_map({0}, &self.inner.items, |{2}| {3}, {4}::panic_text, "
          "{4}::item_error)\n"
          "    }}\n",
          py, extra, item, batch_item_call(plan, item), plan.index_type);
    }
    if (const auto order = rank_order_source(plan.function->returns, plan.index_has_rank, min)) {
      const size_t from = out.size();
      out += fmt::format(
          "\n    /// Indexes of the items whose result is at least `{0}`, highest result first.\n"
          "    fn rank(&self, {1}: Python<'_>{2}, {0}: f64) -> PyResult<Vec<u32>> {{\n"
          "        let out = {1}.detach(|| self.inner.run({3})).map_err(crate::error)?;\n"
          "        {4}\n        Ok(order)\n    }}\n",
          min, py, extra, names, *order);
      use_index_rank(out, from, plan.index_has_rank, names, min);
    }
    out += "}\n";
    glue.classes.push_back(plan.class_name);
  }
  return glue;
}

}  // namespace zelvane::codegen
