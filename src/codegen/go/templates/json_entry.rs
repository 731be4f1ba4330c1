
/// The JSON entry of the Go wrapper: calls `name` with `args`, a JSON array, and answers
/// `{"ok": ...}`, `{"error": ...}` or `{"panic": ...}` as a C string freed with `zelvane_free`.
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
    let answer = match run(|| zelvane_dispatch(&name, &args)) {
        Ok(value) => serde_json::json!({ "ok": value }),
        Err(message) => match message.strip_prefix("Rust panic: ") {
            Some(text) => serde_json::json!({ "panic": text }),
            None => serde_json::json!({ "error": message }),
        },
    };
    CString::new(answer.to_string()).unwrap_or_default().into_raw()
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

/// Encodes a JSON call's result.
#[allow(dead_code)]
fn zelvane_ok<T: serde::Serialize>(value: T) -> Result<serde_json::Value, String> {
    serde_json::to_value(value).map_err(|e| format!("TypeError: {e}"))
}

fn zelvane_dispatch(name: &str, args: &str) -> Result<serde_json::Value, String> {
    let args: Vec<serde_json::Value> =
        serde_json::from_str(args).map_err(|e| format!("TypeError: {e}"))?;
    let args: &[serde_json::Value] = &args;
    let _ = args;
    match name {
{{zelvane:arms}}        _ => Err(format!("no port function `{name}`")),
    }
}
