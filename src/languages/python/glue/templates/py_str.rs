
mod py_str {
    //! Readers of `str` arguments that name the argument when a text holds a lone surrogate,
    //! which a Rust `String` cannot hold.
    #![allow(dead_code)]

    use pyo3::prelude::*;
    use pyo3::types::{PySequence, PyString};

    fn lone(obj: &Bound<'_, PyAny>) -> bool {
        obj.cast::<PyString>().is_ok_and(|s| s.to_cow().is_err())
    }

    fn refused(name: &str) -> PyErr {
        pyo3::exceptions::PyTypeError::new_err(format!(
            "argument '{name}': str holds a lone surrogate, which a Rust String cannot hold"
        ))
    }

    pub fn one(obj: &Bound<'_, PyAny>, name: &str) -> PyResult<String> {
        if lone(obj) {
            return Err(refused(name));
        }
        obj.extract()
    }

    pub fn optional(obj: &Bound<'_, PyAny>, name: &str) -> PyResult<Option<String>> {
        if obj.is_none() {
            return Ok(None);
        }
        one(obj, name).map(Some)
    }

    pub fn list(obj: &Bound<'_, PyAny>, name: &str) -> PyResult<Vec<String>> {
        if !obj.is_instance_of::<PyString>()
            && let Ok(items) = obj.cast::<PySequence>()
        {
            for item in items.try_iter()? {
                if lone(&item?) {
                    return Err(refused(name));
                }
            }
        }
        obj.extract()
    }
