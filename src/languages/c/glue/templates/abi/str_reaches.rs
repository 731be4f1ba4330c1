    /// Whether `offset` lies within the C string at `base`, its NUL included.
    pub(super) fn str_reaches(base: *const std::ffi::c_char, offset: usize) -> bool {
        offset == 0
            || (!base.is_null()
                && (0..offset).all(|k| {
                    // SAFETY: the C API passes a NUL-terminated string that stays valid for the
                    // call; the reads stop at its NUL.
                    (unsafe { base.add(k).read() }) != 0
                }))
    }
