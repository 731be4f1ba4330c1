#[allow(dead_code)]
fn try_deep_json<T: serde::de::DeserializeOwned>(text: &str) -> Result<T, serde_json::Error> {
    let mut de = serde_json::Deserializer::from_str(text);
    de.disable_recursion_limit();
    serde::Deserialize::deserialize(&mut de)
}

#[allow(dead_code)]
fn parse_deep_json<T: serde::de::DeserializeOwned>(text: &str) -> T {
    try_deep_json(text)
        .unwrap_or_else(|e| panic!("recorded JSON does not fit the port's type: {e}"))
}

#[allow(dead_code)]
fn from_json<T: serde::de::DeserializeOwned>(text: &str) -> T {
    if text == "{\"$undefined\":true}" {
        if let Ok(value) = try_deep_json(text) {
            return value;
        }
        return serde_json::from_str("null")
            .unwrap_or_else(|e| panic!("recorded JSON does not fit the port's type: {e}"));
    }
    parse_deep_json(text)
}
