// A hand-written port of npm's camelcase (tests/fixtures/camelcase), a CommonJS package whose one
// function is the module itself: it splits at the separators and joins the words in camelCase,
// or PascalCase with `pascalCase: true`, without the original's handling of capitals and digits.
#pragma once

#include <string_view>

namespace zelvane::testing {

inline constexpr std::string_view kCamelcasePort = R"(//! The Rust port of `index.js`.

#![forbid(unsafe_code)]

fn words(input: &str) -> Vec<String> {
    input
        .split(['_', '.', '-', ' '])
        .filter(|word| !word.is_empty())
        .map(str::to_lowercase)
        .collect()
}

/// Port of `camelCase` (`index.js:56`).
pub fn default(input: serde_json::Value, options: serde_json::Value) -> Result<String, String> {
    let text = match &input {
        serde_json::Value::String(text) => text.trim().to_string(),
        serde_json::Value::Array(items) => items
            .iter()
            .filter_map(|item| item.as_str())
            .map(str::trim)
            .filter(|item| !item.is_empty())
            .collect::<Vec<_>>()
            .join("-"),
        _ => return Err("TypeError: Expected the input to be `string | string[]`".to_string()),
    };
    let pascal = options.get("pascalCase").and_then(|v| v.as_bool()) == Some(true);
    let mut out = String::new();
    for (i, word) in words(&text).iter().enumerate() {
        let mut chars = word.chars();
        if let Some(first) = chars.next() {
            if i > 0 || pascal {
                out.extend(first.to_uppercase());
            } else {
                out.push(first);
            }
            out.push_str(chars.as_str());
        }
    }
    Ok(out)
}
)";

/// Inputs of camelcase that do not throw, each a case of the default export.
inline constexpr std::string_view kCamelcaseInputs =
    "{\"fn\": \"default\", \"args\": [\"foo-bar\"]}\n"
    "{\"fn\": \"default\", \"args\": [\"foo_bar baz\"]}\n"
    "{\"fn\": \"default\", \"args\": [[\"foo\", \"bar\"]]}\n"
    "{\"fn\": \"default\", \"args\": [\"foo-bar\", {\"pascalCase\": true}]}\n"
    "{\"fn\": \"default\", \"args\": [\"--foo.bar\"]}\n";

}  // namespace zelvane::testing
