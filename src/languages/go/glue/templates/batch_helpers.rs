/// The values at `ptr`; empty for a null pointer or a zero length.
///
/// # Safety
/// `ptr` is null, or points at `len` readable values that outlive the slice.
#[allow(dead_code)]
unsafe fn batch_in<'a, T>(ptr: *const T, len: usize) -> &'a [T] {
    if ptr.is_null() || len == 0 {
        return &[];
    }
    // SAFETY: the caller passes `len` readable values at `ptr`.
    unsafe { std::slice::from_raw_parts(ptr, len) }
}

/// The items Go packed as one byte buffer and a length per item. Lengths past the buffer are cut
/// at its end; invalid UTF-8 becomes U+FFFD.
///
/// # Safety
/// `bytes` holds `bytes_len` readable bytes and `lens` holds `count` lengths (either may be null
/// when its count is 0).
#[allow(dead_code)]
unsafe fn batch_strings(
    bytes: *const u8,
    bytes_len: usize,
    lens: *const usize,
    count: usize,
) -> Vec<String> {
    // SAFETY: as the caller promises.
    let all = unsafe { batch_in(bytes, bytes_len) };
    // SAFETY: as the caller promises.
    let lens = unsafe { batch_in(lens, count) };
    let mut at = 0usize;
    lens.iter()
        .map(|&n| {
            let from = at.min(all.len());
            at = at.saturating_add(n);
            let to = at.min(all.len());
            String::from_utf8_lossy(&all[from..to]).into_owned()
        })
        .collect()
}

/// Writes up to `cap` of `values` to `out`.
///
/// # Safety
/// `out` is null, or has room for `cap` values.
#[allow(dead_code)]
unsafe fn batch_out<T: Copy>(out: *mut T, cap: usize, values: &[T]) {
    if out.is_null() || cap == 0 {
        return;
    }
    let n = cap.min(values.len());
    // SAFETY: `out` has room for `cap` >= `n` values and does not overlap `values`.
    unsafe { std::ptr::copy_nonoverlapping(values.as_ptr(), out, n) };
}

/// Takes the string results a batch `run` left in `res`: their byte lengths go to `lens`, their
/// bytes one after another into `buf`, and the list is freed.
///
/// # Safety
/// `res` is null or a list from a batch `run` not taken before; `buf` has room for `len` bytes
/// and `lens` for `cap` lengths.
#[unsafe(no_mangle)]
pub unsafe extern "C" fn zelvane_b_take_strings(
    res: *mut std::ffi::c_void,
    buf: *mut u8,
    len: usize,
    lens: *mut usize,
    cap: usize,
) {
    use rayon::prelude::*;
    if res.is_null() {
        return;
    }
    // SAFETY: `res` is a boxed list from `run`, taken once.
    let values: Vec<String> = *unsafe { Box::from_raw(res.cast::<Vec<String>>()) };
    let counts: Vec<usize> = values.iter().map(String::len).collect();
    // SAFETY: `lens` has room for `cap` lengths.
    unsafe { batch_out(lens, cap, &counts) };
    if len != 0 && !buf.is_null() {
        // SAFETY: `buf` has room for `len` bytes that nothing else reads while this runs.
        let mut rest = unsafe { std::slice::from_raw_parts_mut(buf, len) };
        let mut parts: Vec<&mut [u8]> = Vec::with_capacity(values.len());
        for value in &values {
            let n = value.len().min(rest.len());
            let (head, tail) = std::mem::take(&mut rest).split_at_mut(n);
            parts.push(head);
            rest = tail;
        }
        parts
            .into_par_iter()
            .zip(values.par_iter())
            .with_min_len(256)
            .for_each(|(part, value)| part.copy_from_slice(&value.as_bytes()[..part.len()]));
    }
    values.into_par_iter().with_min_len(256).for_each(drop);
}
