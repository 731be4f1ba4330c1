//! The Rust port of `Sources/Hash/Hash.swift`.
//!
//! Replace each `unimplemented!` with the port of the source function. Return `Err` where
//! the source throws or raises: the caller gets an error there too. To give it the class the
//! source raises, start its text with the class name and ": ", as in
//! `Err("RangeError: percent out of range".to_string())` (`ValueError: ...` in Python).
//! After changing a signature, run `zelvane refresh` to regenerate the bindings.
//! `zelvane diff` checks behavior against what the source recorded, the error class included.

#![forbid(unsafe_code)]

/// Port of `fnv1a` (`Sources/Hash/Hash.swift:3`).
pub fn fnv1a(bytes: Vec<u64>, seed: i64) -> Result<Option<u64>, String> {
    let _ = (&bytes, &seed);
    unimplemented!("port `fnv1a` from Sources/Hash/Hash.swift")
}

/// Port of `label` (`Sources/Hash/Hash.swift:9`).
pub fn label() -> Result<String, String> {
    unimplemented!("port `label` from Sources/Hash/Hash.swift")
}
