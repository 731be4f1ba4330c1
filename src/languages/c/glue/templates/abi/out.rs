    /// A pointer to one value as a reference; `None` for `NULL`.
    pub(super) fn out<'a, T>(ptr: *mut T) -> Option<&'a mut T> {
        // SAFETY: the C API passes `NULL` or a pointer to one aligned, initialised value that
        // stays valid for the call and that no other argument reaches.
        unsafe { ptr.as_mut() }
    }
