
/// The packages of the original program: an error may name an exception class of one of them,
/// whose module is then imported.
const ORIGINAL_PACKAGES: &[&str] = &{{zelvane:original_packages}};

/// A port error "Kind: text" as the Python exception the original would have raised.
fn error(message: String) -> PyErr {
    Python::attach(|py| make_error(py, &message))
}

fn make_error(py: Python<'_>, message: &str) -> PyErr {
    use pyo3::exceptions::*;
    let (kind, text) = message.split_once(": ").unwrap_or(("", message));
    let text = text.to_string();
    match kind {
        "TypeError" => PyTypeError::new_err(text),
        "KeyError" => PyKeyError::new_err(text),
        "IndexError" => PyIndexError::new_err(text),
        "OverflowError" => PyOverflowError::new_err(text),
        "ZeroDivisionError" => PyZeroDivisionError::new_err(text),
        "AttributeError" => PyAttributeError::new_err(text),
        "RuntimeError" => PyRuntimeError::new_err(text),
        "NotImplementedError" => PyNotImplementedError::new_err(text),
        "LookupError" => PyLookupError::new_err(text),
        "ArithmeticError" => PyArithmeticError::new_err(text),
        "UnicodeError" => PyUnicodeError::new_err(text),
        "ValueError" => PyValueError::new_err(text),
        _ => match named_error(py, kind, &text) {
            Some(made) => PyErr::from_value(made),
            None => PyValueError::new_err(message.to_string()),
        },
    }
}

/// An instance of the exception class `kind` names ("module.Class", or a built-in "Class"),
/// holding `text`; none when no such class can be found or made.
fn named_error<'py>(py: Python<'py>, kind: &str, text: &str) -> Option<Bound<'py, PyAny>> {
    for part in kind.split('.') {
        let word = pyo3::types::PyString::new(py, part);
        if !word.call_method0("isidentifier").ok()?.is_truthy().ok()? {
            return None;
        }
    }
    let (module_name, class_name) = kind.rsplit_once('.').unwrap_or(("builtins", kind));
    let loaded = py.import("sys").ok()?.getattr("modules").ok()?.get_item(module_name);
    let module = match loaded {
        Ok(module) => module,
        Err(_) => {
            let top = module_name.split('.').next().unwrap_or(module_name);
            if !ORIGINAL_PACKAGES.contains(&top) {
                return None;
            }
            py.import(module_name).ok()?.into_any()
        }
    };
    let class = module.getattr(class_name).ok()?.cast_into::<pyo3::types::PyType>().ok()?;
    if !class.is_subclass_of::<pyo3::exceptions::PyException>().ok()? {
        return None;
    }
    let base_str = py.get_type::<pyo3::exceptions::PyBaseException>().getattr("__str__").ok()?;
    if !class.getattr("__str__").ok()?.is(&base_str) {
        return without_init(py, &printing(py, &class)?, text);
    }
    match class.call1((text,)) {
        Ok(made) if made.is_instance(&class).unwrap_or(false) => Some(made),
        _ => without_init(py, &class, text),
    }
}

/// An instance made without running `__init__`, its `args` set through `BaseException.args`
/// itself (the class may override `__setattr__`).
fn without_init<'py>(
    py: Python<'py>,
    class: &Bound<'py, pyo3::types::PyType>,
    text: &str,
) -> Option<Bound<'py, PyAny>> {
    let made = class.call_method1("__new__", (class, text)).ok()?;
    if !made.is_instance(class).ok()? {
        return None;
    }
    let args = py.get_type::<pyo3::exceptions::PyBaseException>().getattr("args").ok()?;
    args.call_method1("__set__", (&made, (text,))).ok()?;
    Some(made)
}

/// The subclasses made by `printing`, by the class they print for.
static PRINTING: pyo3::sync::PyOnceLock<Py<pyo3::types::PyDict>> = pyo3::sync::PyOnceLock::new();
/// The `__reduce__` of those subclasses.
static REDUCE: pyo3::sync::PyOnceLock<Py<PyAny>> = pyo3::sync::PyOnceLock::new();

/// A subclass of `class` with its name, module, qualified name and doc whose `__str__` is
/// `BaseException.__str__`, so that the port's message prints and `except class` still
/// catches it; made once per class.
fn printing<'py>(
    py: Python<'py>,
    class: &Bound<'py, pyo3::types::PyType>,
) -> Option<Bound<'py, pyo3::types::PyType>> {
    use pyo3::types::PyDict;
    let cache = PRINTING.get_or_init(py, || PyDict::new(py).unbind()).bind(py);
    if let Ok(Some(made)) = cache.get_item(class) {
        return made.cast_into().ok();
    }
    let namespace = PyDict::new(py);
    for key in ["__module__", "__qualname__", "__doc__"] {
        namespace.set_item(key, class.getattr(key).ok()?).ok()?;
    }
    let base = py.get_type::<pyo3::exceptions::PyBaseException>();
    namespace.set_item("__str__", base.getattr("__str__").ok()?).ok()?;
    if let Some(reduce) = reduce_function(py) {
        namespace.set_item("__reduce__", reduce).ok()?;
    }
    let name = class.name().ok()?;
    let made = class.get_type().call1((name, (class,), namespace)).ok()?;
    let made = made.cast_into::<pyo3::types::PyType>().ok()?;
    cache.set_item(class, &made).ok()?;
    Some(made)
}

/// `__reduce__` for the printing subclasses: pickling or copying one gives `_unpickled_error`
/// of its kind and message, and its `__dict__` as state when that is not empty.
fn reduce_function(py: Python<'_>) -> Option<Bound<'_, PyAny>> {
    let native = NATIVE.get(py)?.bind(py);
    let made = REDUCE.get_or_try_init(py, || -> PyResult<Py<PyAny>> {
        let code = c"def reducer(unpickle):
    def __reduce__(self):
        kind = type(self).__module__ + '.' + type(self).__name__
        text = self.args[0] if self.args else ''
        state = getattr(self, '__dict__', None)
        if state:
            return (unpickle, (kind, text), state)
        return (unpickle, (kind, text))
    return __reduce__
";
        let helpers = PyModule::from_code(py, code, c"_native_errors.py", c"_native_errors")?;
        let unpickle = native.getattr("_unpickled_error")?;
        Ok(helpers.getattr("reducer")?.call1((unpickle,))?.unbind())
    });
    made.ok().map(|reduce| reduce.bind(py).clone())
}

/// The extension module, once it is loaded: pickled exceptions name its `_unpickled_error`.
static NATIVE: pyo3::sync::PyOnceLock<Py<PyModule>> = pyo3::sync::PyOnceLock::new();

/// The exception `error` makes of "{kind}: {text}": a pickled or copied exception of the
/// original's classes comes back as an instance of its class.
#[pyfunction]
#[pyo3(name = "_unpickled_error")]
fn unpickled_error(py: Python<'_>, kind: String, text: String) -> Py<PyAny> {
    make_error(py, &format!("{kind}: {text}")).into_value(py).into_any()
}
