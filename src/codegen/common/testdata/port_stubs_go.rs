//! The Rust port of `pkg/ids`.
//!
//! Replace each `unimplemented!` with the port of the source function. Return `Err` where
//! the source throws or raises: the caller gets an error there too. To give it the class the
//! source raises, start its text with the class name and ": ", as in
//! `Err("RangeError: percent out of range".to_string())` (`ValueError: ...` in Python).
//! After changing a signature, run `zelvane refresh` to regenerate the bindings.
//! `zelvane diff` checks behavior against what the source recorded, the error class included.

#![forbid(unsafe_code)]

/// Port of `NextID` (`pkg/ids/ids.go:8`).
///
/// Beside an error the caller gets zero values; to return others, as the original may,
/// declare the error as `(u64, String)` and answer `Err((values, message))`.
pub fn next_id(seed: u64, step: i64) -> Result<u64, String> {
    let _ = (&seed, &step);
    unimplemented!("port `NextID` from pkg/ids/ids.go")
}

/// Port of `Spread` (`pkg/ids/ids.go:20`).
pub fn spread(ids: Vec<u64>) -> Result<Vec<i64>, String> {
    let _ = &ids;
    unimplemented!("port `Spread` from pkg/ids/ids.go")
}

/// Port of `Name` (`pkg/ids/ids.go:30`).
pub fn name(id: i64) -> Result<String, String> {
    let _ = &id;
    unimplemented!("port `Name` from pkg/ids/ids.go")
}
