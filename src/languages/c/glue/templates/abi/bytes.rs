    /// A `const` byte pointer and its length as a slice; empty for `NULL` or a zero length.
    pub(super) fn bytes<'a>(ptr: *const u8, len: usize) -> &'a [u8] {
        if ptr.is_null() || len == 0 || len > isize::MAX as usize {
            return &[];
        }
        // SAFETY: the C API passes `len` readable bytes at `ptr` that stay valid and unchanged
        // for the call.
        unsafe { std::slice::from_raw_parts(ptr, len) }
    }
