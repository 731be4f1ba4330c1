
/// True when `value` holds a `{"$bytes": [...]}` marker at any depth.
#[allow(dead_code)]
fn holds_bytes(value: &Value) -> bool {
    match value {
        Value::Object(map) => {
            (map.len() == 1 && map.contains_key("$bytes")) || map.values().any(holds_bytes)
        }
        Value::Array(items) => items.iter().any(holds_bytes),
        _ => false,
    }
}

/// Argument `i` of a PHP caller: as `arg`, except that a string that is not UTF-8 where the
/// port takes another type is a `TypeError`, the error of a value that does not fit.
#[allow(dead_code)]
fn php_arg<T: serde::de::DeserializeOwned>(args: &[Value], i: usize) -> Result<T, String> {
    arg(args, i).map_err(|e| {
        if args.get(i).is_some_and(holds_bytes) {
            format!(
                "TypeError: {e} (a PHP string that is not UTF-8 arrives as {{\"$bytes\": [...]}}; \
                 a `Vec<u8>` parameter takes its bytes)"
            )
        } else {
            e
        }
    })
}

/// A PHP string argument as bytes: the UTF-8 bytes of a JSON string, or the bytes of a
/// `{"$bytes": [...]}` marker (a string that is not UTF-8).
#[allow(dead_code)]
fn bytes(args: &[Value], i: usize) -> Result<Vec<u8>, String> {
    match args.get(i) {
        Some(Value::String(text)) => Ok(text.as_bytes().to_vec()),
        Some(Value::Object(map)) if map.len() == 1 && map.contains_key("$bytes") => map["$bytes"]
            .as_array()
            .and_then(|items| {
                items
                    .iter()
                    .map(|b| b.as_u64().and_then(|b| u8::try_from(b).ok()))
                    .collect::<Option<Vec<u8>>>()
            })
            .ok_or_else(|| {
                format!("TypeError: argument {i}: `$bytes` must hold byte values 0..255")
            }),
        _ => php_arg(args, i),
    }
}

/// A nullable PHP string argument as bytes: `None` for a missing or null argument.
#[allow(dead_code)]
fn opt_bytes(args: &[Value], i: usize) -> Result<Option<Vec<u8>>, String> {
    match args.get(i) {
        None | Some(Value::Null) => Ok(None),
        Some(_) => bytes(args, i).map(Some),
    }
}

/// Bytes as a PHP string comes back: a JSON string when they are UTF-8, else
/// `{"$bytes": [...]}`.
#[allow(dead_code)]
fn out_bytes(bytes: &[u8]) -> Value {
    match std::str::from_utf8(bytes) {
        Ok(text) => Value::String(text.to_string()),
        Err(_) => json!({"$bytes": bytes}),
    }
}
