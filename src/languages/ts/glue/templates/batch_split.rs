/// Splits `text` at UTF-16 end offsets. A lone surrogate arrived as U+FFFD, one unit as before.
fn split_joined(text: &str, ends: &[u32]) -> Vec<String> {
    let ascii_fits = text.is_ascii()
        && ends.last().is_none_or(|&last| last as usize == text.len())
        && ends.windows(2).all(|w| w[0] <= w[1]);
    if ascii_fits {
        let mut from = 0;
        return ends
            .iter()
            .map(|&end| {
                let item = text[from..end as usize].to_string();
                from = end as usize;
                item
            })
            .collect();
    }
    let mut chars = text.chars().peekable();
    let mut count: u64 = 0;
    let mut out = Vec::with_capacity(ends.len());
    for &end in ends {
        let mut item = String::new();
        while count < u64::from(end) {
            match chars.next() {
                Some(c) => {
                    count += c.len_utf16() as u64;
                    item.push(c);
                }
                None => break,
            }
        }
        out.push(item);
    }
    out
}
