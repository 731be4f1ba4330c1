//! A port of `shapes.c` written by hand: what the generated C ABI module calls.

#![forbid(unsafe_code)]

use std::ffi::{c_int, c_long};

pub fn add(a: c_int, b: c_int) -> c_int {
    a.wrapping_add(b)
}

pub fn count_vowels(s: Option<crate::CChars<'_>>) -> usize {
    s.map_or(0, |s| s.filter(|b| b"aeiou".contains(b)).count())
}

pub fn fill(buf: &mut [u8]) {
    for (i, b) in buf.iter_mut().enumerate() {
        *b = b'a' + (i % 26) as u8;
    }
}

pub fn checksum(data: &[u8]) -> u32 {
    data.iter().fold(0, |sum: u32, &b| sum.wrapping_mul(31).wrapping_add(u32::from(b)))
}

pub fn divmod(a: c_int, b: c_int, rem: Option<&mut c_int>) -> c_int {
    if let Some(rem) = rem {
        *rem = a % b;
    }
    a / b
}

pub fn parse_num(s: Option<&[u8]>, end: Option<&mut Option<usize>>) -> c_long {
    let s = s.unwrap_or_default();
    let digits = s.iter().take_while(|b| b.is_ascii_digit()).count();
    if let Some(end) = end {
        *end = Some(digits);
    }
    s[..digits].iter().fold(0, |n, &b| n * 10 + c_long::from(b - b'0'))
}

pub fn find(s: Option<&[u8]>, c: c_int) -> Option<usize> {
    s?.iter().position(|&b| c_int::from(b) == c)
}

pub fn midpoint(a: crate::Point, b: crate::Point) -> crate::Point {
    crate::Point { x: (a.x + b.x) / 2, y: (a.y + b.y) / 2 }
}

pub fn span_len(s: crate::span) -> c_long {
    s.end - s.start
}

pub fn kind_of(r#type: c_int) -> c_int {
    r#type * 2
}
