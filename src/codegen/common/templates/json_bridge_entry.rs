
/// The C entry point: `char *zelvane_call(const char *name, const char *args)`. Free the
/// answer with `zelvane_free`.
///
/// # Safety
///
/// `name` and `args` must each be null or a NUL-terminated string, valid for the call.
// SAFETY: the C symbol the wrappers declare; nothing else in the crate defines it.
#[unsafe(no_mangle)]
// SAFETY: callers uphold the contract under `# Safety`.
pub unsafe extern "C" fn zelvane_call(name: *const c_char, args: *const c_char) -> *mut c_char {
    let read = |ptr: *const c_char| {
        if ptr.is_null() {
            String::new()
        } else {
            // SAFETY: the caller passes a NUL-terminated string valid for the call.
            unsafe { CStr::from_ptr(ptr) }.to_string_lossy().into_owned()
        }
    };
    let answer = call_json(&read(name), &read(args));
    // A JSON text never contains NUL: serde_json escapes it as \u0000.
    CString::new(answer).map_or(std::ptr::null_mut(), CString::into_raw)
}

/// Frees an answer of `zelvane_call`.
///
/// # Safety
///
/// `ptr` must be null or an answer of `zelvane_call` that was not freed yet.
// SAFETY: the C symbol the wrappers declare; nothing else in the crate defines it.
#[unsafe(no_mangle)]
// SAFETY: callers uphold the contract under `# Safety`.
pub unsafe extern "C" fn zelvane_free(ptr: *mut c_char) {
    if !ptr.is_null() {
        // SAFETY: `ptr` came from `CString::into_raw` in `zelvane_call` and is freed once.
        drop(unsafe { CString::from_raw(ptr) });
    }
}
