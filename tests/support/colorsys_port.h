// A hand-written port of Python's colorsys module for the tests of the crates commands:
// rgb_to_yiq matches the original, yiq_to_rgb misses its clamping, the rest is not ported.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace zelvane::testing {

inline constexpr std::string_view kColorsysPort = R"(//! The Rust port of `colorsys.py`.

#![forbid(unsafe_code)]

use serde_json::json;

fn triple(a: f64, b: f64, c: f64) -> serde_json::Value {
    json!({"$tuple": [a, b, c]})
}

pub fn rgb_to_yiq(r: f64, g: f64, b: f64) -> Result<serde_json::Value, String> {
    let y = 0.30 * r + 0.59 * g + 0.11 * b;
    let i = 0.74 * (r - y) - 0.27 * (b - y);
    let q = 0.48 * (r - y) + 0.41 * (b - y);
    Ok(triple(y, i, q))
}

pub fn yiq_to_rgb(y: f64, i: f64, q: f64) -> Result<serde_json::Value, String> {
    let r = y + 0.9468822170900693 * i + 0.6235565819861433 * q;
    let g = y - 0.27478764629897834 * i - 0.6356910791873801 * q;
    let b = y - 1.1085450346420322 * i + 1.7090069284064666 * q;
    Ok(triple(r, g, b))
}

pub fn rgb_to_hls(_r: f64, _g: f64, _b: f64) -> Result<serde_json::Value, String> {
    unimplemented!("not ported")
}

pub fn hls_to_rgb(_h: f64, _l: f64, _s: f64) -> Result<serde_json::Value, String> {
    unimplemented!("not ported")
}

pub fn rgb_to_hsv(_r: f64, _g: f64, _b: f64) -> Result<serde_json::Value, String> {
    unimplemented!("not ported")
}

pub fn hsv_to_rgb(_h: f64, _s: f64, _v: serde_json::Value) -> Result<serde_json::Value, String> {
    unimplemented!("not ported")
}
)";

/// Three inputs for colorsys: two the port above matches, one where it misses the clamping.
inline constexpr std::string_view kColorsysInputs =
    "{\"fn\": \"rgb_to_yiq\", \"args\": [0.2, 0.4, 0.6]}\n"
    "{\"fn\": \"rgb_to_yiq\", \"args\": [1.0, 0.5, 0.0]}\n"
    "{\"fn\": \"yiq_to_rgb\", \"args\": [0.9, 0.6, 0.6]}\n";

/// Copies Python's own colorsys module into `repo` (made if missing) as colorsys.py; the reason
/// to skip when python3 cannot say where that module is.
std::optional<std::string> copy_colorsys_module(const std::filesystem::path& repo);

}  // namespace zelvane::testing
