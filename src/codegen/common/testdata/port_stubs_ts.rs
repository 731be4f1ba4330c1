//! The Rust port of `src/lib/text.ts`.
//!
//! Replace each `unimplemented!` with the port of the source function. Return `Err` where
//! the source throws or raises: the caller gets an error there too. To give it the class the
//! source raises, start its text with the class name and ": ", as in
//! `Err("RangeError: percent out of range".to_string())` (`ValueError: ...` in Python).
//! After changing a signature, run `zelvane refresh` to regenerate the bindings.
//! `zelvane diff` checks behavior against what the source recorded, the error class included.

#![forbid(unsafe_code)]

/// Port of `parseJSON` (`src/lib/text.ts:4`).
pub fn parse_json(text: String) -> Result<serde_json::Value, String> {
    let _ = &text;
    unimplemented!("port `parseJSON` from src/lib/text.ts")
}

/// Port of `sortInPlace` (`src/lib/text.ts:12`).
///
/// The original changes `items`, `keys` in place: this port takes it by `&mut` and must leave it as the original does, and prints: write what it prints to `stdout`, which the caller then prints. `record` keeps the arguments after each call and the output; `diff` compares both.
///
/// `r#type` defaults to `"asc"` in the source.
pub fn sort_in_place(items: &mut Vec<String>, keys: &mut Vec<f64>, r#type: Option<String>, stdout: &mut String) -> Result<(), String> {
    let _ = (&items, &keys, &r#type, &stdout);
    unimplemented!("port `sortInPlace` from src/lib/text.ts")
}

/// Port of `sum` (`src/lib/text.ts:30`).
pub async fn sum(values: Vec<f64>) -> Result<f64, String> {
    let _ = &values;
    unimplemented!("port `sum` from src/lib/text.ts")
}

/// Port of `fs::readFile` (`src/lib/text.ts:40`).
pub fn fs_read_file(path: String) -> Result<Option<String>, String> {
    let _ = &path;
    unimplemented!("port `fs::readFile` from src/lib/text.ts")
}

/// Port of class `Shape` (`src/lib/shape.ts:50`): holds the instance state.
pub struct Shape {}

impl Shape {
    /// Port of `Shape` constructor (`src/lib/shape.ts:50`).
    pub fn new(sides: i64, label: String) -> Result<Self, String> {
        let _ = (&sides, &label);
        unimplemented!("port the `Shape` constructor")
    }

    /// Port of `Shape.area` (`src/lib/shape.ts:55`).
    pub fn area(&mut self) -> Result<f64, String> {
        unimplemented!("port `Shape.area`")
    }

    /// Port of `Shape.scaleBy` (`src/lib/shape.ts:60`).
    pub fn scale_by(&mut self, factor: f64, self_: bool) -> Result<(), String> {
        let _ = (&factor, &self_);
        unimplemented!("port `Shape.scaleBy`")
    }
}

/// Port of class `Empty` (`src/lib/empty.ts:1`): holds the instance state.
pub struct Empty {}

impl Empty {
    /// Port of `Empty` constructor (`src/lib/empty.ts:1`).
    pub fn new() -> Result<Self, String> {
        unimplemented!("port the `Empty` constructor")
    }
}
