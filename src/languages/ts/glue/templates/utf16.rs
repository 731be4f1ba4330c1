//! JS string indexing in Rust.
//!
//! JS strings index by UTF-16 code units; these helpers give the same offsets and slices over
//! the code units of a Rust string.

#![forbid(unsafe_code)]

/// The UTF-16 code units of a string.
pub fn units(s: &str) -> Vec<u16> {
    s.encode_utf16().collect()
}

/// The clamped range JS `slice` takes: `end` clamped to the length, `start` clamped to `end`.
fn clamp(len: usize, start: usize, end: usize) -> (usize, usize) {
    let end = end.min(len);
    (start.min(end), end)
}

/// The text of `units[start..end]` (clamped as JS `slice` clamps), a cut surrogate pair becoming
/// U+FFFD.
pub fn slice(units: &[u16], start: usize, end: usize) -> String {
    let (start, end) = clamp(units.len(), start, end);
    String::from_utf16_lossy(&units[start..end])
}

/// JS `slice` on code units: `end` clamped to the length, `start` clamped to `end`; a lone
/// surrogate is kept.
pub fn slice_units(units: &[u16], start: usize, end: usize) -> Vec<u16> {
    let (start, end) = clamp(units.len(), start, end);
    units[start..end].to_vec()
}

/// JS `indexOf` in code units: the first position at or after `from` (clamped to the length)
/// where `needle` starts; an empty needle is found at `from`.
pub fn index_of(haystack: &[u16], needle: &[u16], from: usize) -> Option<usize> {
    let from = from.min(haystack.len());
    if needle.is_empty() {
        return Some(from);
    }
    if needle.len() > haystack.len() {
        return None;
    }
    (from..=haystack.len() - needle.len()).find(|&i| &haystack[i..i + needle.len()] == needle)
}

/// JS `lastIndexOf` in code units: the last position where `needle` starts; an empty needle is
/// found at the length.
pub fn last_index_of(haystack: &[u16], needle: &[u16]) -> Option<usize> {
    if needle.len() > haystack.len() {
        return None;
    }
    (0..=haystack.len() - needle.len())
        .rev()
        .find(|&i| &haystack[i..i + needle.len()] == needle)
}

/// The UTF-8 byte offset at which `utf16_offset` code units have been passed (a pair cut in the
/// middle counts as passed), or the string's length.
pub fn byte_offset(s: &str, utf16_offset: usize) -> usize {
    let mut passed = 0;
    for (at, c) in s.char_indices() {
        if passed >= utf16_offset {
            return at;
        }
        passed += c.len_utf16();
    }
    s.len()
}

/// The number of UTF-16 code units of the characters that end at or before `byte_offset`
/// (clamped to the length).
pub fn utf16_offset(s: &str, byte_offset: usize) -> usize {
    let byte_offset = byte_offset.min(s.len());
    s.char_indices()
        .take_while(|(at, c)| at + c.len_utf8() <= byte_offset)
        .map(|(_, c)| c.len_utf16())
        .sum()
}

#[cfg(test)]
mod tests {
    use super::*;

    #[test]
    fn indexes_like_js() {
        let s = "a\u{1F44D}b";
        let u = units(s);
        assert_eq!(u.len(), 4);
        assert_eq!(index_of(&u, &units("b"), 0), Some(3));
        assert_eq!(index_of(&u, &units("b"), 4), None);
        assert_eq!(index_of(&u, &[], 9), Some(4));
        assert_eq!(index_of(&u, &units("z"), 0), None);
        assert_eq!(last_index_of(&u, &units("a")), Some(0));
        assert_eq!(last_index_of(&u, &[]), Some(4));
        assert_eq!(last_index_of(&units("abab"), &units("ab")), Some(2));
        assert_eq!(slice(&u, 3, 4), "b");
        assert_eq!(slice(&u, 3, 99), "b");
        assert_eq!(slice(&u, 5, 2), "");
        assert_eq!(byte_offset(s, 3), 5);
        assert_eq!(byte_offset(s, 2), 5);
        assert_eq!(byte_offset(s, 99), s.len());
        assert_eq!(utf16_offset(s, 5), 3);
        assert_eq!(utf16_offset(s, 3), 1);
        assert_eq!(utf16_offset(s, 99), 4);
    }

    #[test]
    fn cut_pairs() {
        let face = units("\u{1F600}");
        assert_eq!(slice_units(&face, 0, 1), vec![0xD83D]);
        assert_eq!(slice(&face, 0, 1), "\u{FFFD}");
        assert_eq!(slice_units(&face, 1, 0), Vec::<u16>::new());
    }
}
