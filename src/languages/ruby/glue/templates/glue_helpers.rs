#[allow(unused_imports)]
use magnus::{function, method, value::ReprValue, Error, ExceptionClass, Module, Object, Ruby};
#[allow(unused_imports)]
use serde_json::Value;

pub mod port;
mod rbconv;

/// The exception class at a "::"-separated constant path, or none when a segment is not a
/// constant name, a lookup fails, a step is not a module, or the end is no exception class.
fn resolve_exception(ruby: &Ruby, kind: &str) -> Option<ExceptionClass> {
    let mut current: Option<magnus::Value> = None;
    for part in kind.split("::") {
        let mut chars = part.chars();
        let first_upper = chars.next().is_some_and(|c| c.is_ascii_uppercase());
        if !first_upper || !part.chars().all(|c| c.is_ascii_alphanumeric() || c == '_') {
            return None;
        }
        let found: magnus::Value = match current {
            None => ruby.class_object().funcall("const_get", (part, true)).ok()?,
            Some(module) => module.funcall("const_get", (part, false)).ok()?,
        };
        if magnus::RModule::from_value(found).is_none() && magnus::RClass::from_value(found).is_none()
        {
            return None;
        }
        current = Some(found);
    }
    let klass = magnus::RClass::from_value(current?)?;
    let below: magnus::Value = klass
        .funcall("<=", (ruby.exception_exception(),))
        .ok()?;
    if !below.to_bool() {
        return None;
    }
    ExceptionClass::from_value(klass.as_value())
}

/// The Ruby error for a port's `Err`: "<Class>: <message>" raises that class when it is an
/// exception class, anything else a RuntimeError with the whole text.
fn error(ruby: &Ruby, message: String) -> Error {
    if let Some((kind, rest)) = message.split_once(": ")
        && let Some(class) = resolve_exception(ruby, kind)
    {
        return Error::new(class, rest.to_string());
    }
    Error::new(ruby.exception_runtime_error(), message)
}

fn panic_text(payload: &(dyn std::any::Any + Send)) -> String {
    if let Some(text) = payload.downcast_ref::<&str>() {
        (*text).to_string()
    } else if let Some(text) = payload.downcast_ref::<String>() {
        text.clone()
    } else {
        String::new()
    }
}

/// Runs the port: an `Err` raises through `error`, a panic a RuntimeError, which never unwinds
/// into Ruby.
fn guard<T>(ruby: &Ruby, f: impl FnOnce() -> Result<T, String>) -> Result<T, Error> {
    match std::panic::catch_unwind(std::panic::AssertUnwindSafe(f)) {
        Ok(Ok(v)) => Ok(v),
        Ok(Err(m)) => Err(error(ruby, m)),
        Err(payload) => Err(Error::new(
            ruby.exception_runtime_error(),
            format!("Rust panic: {}", panic_text(payload.as_ref())),
        )),
    }
}
