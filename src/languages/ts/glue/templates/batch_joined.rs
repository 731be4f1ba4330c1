/// Strings joined into one, with the UTF-16 end offset of each (what JS `slice` takes).
#[napi(object)]
pub struct JoinedStrings {
    pub text: String,
    pub ends: napi::bindgen_prelude::Uint32Array,
}

fn joined(out: Vec<String>) -> JoinedStrings {
    let mut text = String::with_capacity(out.iter().map(String::len).sum());
    let mut ends = Vec::with_capacity(out.len());
    let mut end: u32 = 0;
    for item in &out {
        let units = if item.is_ascii() {
            item.len()
        } else {
            item.encode_utf16().count()
        };
        end = end.saturating_add(u32::try_from(units).unwrap_or(u32::MAX));
        ends.push(end);
        text.push_str(item);
    }
    JoinedStrings {
        text,
        ends: napi::bindgen_prelude::Uint32Array::new(ends),
    }
}
