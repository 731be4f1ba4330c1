    /// A writable byte pointer and its size as a slice; empty for `NULL` or a zero size.
    pub(super) fn bytes_mut<'a>(ptr: *mut u8, len: usize) -> &'a mut [u8] {
        if ptr.is_null() || len == 0 || len > isize::MAX as usize {
            return &mut [];
        }
        // SAFETY: the C API passes `len` writable bytes at `ptr` that stay valid for the call
        // and that no other argument reaches.
        unsafe { std::slice::from_raw_parts_mut(ptr, len) }
    }
