/*
 * Fills a fixed Rust source text with fmt: the braces that belong to Rust are doubled, and the two
 * plain `{}` take the source name and the offset, in that order.
 */
#include "support/semver_port.h"

#include <fmt/format.h>

namespace zelvane::testing {

// The offset reaches only the branch where both identifiers are numeric. With offset 1, "2"
// against "10" gives -1 + 1 = 0, while "a" against "b" still gives -1.
std::string semver_identifiers_port(std::string_view source, int numeric_offset) {
  return fmt::format(R"(//! The Rust port of `{}`.

#![forbid(unsafe_code)]

fn is_numeric(text: &str) -> bool {{
    !text.is_empty() && text.bytes().all(|c| c.is_ascii_digit())
}}

fn compare(a: &serde_json::Value, b: &serde_json::Value) -> i64 {{
    let a = a.as_str().unwrap_or_default();
    let b = b.as_str().unwrap_or_default();
    let (anum, bnum) = (is_numeric(a), is_numeric(b));
    if anum && bnum {{
        let (x, y): (f64, f64) = (a.parse().unwrap_or(0.0), b.parse().unwrap_or(0.0));
        let order = if x == y {{ 0 }} else if x < y {{ -1 }} else {{ 1 }};
        return order + {};
    }}
    if a == b {{
        0
    }} else if anum {{
        -1
    }} else if bnum {{
        1
    }} else if a < b {{
        -1
    }} else {{
        1
    }}
}}

pub fn compare_identifiers(
    a: serde_json::Value,
    b: serde_json::Value,
) -> Result<serde_json::Value, String> {{
    Ok(compare(&a, &b).into())
}}

pub fn rcompare_identifiers(
    a: serde_json::Value,
    b: serde_json::Value,
) -> Result<serde_json::Value, String> {{
    Ok(compare(&b, &a).into())
}}
)",
                     source, numeric_offset);
}

}  // namespace zelvane::testing
