// The two texts of a double the system writes: the JSON form (the Rust JSON library's, as its
// float printer lays digits out) and the plain form of Rust's `Display`, used in messages.
#pragma once

#include <string>

namespace zelvane::json {

/// Appends the JSON text of a finite `x`: shortest round-trip digits, `.0` on whole numbers,
/// plain decimals from 1e-5 up to below 1e16 and `XeY` outside them (`1e16`, `1e-6`, `-0.0`).
/// A non-finite `x` is written as `null`.
void append_float(std::string& out, double x);

/// The text Rust's `Display` gives `x`: shortest round-trip digits never in exponent form
/// (`1`, `0.000001`, `1500`, `-0`), `NaN`, `inf` and `-inf`.
std::string display_float(double x);

}  // namespace zelvane::json
