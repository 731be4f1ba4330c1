    /// Where the pointer behind `slot` points, as an offset from `base`: `None` for a `NULL`
    /// `slot`, `Some(None)` when it holds `NULL`.
    pub(super) fn offset_in<T>(slot: *mut *const T, base: *const u8) -> Option<Option<usize>> {
        // SAFETY: the C API passes `NULL` or a pointer to one aligned pointer that stays valid
        // for the call.
        let target = unsafe { slot.as_ref() }?;
        if target.is_null() {
            return Some(None);
        }
        Some(Some(target.addr().wrapping_sub(base.addr())))
    }

    /// Points the pointer behind `slot` at `offset` bytes into `base` (`NULL` for `None`); a
    /// `NULL` `slot` is left alone. An offset the port changed must pass `fits`: one that
    /// points outside the argument ends the process rather than reach the C caller. An
    /// unchanged offset is not written.
    pub(super) fn set_offset<T>(
        slot: *mut *const T,
        base: *const u8,
        offset: Option<Option<usize>>,
        fits: impl FnOnce(usize) -> bool,
    ) {
        let Some(offset) = offset else { return };
        if offset_in(slot, base) == Some(offset) {
            return;
        }
        // SAFETY: the C API passes `NULL` or a pointer to one aligned, writable pointer that
        // stays valid for the call.
        let Some(target) = (unsafe { slot.as_mut() }) else {
            return;
        };
        *target = match offset {
            Some(offset) => base.wrapping_add(checked_offset(offset, fits)).cast(),
            None => std::ptr::null(),
        };
    }
