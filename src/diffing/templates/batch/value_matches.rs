#[allow(dead_code)]
fn value_matches(
    expected: &serde_json::Value,
    actual: &serde_json::Value,
    tol: Option<f64>,
    ignore_key_order: bool,
) -> bool {
    use serde_json::Value;
    match (expected, actual) {
        (Value::Number(x), Value::Number(y)) => {
            if x == y {
                return true;
            }
            let Some(t) = tol else {
                return false;
            };
            if !x.is_f64() && !y.is_f64() {
                return false;
            }
            let (Some(a), Some(b)) = (x.as_f64(), y.as_f64()) else {
                return false;
            };
            a != b
                && a.is_finite()
                && b.is_finite()
                && (a - b).abs() <= t * a.abs().max(b.abs()).max(1.0)
        }
        (Value::Array(x), Value::Array(y)) => {
            x.len() == y.len()
                && x.iter()
                    .zip(y)
                    .all(|(a, b)| value_matches(a, b, tol, ignore_key_order))
        }
        (Value::Object(x), Value::Object(y)) => {
            x.len() == y.len()
                && (ignore_key_order || x.keys().eq(y.keys()))
                && x.iter().all(|(key, value)| {
                    y.get(key)
                        .is_some_and(|other| value_matches(value, other, tol, ignore_key_order))
                })
        }
        _ => expected == actual,
    }
}
