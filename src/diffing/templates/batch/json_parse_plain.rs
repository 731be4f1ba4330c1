#[allow(dead_code)]
fn parse_deep_json<T: serde::de::DeserializeOwned>(text: &str) -> T {
    serde_json::from_str(text)
        .unwrap_or_else(|e| panic!("recorded JSON does not fit the port's type: {e}"))
}

#[allow(dead_code)]
fn from_json<T: serde::de::DeserializeOwned>(text: &str) -> T {
    if text == "{\"$undefined\":true}" {
        if let Ok(value) = serde_json::from_str(text) {
            return value;
        }
        return parse_deep_json("null");
    }
    parse_deep_json(text)
}
