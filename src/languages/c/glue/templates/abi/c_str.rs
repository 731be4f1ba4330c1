    use std::ffi::{CStr, c_char};

    /// A `const char *` argument as bytes; `None` for `NULL`.
    pub(super) fn c_str<'a>(ptr: *const c_char) -> Option<&'a [u8]> {
        if ptr.is_null() {
            return None;
        }
        // SAFETY: the C API passes a NUL-terminated string that stays valid and unchanged for
        // the call.
        Some(unsafe { CStr::from_ptr(ptr) }.to_bytes())
    }
