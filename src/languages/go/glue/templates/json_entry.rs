
/// The JSON entry of the Go wrapper: calls `name` with `args`, a JSON array, and answers
/// `{"ok": ...}`, `{"error": ...}` or `{"panic": ...}` as a C string freed with `zelvane_free`.
/// An error the port gives with values beside it answers them as `returned`.
///
/// # Safety
///
/// `name` and `args` are valid NUL-terminated strings.
// SAFETY: exported unmangled under a name only zelvane defines.
#[unsafe(no_mangle)]
// SAFETY: callers uphold the contract under `# Safety`.
pub unsafe extern "C" fn zelvane_call(name: *const c_char, args: *const c_char) -> *mut c_char {
    // SAFETY: Go passes a valid C string.
    let name = unsafe { std::ffi::CStr::from_ptr(name) }.to_string_lossy().into_owned();
    // SAFETY: Go passes a valid C string.
    let args = unsafe { std::ffi::CStr::from_ptr(args) }.to_string_lossy().into_owned();
    let mut returned = None;
    let call = run(|| {
        zelvane_dispatch(&name, &args).map_err(|failure| {
            returned = failure.returned;
            failure.message
        })
    });
    let answer = match call {
        Ok(value) => serde_json::json!({ "ok": value }),
        Err(message) => match (message.strip_prefix("Rust panic: "), returned) {
            (Some(text), _) => serde_json::json!({ "panic": text }),
            (None, Some(values)) => serde_json::json!({ "error": message, "returned": values }),
            (None, None) => serde_json::json!({ "error": message }),
        },
    };
    CString::new(answer.to_string()).unwrap_or_default().into_raw()
}

/// A JSON call that failed: the error message, and the values the Go function returns beside
/// its error when the port gives them.
struct Failure {
    message: String,
    returned: Option<serde_json::Value>,
}

impl From<String> for Failure {
    fn from(message: String) -> Self {
        Failure {
            message,
            returned: None,
        }
    }
}

/// The error of a port that returns values beside it, as `(values, message)`.
#[allow(dead_code)]
fn zelvane_beside<T: serde::Serialize>((values, message): (T, String)) -> Failure {
    Failure {
        message,
        returned: serde_json::to_value(values).ok(),
    }
}

/// Decodes argument `i` of a JSON call.
#[allow(dead_code)]
fn zelvane_arg<T: serde::de::DeserializeOwned>(
    args: &[serde_json::Value],
    i: usize,
) -> Result<T, String> {
    let value = args.get(i).cloned().unwrap_or(serde_json::Value::Null);
    serde_json::from_value(value).map_err(|e| format!("TypeError: argument {i}: {e}"))
}

/// Decodes argument `i` of a JSON call, a Go string the port takes as its bytes: the bytes of
/// its text, or those of its `$bytes` marker when they are not UTF-8.
#[allow(dead_code)]
fn zelvane_string_bytes(args: &[serde_json::Value], i: usize) -> Result<Vec<u8>, String> {
    let refused = || format!("TypeError: argument {i}: not a string");
    match args.get(i) {
        Some(serde_json::Value::String(text)) => Ok(text.clone().into_bytes()),
        Some(serde_json::Value::Object(marker)) if marker.len() == 1 => marker
            .get("$bytes")
            .and_then(serde_json::Value::as_array)
            .ok_or_else(refused)?
            .iter()
            .map(|code| code.as_u64().and_then(|c| u8::try_from(c).ok()))
            .collect::<Option<Vec<u8>>>()
            .ok_or_else(refused),
        _ => Err(refused()),
    }
}

/// Encodes a JSON call's result.
#[allow(dead_code)]
fn zelvane_ok<T: serde::Serialize>(value: T) -> Result<serde_json::Value, Failure> {
    serde_json::to_value(value).map_err(|e| format!("TypeError: {e}").into())
}

fn zelvane_dispatch(name: &str, args: &str) -> Result<serde_json::Value, Failure> {
    let args: Vec<serde_json::Value> =
        serde_json::from_str(args).map_err(|e| format!("TypeError: {e}"))?;
    let args: &[serde_json::Value] = &args;
    let _ = args;
    match name {
{{zelvane:arms}}        _ => Err(format!("no port function `{name}`").into()),
    }
}
