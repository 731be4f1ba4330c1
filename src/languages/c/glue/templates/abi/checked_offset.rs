    /// `offset` when `fits` accepts it. A port that answers an offset outside its argument is
    /// at fault; the process ends here rather than hand C a pointer outside the caller's memory.
    pub(super) fn checked_offset(offset: usize, fits: impl FnOnce(usize) -> bool) -> usize {
        assert!(
            fits(offset),
            "the port answered the offset {offset}, which lies outside its argument"
        );
        offset
    }
