    /// Whether `offset` lies within the `len` bytes at `base` (counted as `bytes` counts them) or
    /// just past them.
    pub(super) fn bytes_reach(base: *const u8, len: usize, offset: usize) -> bool {
        let len = if base.is_null() || len > isize::MAX as usize {
            0
        } else {
            len
        };
        offset <= len
    }
