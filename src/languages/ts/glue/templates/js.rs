//! JS values that JSON cannot express, and the JSON transport of the bindings.

#![forbid(unsafe_code)]

use serde::de::DeserializeOwned;
use serde::{Deserialize, Serialize};
use serde_json::Value;

/// The keys of the one-key objects that carry what plain JSON cannot hold. An object with
/// exactly one key, one of these, is marker-shaped; a caller's own marker-shaped object crosses
/// escaped as `{"$object": <object>}`.
pub const MARKER_KEYS: [&str; 10] = [
    "$undefined",
    "$utf16",
    "$num",
    "$bigint",
    "$date",
    "$bytes",
    "$buffer",
    "$map",
    "$set",
    "$object",
];

/// The deepest nesting of arrays and objects a JSON argument may have. Reading and dropping a
/// value recurse once per level, so a deeper text is refused rather than left to exhaust the
/// stack.
const MAX_DEPTH: usize = 512;

const UNDEFINED_TEXT: &str = r#"{"$undefined":true}"#;

fn type_error(message: impl std::fmt::Display) -> String {
    format!("TypeError: {message}")
}

/// Refuses a JSON text whose arrays and objects nest deeper than `MAX_DEPTH`.
fn check_depth(text: &str) -> Result<(), String> {
    let mut depth = 0usize;
    let mut in_string = false;
    let mut escaped = false;
    for b in text.bytes() {
        if in_string {
            if escaped {
                escaped = false;
            } else if b == b'\\' {
                escaped = true;
            } else if b == b'"' {
                in_string = false;
            }
            continue;
        }
        match b {
            b'"' => in_string = true,
            b'[' | b'{' => {
                depth += 1;
                if depth > MAX_DEPTH {
                    return Err(type_error(format!(
                        "JSON nests deeper than {MAX_DEPTH} levels"
                    )));
                }
            }
            b']' | b'}' => depth = depth.saturating_sub(1),
            _ => {}
        }
    }
    Ok(())
}

fn parse_value(text: &str) -> Result<Value, String> {
    check_depth(text)?;
    let mut de = serde_json::Deserializer::from_str(text);
    de.disable_recursion_limit();
    let value = Value::deserialize(&mut de).map_err(type_error)?;
    de.end().map_err(type_error)?;
    Ok(value)
}

/// Reads a structured argument that `index.cjs` sent as JSON text. The undefined marker reads as
/// the wanted type when that type accepts it, else as `null` (an omitted optional argument reads
/// as `None`). Errors read "TypeError: <message>".
pub fn from_json<T: DeserializeOwned>(text: &str) -> Result<T, String> {
    if text == UNDEFINED_TEXT {
        if let Ok(value) = serde_json::from_value::<T>(undefined()) {
            return Ok(value);
        }
        return serde_json::from_value(Value::Null).map_err(type_error);
    }
    check_depth(text)?;
    let mut de = serde_json::Deserializer::from_str(text);
    de.disable_recursion_limit();
    let value = T::deserialize(&mut de).map_err(type_error)?;
    de.end().map_err(type_error)?;
    Ok(value)
}

/// Reads a typed argument: the undefined marker reads as `null`, and every escaped
/// marker-shaped object `{"$object": X}` reads as X.
pub fn from_plain_json<T: DeserializeOwned>(text: &str) -> Result<T, String> {
    if text == UNDEFINED_TEXT {
        return serde_json::from_value(Value::Null).map_err(type_error);
    }
    if !text.contains("\"$object\"") {
        return from_json(text);
    }
    let mut value = parse_value(text)?;
    unescape_objects(&mut value);
    serde_json::from_value(value).map_err(type_error)
}

fn is_marker_shaped(value: &Value) -> bool {
    match value {
        Value::Object(map) => {
            map.len() == 1 && map.keys().all(|key| MARKER_KEYS.contains(&key.as_str()))
        }
        _ => false,
    }
}

/// Replaces every `{"$object": X}` whose X is marker-shaped by X, looking inside X's values
/// but not at X itself.
fn unescape_objects(root: &mut Value) {
    let mut stack: Vec<&mut Value> = vec![root];
    while let Some(node) = stack.pop() {
        let escaped = match node {
            Value::Object(map) if map.len() == 1 => match map.get("$object") {
                Some(inner) => is_marker_shaped(inner),
                None => false,
            },
            _ => false,
        };
        if escaped {
            let inner = match node {
                Value::Object(map) => map.remove("$object").unwrap_or(Value::Null),
                _ => Value::Null,
            };
            *node = inner;
        }
        match node {
            Value::Object(map) => stack.extend(map.values_mut()),
            Value::Array(items) => stack.extend(items.iter_mut()),
            _ => {}
        }
    }
}

/// The compact JSON text of a value; the serializer's message on error.
pub fn to_json<T: Serialize + ?Sized>(value: &T) -> Result<String, String> {
    serde_json::to_string(value).map_err(|e| e.to_string())
}

/// The compact JSON text of a value, with every marker-shaped object escaped as
/// `{"$object": ...}` so that the loader reads it back as the plain object it is.
pub fn to_plain_json<T: Serialize + ?Sized>(value: &T) -> Result<String, String> {
    let text = to_json(value)?;
    if !text.contains("\"$") && !text.contains("\\u0024") {
        return Ok(text);
    }
    Ok(escape_marker_objects(&text))
}

enum Open {
    Array,
    Object { start: usize, entries: usize, marker: bool },
}

fn is_marker_key(token: &str) -> bool {
    if !token.contains('\\') {
        let inner = &token[1..token.len() - 1];
        return MARKER_KEYS.contains(&inner);
    }
    match serde_json::from_str::<String>(token) {
        Ok(key) => MARKER_KEYS.contains(&key.as_str()),
        Err(_) => false,
    }
}

/// One pass over a JSON text: copies it without white space and wraps every one-entry object
/// whose key is a marker key as `{"$object": ...}`.
fn escape_marker_objects(text: &str) -> String {
    let bytes = text.as_bytes();
    let mut out = String::with_capacity(text.len() + 16);
    let mut open: Vec<Open> = Vec::new();
    let mut noted: Vec<usize> = Vec::new();
    let mut expect_key = false;
    let mut i = 0;
    while i < bytes.len() {
        let b = bytes[i];
        match b {
            b'"' => {
                let start = i;
                i += 1;
                while i < bytes.len() {
                    match bytes[i] {
                        b'\\' => i += 2,
                        b'"' => {
                            i += 1;
                            break;
                        }
                        _ => i += 1,
                    }
                }
                let end = i.min(bytes.len());
                let token = &text[start..end];
                if expect_key {
                    expect_key = false;
                    if let Some(Open::Object { entries, marker, .. }) = open.last_mut() {
                        *entries += 1;
                        if *entries == 1 {
                            *marker = token.len() >= 2 && is_marker_key(token);
                        }
                    }
                }
                out.push_str(token);
                continue;
            }
            b' ' | b'\t' | b'\n' | b'\r' => {}
            b'{' => {
                open.push(Open::Object { start: out.len(), entries: 0, marker: false });
                expect_key = true;
                out.push('{');
            }
            b'[' => {
                open.push(Open::Array);
                expect_key = false;
                out.push('[');
            }
            b'}' => {
                out.push('}');
                if let Some(Open::Object { start, entries: 1, marker: true }) = open.pop() {
                    out.push('}');
                    noted.push(start);
                }
                expect_key = false;
            }
            b']' => {
                out.push(']');
                open.pop();
                expect_key = false;
            }
            b',' => {
                out.push(',');
                expect_key = matches!(open.last(), Some(Open::Object { .. }));
            }
            _ => {
                // Numbers, literals and ':' are copied as they are; a multi-byte character
                // never holds an ASCII byte, so copying up to the next ASCII byte is safe.
                let start = i;
                i += 1;
                while i < bytes.len() && !bytes[i].is_ascii() {
                    i += 1;
                }
                out.push_str(&text[start..i]);
                continue;
            }
        }
        i += 1;
    }
    if noted.is_empty() {
        return out;
    }
    noted.sort_unstable();
    let prefix = "{\"$object\":";
    let mut result = String::with_capacity(out.len() + noted.len() * prefix.len());
    let mut from = 0;
    for at in noted {
        result.push_str(&out[from..at]);
        result.push_str(prefix);
        from = at;
    }
    result.push_str(&out[from..]);
    result
}

/// JS `undefined` inside a structured value: `{"$undefined": true}`.
pub fn undefined() -> Value {
    let mut map = serde_json::Map::new();
    map.insert("$undefined".to_string(), Value::Bool(true));
    Value::Object(map)
}

/// Whether the value is exactly `{"$undefined": true}`.
pub fn is_undefined(value: &Value) -> bool {
    match value {
        Value::Object(map) => map.len() == 1 && map.get("$undefined") == Some(&Value::Bool(true)),
        _ => false,
    }
}

/// A JS string from UTF-16 code units: a JSON string when they are well-formed, else
/// `{"$utf16": [units]}`.
pub fn utf16_string(units: &[u16]) -> Value {
    match String::from_utf16(units) {
        Ok(text) => Value::String(text),
        Err(_) => {
            let mut map = serde_json::Map::new();
            map.insert(
                "$utf16".to_string(),
                Value::Array(units.iter().map(|&u| Value::from(u)).collect()),
            );
            Value::Object(map)
        }
    }
}

/// The UTF-16 code units of a JSON string or of a `{"$utf16": [units]}` object.
pub fn string_units(value: &Value) -> Option<Vec<u16>> {
    match value {
        Value::String(text) => Some(text.encode_utf16().collect()),
        Value::Object(map) if map.len() == 1 => match map.get("$utf16") {
            Some(Value::Array(items)) => items
                .iter()
                .map(|item| item.as_u64().and_then(|u| u16::try_from(u).ok()))
                .collect(),
            _ => None,
        },
        _ => None,
    }
}

fn num_marker(text: &str) -> Value {
    let mut map = serde_json::Map::new();
    map.insert("$num".to_string(), Value::String(text.to_string()));
    Value::Object(map)
}

/// A JS number as JSON: NaN, the infinities and negative zero as `$num` markers, an integral
/// value below 2^53 in magnitude as a JSON integer, any other value as a JSON float.
pub fn number(x: f64) -> Value {
    if x.is_nan() {
        num_marker("NaN")
    } else if x == f64::INFINITY {
        num_marker("Infinity")
    } else if x == f64::NEG_INFINITY {
        num_marker("-Infinity")
    } else if x == 0.0 && x.is_sign_negative() {
        num_marker("-0")
    } else if x.fract() == 0.0 && x.abs() < 9007199254740992.0 {
        Value::from(x as i64)
    } else {
        serde_json::Number::from_f64(x).map_or(Value::Null, Value::Number)
    }
}

/// A JS number from a JSON number or a `$num` marker.
pub fn as_number(value: &Value) -> Option<f64> {
    match value {
        Value::Number(n) => n.as_f64(),
        Value::Object(map) if map.len() == 1 => match map.get("$num").and_then(Value::as_str) {
            Some("NaN") => Some(f64::NAN),
            Some("Infinity") => Some(f64::INFINITY),
            Some("-Infinity") => Some(f64::NEG_INFINITY),
            Some("-0") => Some(-0.0),
            _ => None,
        },
        _ => None,
    }
}

/// The comparator's answer as JS reads it: NaN counts as 0.
fn js_order(answer: f64) -> std::cmp::Ordering {
    if answer < 0.0 {
        std::cmp::Ordering::Less
    } else if answer > 0.0 {
        std::cmp::Ordering::Greater
    } else {
        std::cmp::Ordering::Equal
    }
}

/// JS `Array.prototype.sort(compare)` as V8 runs it: a short array is one run extended by binary
/// insertion, so even an inconsistent comparator gives V8's order; a long one is sorted stably.
pub fn sort<T, F: FnMut(&T, &T) -> f64>(items: &mut [T], mut compare: F) {
    let n = items.len();
    if n < 2 {
        return;
    }
    if n >= 64 {
        stable_sort(items, &mut compare);
        return;
    }
    // The leading run: strictly descending runs are reversed, ascending ones kept.
    let mut run = 2;
    let descending = compare(&items[1], &items[0]) < 0.0;
    while run < n {
        let order = compare(&items[run], &items[run - 1]);
        if descending {
            // NaN ends the descending run as a non-negative answer does.
            if order >= 0.0 || order.is_nan() {
                break;
            }
        } else if order < 0.0 {
            break;
        }
        run += 1;
    }
    if descending {
        items[..run].reverse();
    }
    for start in run..n {
        let (mut left, mut right) = (0, start);
        while left < right {
            let mid = left + ((right - left) >> 1);
            if compare(&items[start], &items[mid]) < 0.0 {
                right = mid;
            } else {
                left = mid + 1;
            }
        }
        items[left..=start].rotate_right(1);
    }
}

/// A stable merge sort over positions that never panics, whatever the comparator answers.
fn stable_sort<T, F: FnMut(&T, &T) -> f64>(items: &mut [T], compare: &mut F) {
    let n = items.len();
    let mut order: Vec<usize> = (0..n).collect();
    let mut scratch: Vec<usize> = vec![0; n];
    let mut width = 1;
    while width < n {
        let mut low = 0;
        while low < n {
            let mid = (low + width).min(n);
            let high = (low + 2 * width).min(n);
            let (mut a, mut b, mut k) = (low, mid, low);
            while a < mid && b < high {
                if js_order(compare(&items[order[b]], &items[order[a]]))
                    == std::cmp::Ordering::Less
                {
                    scratch[k] = order[b];
                    b += 1;
                } else {
                    scratch[k] = order[a];
                    a += 1;
                }
                k += 1;
            }
            scratch[k..k + (mid - a)].copy_from_slice(&order[a..mid]);
            k += mid - a;
            scratch[k..k + (high - b)].copy_from_slice(&order[b..high]);
            low = high;
        }
        std::mem::swap(&mut order, &mut scratch);
        width *= 2;
    }
    // Apply the permutation: position i receives the item that was at order[i].
    let mut place: Vec<usize> = vec![0; n];
    for (i, &from) in order.iter().enumerate() {
        place[from] = i;
    }
    for i in 0..n {
        while place[i] != i {
            let j = place[i];
            items.swap(i, j);
            place.swap(i, j);
        }
    }
}

/// JS `Number.prototype.toString()`: the shortest digits that read back as the same number,
/// placed by the ECMAScript rules.
pub fn number_to_string(x: f64) -> String {
    if x.is_nan() {
        return "NaN".to_string();
    }
    if x.is_infinite() {
        return if x > 0.0 { "Infinity" } else { "-Infinity" }.to_string();
    }
    if x == 0.0 {
        return "0".to_string();
    }
    if x.fract() == 0.0 && x.abs() < 9007199254740992.0 {
        return format!("{}", x as i64);
    }
    // The JSON printer gives the shortest round-trip digits (an exact tie goes to the even
    // digit, as JS wants), as "ddd.ddd" or "d.ddde+x".
    let printed = serde_json::to_string(&x.abs()).unwrap_or_default();
    let (mantissa, exponent) = printed.split_once(['e', 'E']).unwrap_or((&printed, "0"));
    let exponent: i64 = exponent.trim_start_matches('+').parse().unwrap_or(0);
    let (whole, fraction) = mantissa.split_once('.').unwrap_or((mantissa, ""));
    let whole = whole.trim_start_matches('0');
    let all: String = format!("{whole}{fraction}");
    let leading = all.len() - all.trim_start_matches('0').len();
    let digits = all.trim_start_matches('0').trim_end_matches('0').to_string();
    if digits.is_empty() {
        return "0".to_string();
    }
    let n = whole.len() as i64 - leading as i64 + exponent;
    let k = digits.len() as i64;
    let mut out = String::new();
    if x < 0.0 {
        out.push('-');
    }
    if k <= n && n <= 21 {
        out.push_str(&digits);
        out.extend(std::iter::repeat_n('0', (n - k) as usize));
    } else if 0 < n && n <= 21 {
        out.push_str(&digits[..n as usize]);
        out.push('.');
        out.push_str(&digits[n as usize..]);
    } else if -6 < n && n <= 0 {
        out.push_str("0.");
        out.extend(std::iter::repeat_n('0', (-n) as usize));
        out.push_str(&digits);
    } else {
        out.push_str(&digits[..1]);
        if k > 1 {
            out.push('.');
            out.push_str(&digits[1..]);
        }
        out.push('e');
        out.push(if n - 1 < 0 { '-' } else { '+' });
        out.push_str(&(n - 1).abs().to_string());
    }
    out
}

/// JS `Math.round`: halves round up, and a negative value that rounds to zero gives -0.
pub fn math_round(x: f64) -> f64 {
    if !x.is_finite() || x.fract() == 0.0 {
        return x;
    }
    let floor = x.floor();
    let rounded = if x - floor >= 0.5 { floor + 1.0 } else { floor };
    if rounded == 0.0 && x < 0.0 { -0.0 } else { rounded }
}

#[cfg(test)]
mod tests {
    use super::*;

    #[test]
    fn number_to_string_matches_js() {
        let cases: [(f64, &str); 22] = [
            (0.0, "0"),
            (-0.0, "0"),
            (1.0, "1"),
            (-7.5, "-7.5"),
            (0.1, "0.1"),
            (0.30000000000000004, "0.30000000000000004"),
            (1e21, "1e+21"),
            (123456789012345680000.0, "123456789012345680000"),
            (1e-7, "1e-7"),
            (0.000001, "0.000001"),
            (5e-324, "5e-324"),
            (1.7976931348623157e308, "1.7976931348623157e+308"),
            (2.5e-7, "2.5e-7"),
            (9007199254740993.0, "9007199254740992"),
            (-123456789.0, "-123456789"),
            (1e300, "1e+300"),
            (153596401214599.62, "153596401214599.62"),
            (-25.728225708007812, "-25.728225708007812"),
            (f64::NAN, "NaN"),
            (f64::NEG_INFINITY, "-Infinity"),
            (f64::INFINITY, "Infinity"),
            (-1.5e-10, "-1.5e-10"),
        ];
        for (x, want) in cases {
            assert_eq!(number_to_string(x), want, "{x:?}");
        }
    }

    #[test]
    fn math_round_matches_js() {
        let cases: [(f64, f64); 8] = [
            (2.5, 3.0),
            (-2.5, -2.0),
            (-2.6, -3.0),
            (0.49999999999999994, 0.0),
            (1.5, 2.0),
            (-0.4, -0.0),
            (4503599627370495.5, 4503599627370496.0),
            (-7.0, -7.0),
        ];
        for (x, want) in cases {
            assert_eq!(math_round(x).to_bits(), want.to_bits(), "{x:?}");
        }
    }

    #[test]
    fn sort_is_stable_and_follows_v8_on_short_arrays() {
        let mut pairs = vec![(3, 'a'), (1, 'b'), (3, 'c'), (2, 'd'), (1, 'e')];
        sort(&mut pairs, |a, b| (a.0 - b.0) as f64);
        assert_eq!(pairs, vec![(1, 'b'), (1, 'e'), (2, 'd'), (3, 'a'), (3, 'c')]);

        let mut long: Vec<(i32, usize)> = (0..200).map(|i| ((i * 7919) % 13, i as usize)).collect();
        sort(&mut long, |a, b| (a.0 - b.0) as f64);
        assert!(long.windows(2).all(|w| w[0].0 < w[1].0 || (w[0].0 == w[1].0 && w[0].1 < w[1].1)));

        // An inconsistent comparator: V8 answers [3, 2, 1] for [1, 2, 3] with () => -1.
        let mut xs = vec![1, 2, 3];
        sort(&mut xs, |_, _| -1.0);
        assert_eq!(xs, vec![3, 2, 1]);
        // And keeps [1, 2, 3] with () => 1 or () => NaN.
        let mut ys = vec![1, 2, 3];
        sort(&mut ys, |_, _| 1.0);
        assert_eq!(ys, vec![1, 2, 3]);
        sort(&mut ys, |_, _| f64::NAN);
        assert_eq!(ys, vec![1, 2, 3]);

        let mut random: Vec<u32> = (0..300).collect();
        let mut seed = 7u32;
        sort(&mut random, |_, _| {
            seed = seed.wrapping_mul(1103515245).wrapping_add(12345);
            (seed >> 16) as f64 % 3.0 - 1.0
        });
        random.sort_unstable();
        assert_eq!(random, (0..300).collect::<Vec<u32>>());
    }

    #[test]
    fn undefined_marker_reads_as_the_wanted_type_or_null() {
        assert_eq!(from_json::<Option<f64>>(r#"{"$undefined":true}"#), Ok(None));
        assert_eq!(from_json::<Value>(r#"{"$undefined":true}"#), Ok(undefined()));
        assert_eq!(from_plain_json::<Option<f64>>(r#"{"$undefined":true}"#), Ok(None));
        assert!(is_undefined(&undefined()));
        assert!(!is_undefined(&serde_json::json!({"$undefined": false})));
    }

    #[test]
    fn errors_are_type_errors() {
        let err = from_json::<f64>("\"x\"").unwrap_err();
        assert!(err.starts_with("TypeError: "), "{err}");
        let err = from_json::<f64>("1 2").unwrap_err();
        assert!(err.starts_with("TypeError: trailing characters"), "{err}");
        let deep = "[".repeat(MAX_DEPTH + 1) + &"]".repeat(MAX_DEPTH + 1);
        assert!(from_json::<Value>(&deep).unwrap_err().starts_with("TypeError: "));
        let ok = "[".repeat(MAX_DEPTH) + &"]".repeat(MAX_DEPTH);
        assert!(from_json::<Value>(&ok).is_ok());
    }

    #[test]
    fn marker_shaped_objects_cross_escaped() {
        let mut map = std::collections::BTreeMap::new();
        map.insert("$num".to_string(), 1.5);
        let text = to_plain_json(&map).unwrap();
        assert_eq!(text, r#"{"$object":{"$num":1.5}}"#);
        let back: std::collections::BTreeMap<String, f64> = from_plain_json(&text).unwrap();
        assert_eq!(back, map);

        let nested = serde_json::json!({"a": [{"$set": [1]}, {"$set": 1, "b": 2}], "\u{24}map": {"$object": {}}});
        let text = to_plain_json(&nested).unwrap();
        assert_eq!(
            text,
            r#"{"a":[{"$object":{"$set":[1]}},{"$set":1,"b":2}],"$map":{"$object":{"$object":{}}}}"#
        );
        let back: Value = from_plain_json(&text).unwrap();
        assert_eq!(back, nested);

        assert_eq!(to_plain_json(&serde_json::json!({"x": "$num"})).unwrap(), r#"{"x":"$num"}"#);
        assert_eq!(escape_marker_objects(r#"{ "\u0024num" : 1 }"#), r#"{"$object":{"\u0024num":1}}"#);
    }

    #[test]
    fn numbers_and_strings_as_js_values() {
        assert_eq!(number(2.0), serde_json::json!(2));
        assert!(number(2.0).is_i64());
        assert!(number(0.5).is_f64());
        assert_eq!(number(-0.0), serde_json::json!({"$num": "-0"}));
        assert_eq!(number(f64::NAN), serde_json::json!({"$num": "NaN"}));
        assert!(number(9007199254740992.0).is_f64());
        assert_eq!(as_number(&number(f64::NEG_INFINITY)), Some(f64::NEG_INFINITY));
        assert_eq!(as_number(&number(-0.0)).map(f64::to_bits), Some((-0.0f64).to_bits()));
        assert_eq!(as_number(&serde_json::json!("1")), None);

        assert_eq!(utf16_string(&[0x61, 0xD83D]), serde_json::json!({"$utf16": [0x61, 0xD83D]}));
        assert_eq!(utf16_string(&[0x61]), serde_json::json!("a"));
        assert_eq!(string_units(&serde_json::json!({"$utf16": [0xD83D]})), Some(vec![0xD83D]));
        assert_eq!(string_units(&serde_json::json!({"$utf16": [65536]})), None);
        assert_eq!(string_units(&serde_json::json!("ab")), Some(vec![0x61, 0x62]));
    }
}
