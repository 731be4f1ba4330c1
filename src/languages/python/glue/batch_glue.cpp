#include "languages/python/glue/batch_glue.h"

#include <fmt/format.h>

#include "codegen/common/batch_plan.h"

namespace zelvane::codegen {
namespace {

// Maps a port function over the items of a default index. Making a Python object needs the
// interpreter lock and costs about as much as a small port function, so the two overlap: the
// rayon pool maps the items in chunks, taken in item order, while the calling thread turns each
// finished chunk into Python objects in order. Only the calling thread touches Python; the
// workers read the Rust-owned items, which stay borrowed and unchanged until they are done.
constexpr std::string_view kBatchMap = R"(
/// A batch result as a Python object, made from a reference: the result itself is freed off
/// the interpreter's thread.
trait BatchResult {
    fn to_py<'py>(&self, py: Python<'py>) -> PyResult<Bound<'py, PyAny>>;
}

impl BatchResult for String {
    fn to_py<'py>(&self, py: Python<'py>) -> PyResult<Bound<'py, PyAny>> {
        Ok(pyo3::types::PyString::new(py, self).into_any())
    }
}

macro_rules! batch_result_by_value {
    ($($t:ty),*) => {$(
        impl BatchResult for $t {
            fn to_py<'py>(&self, py: Python<'py>) -> PyResult<Bound<'py, PyAny>> {
                pyo3::IntoPyObjectExt::into_bound_py_any(*self, py)
            }
        }
    )*};
}
batch_result_by_value!(f64, i64, bool);

/// `f` over every item on all cores, the results made into a Python list in item order as their
/// chunks finish; the first item (in order) that fails or panics fails the call with its index.
fn batch_map<'py, T, R, F>(
    py: Python<'py>,
    items: &[T],
    f: F,
    panic_text: fn(&(dyn std::any::Any + Send)) -> String,
    item_error: fn(usize, &str) -> String,
) -> PyResult<Bound<'py, pyo3::types::PyList>>
where
    T: Sync,
    R: BatchResult + Send + 'static,
    F: Fn(&T) -> Result<R, String> + Sync,
{
    use std::sync::atomic::{AtomicBool, AtomicUsize, Ordering};
    type Chunk<R> = (usize, Vec<Result<R, String>>);
    // Small enough that every core gets several chunks, large enough to keep the hand-over cheap.
    let workers = rayon::current_num_threads();
    let chunk = (items.len() / (workers * 16)).clamp(1, 1024);
    let chunks = items.len().div_ceil(chunk);
    let next = AtomicUsize::new(0);
    let stop = AtomicBool::new(false);
    let (tx, rx) = std::sync::mpsc::channel::<Chunk<R>>();
    let mut out: Vec<Bound<'py, PyAny>> = Vec::with_capacity(items.len());
    let done = rayon::in_place_scope(|scope| -> PyResult<()> {
        for _ in 0..workers.min(chunks) {
            let (tx, f, next, stop) = (tx.clone(), &f, &next, &stop);
            scope.spawn(move |_| {
                while !stop.load(Ordering::Relaxed) {
                    let k = next.fetch_add(1, Ordering::Relaxed);
                    if k >= chunks {
                        break;
                    }
                    let part = &items[k * chunk..items.len().min((k + 1) * chunk)];
                    let results = part
                        .iter()
                        .map(|item| {
                            std::panic::catch_unwind(std::panic::AssertUnwindSafe(|| f(item)))
                                .unwrap_or_else(|panic| Err(panic_text(panic.as_ref())))
                        })
                        .collect();
                    if tx.send((k, results)).is_err() {
                        break;
                    }
                }
            });
        }
        drop(tx);
        // Stops the workers however this returns, so that the scope's end does not wait for
        // chunks nobody takes.
        struct Stop<'a>(&'a AtomicBool);
        impl Drop for Stop<'_> {
            fn drop(&mut self) {
                self.0.store(true, Ordering::Relaxed);
            }
        }
        let _stop = Stop(&stop);
        let mut pending: Vec<Option<Vec<Result<R, String>>>> = (0..chunks).map(|_| None).collect();
        let mut rx = rx;
        let mut want = 0;
        while want < chunks {
            let got = match rx.try_recv() {
                Ok(got) => Ok(got),
                // Nothing finished yet: wait without the interpreter lock.
                Err(std::sync::mpsc::TryRecvError::Empty) => {
                    let (got, back) = py.detach(move || (rx.recv(), rx));
                    rx = back;
                    got.map_err(|_| ())
                }
                Err(std::sync::mpsc::TryRecvError::Disconnected) => Err(()),
            };
            // The workers are gone without the chunk: one panicked outside a port call, and the
            // scope's end raises that panic.
            let Ok((k, results)) = got else {
                return Ok(());
            };
            pending[k] = Some(results);
            while let Some(results) = pending.get_mut(want).and_then(Option::take) {
                for (j, result) in results.iter().enumerate() {
                    match result {
                        Ok(value) => out.push(value.to_py(py)?),
                        Err(err) => return Err(error(item_error(want * chunk + j, err))),
                    }
                }
                // Freeing a chunk's strings on this thread would hold the lock for it.
                if std::mem::needs_drop::<R>() {
                    rayon::spawn(move || drop(results));
                }
                want += 1;
            }
        }
        Ok(())
    });
    done?;
    pyo3::types::PyList::new(py, out)
}
)";

}  // namespace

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
      if (!map_written) glue.text.insert(0, kBatchMap);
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
