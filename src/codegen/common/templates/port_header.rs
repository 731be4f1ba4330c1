//! The Rust port of `{{zelvane:unit}}`.
//!
//! Replace each `unimplemented!` with the port of the source function. Return `Err` where
//! the source throws or raises: the caller gets an error there too. After changing a
//! signature, run `zelvane refresh` to regenerate the bindings. `zelvane diff` checks
//! behavior against what the source recorded.

#![forbid(unsafe_code)]
