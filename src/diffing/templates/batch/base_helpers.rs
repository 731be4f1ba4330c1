#[allow(dead_code)]
fn json_string(s: &str) -> String {
    let mut out = String::with_capacity(s.len() + 2);
    out.push('"');
    for c in s.chars() {
        match c {
            '"' => out.push_str("\\\""),
            '\\' => out.push_str("\\\\"),
            '\n' => out.push_str("\\n"),
            '\r' => out.push_str("\\r"),
            '\t' => out.push_str("\\t"),
            c if u32::from(c) < 0x20 => out.push_str(&format!("\\u{:04x}", u32::from(c))),
            c => out.push(c),
        }
    }
    out.push('"');
    out
}

#[allow(dead_code)]
fn json_object(fields: &[(&str, String)]) -> String {
    let mut out = String::from("{");
    for (i, (key, value)) in fields.iter().enumerate() {
        if i > 0 {
            out.push(',');
        }
        out.push_str(&json_string(key));
        out.push(':');
        out.push_str(value);
    }
    out.push('}');
    out
}

#[allow(dead_code)]
fn f64_matches(expected: f64, actual: f64, tol: Option<f64>) -> bool {
    // Whole numbers below this magnitude must be exactly equal even under a tolerance.
    const EXACT_WHOLE_LIMIT: f64 = 4_503_599_627_370_496.0;
    if expected.is_nan() {
        return actual.is_nan();
    }
    if expected == 0.0 && actual == 0.0 {
        return expected.is_sign_negative() == actual.is_sign_negative();
    }
    let Some(t) = tol else {
        return expected == actual;
    };
    if expected == actual {
        return true;
    }
    if !expected.is_finite() || !actual.is_finite() {
        return false;
    }
    let whole = |x: f64| x.fract() == 0.0 && x.abs() < EXACT_WHOLE_LIMIT;
    if whole(expected) && whole(actual) {
        return false;
    }
    (expected - actual).abs() <= t * expected.abs().max(actual.abs()).max(1.0)
}
