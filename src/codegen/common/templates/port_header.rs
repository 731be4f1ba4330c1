//! The Rust port of `{{zelvane:unit}}`.
//!
//! Replace each `unimplemented!` with the port of the source function. Return `Err` where
//! the source throws or raises: the caller gets an error there too. To give it the class the
//! source raises, start its text with the class name and ": ", as in
//! `Err("RangeError: percent out of range".to_string())` (`ValueError: ...` in Python).
//! After changing a signature, run `zelvane refresh` to regenerate the bindings.
//! `zelvane diff` checks behavior against what the source recorded, the error class included.

#![forbid(unsafe_code)]
