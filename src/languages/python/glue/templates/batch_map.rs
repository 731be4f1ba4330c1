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
