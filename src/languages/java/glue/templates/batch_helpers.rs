/// The index behind a live batch handle.
///
/// # Safety
/// `handle` came from a batch's `nNew` and was not freed.
#[allow(dead_code)]
unsafe fn batch_ref<'a, T>(handle: jni::sys::jlong) -> &'a T {
    // SAFETY: as the caller promises.
    unsafe { &*(handle as *const T) }
}

/// The strings of a `String[]`; none after a null element (a `NullPointerException` is then
/// pending) or a failed read.
#[allow(dead_code)]
fn batch_strings(
    env: &mut jni::JNIEnv,
    items: &jni::objects::JObjectArray,
) -> Option<Vec<String>> {
    let n = env.get_array_length(items).ok()?;
    let mut out = Vec::with_capacity(usize::try_from(n).unwrap_or(0));
    for i in 0..n {
        let element = env.get_object_array_element(items, i).ok()?;
        let text = jni::objects::JString::from(element);
        let read = string_arg(env, &text);
        let _ = env.delete_local_ref(text);
        out.push(read?);
    }
    Some(out)
}

/// The results as one `char[]`, each one's length in UTF-16 units written to `lens`.
#[allow(dead_code)]
fn batch_utf16(
    env: &mut jni::JNIEnv,
    values: Vec<String>,
    lens: &jni::objects::JIntArray,
) -> jni::sys::jcharArray {
    use rayon::prelude::*;
    let counts: Vec<usize> = values
        .par_iter()
        .with_min_len(256)
        .map(|s| s.encode_utf16().count())
        .collect();
    let total: usize = counts.iter().sum();
    let Ok(size) = jni::sys::jsize::try_from(total) else {
        let _ = env.throw_new("java/lang/OutOfMemoryError", "batch results over 2^31 characters");
        return std::ptr::null_mut();
    };
    let mut units = vec![0u16; total];
    let mut parts: Vec<&mut [u16]> = Vec::with_capacity(values.len());
    let mut rest = units.as_mut_slice();
    for &n in &counts {
        let (head, tail) = std::mem::take(&mut rest).split_at_mut(n);
        parts.push(head);
        rest = tail;
    }
    parts
        .into_par_iter()
        .zip(values.into_par_iter())
        .with_min_len(256)
        .for_each(|(part, value)| {
            for (slot, unit) in part.iter_mut().zip(value.encode_utf16()) {
                *slot = unit;
            }
        });
    let lengths: Vec<jni::sys::jint> = counts
        .iter()
        .map(|&n| jni::sys::jint::try_from(n).unwrap_or(jni::sys::jint::MAX))
        .collect();
    let room = env
        .get_array_length(lens)
        .ok()
        .and_then(|n| usize::try_from(n).ok())
        .unwrap_or(0);
    if env
        .set_int_array_region(lens, 0, &lengths[..lengths.len().min(room)])
        .is_err()
    {
        return std::ptr::null_mut();
    }
    let Ok(array) = env.new_char_array(size) else {
        return std::ptr::null_mut();
    };
    if env.set_char_array_region(&array, 0, &units).is_err() {
        return std::ptr::null_mut();
    }
    array.into_raw()
}

/// A port integer as a Java `int`, wrapping as a Java cast does.
#[allow(dead_code)]
fn batch_jint(value: i64) -> jni::sys::jint {
    value as jni::sys::jint
}

/// A Java `boolean`: anything but 0 is true.
#[allow(dead_code)]
fn batch_bool(value: jni::sys::jboolean) -> bool {
    value != 0
}

/// Item indexes as an `int[]`, each saturating at `int`'s largest value.
#[allow(dead_code)]
fn batch_int_array(env: &mut jni::JNIEnv, order: &[u32]) -> jni::sys::jintArray {
    let values: Vec<jni::sys::jint> = order
        .iter()
        .map(|&i| jni::sys::jint::try_from(i).unwrap_or(jni::sys::jint::MAX))
        .collect();
    let Ok(size) = jni::sys::jsize::try_from(values.len()) else {
        return std::ptr::null_mut();
    };
    let Ok(array) = env.new_int_array(size) else {
        return std::ptr::null_mut();
    };
    if env.set_int_array_region(&array, 0, &values).is_err() {
        return std::ptr::null_mut();
    }
    array.into_raw()
}
