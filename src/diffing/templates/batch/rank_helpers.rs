#[allow(dead_code)]
fn rank_expected(values: &[f64], min: f64) -> Vec<u32> {
    let mut picked: Vec<(usize, f64)> = values
        .iter()
        .copied()
        .enumerate()
        .filter(|&(_, v)| v >= min)
        .collect();
    picked.sort_by(|a, b| b.1.total_cmp(&a.1));
    picked
        .into_iter()
        .map(|(i, _)| u32::try_from(i).unwrap_or(u32::MAX))
        .collect()
}

#[allow(dead_code)]
fn rank_mins(values: &[f64]) -> Vec<f64> {
    let mut finite: Vec<f64> = values.iter().copied().filter(|v| v.is_finite()).collect();
    if finite.is_empty() {
        return vec![f64::NEG_INFINITY, 0.0, f64::INFINITY];
    }
    finite.sort_by(f64::total_cmp);
    let first = finite[0];
    let last = finite[finite.len() - 1];
    let below = if first > f64::MIN / 2.0 && first - 1.0 < first {
        first - 1.0
    } else {
        first.next_down()
    };
    let mid = finite[finite.len() / 2];
    let above = if last < f64::MAX / 2.0 && last + 1.0 > last {
        last + 1.0
    } else {
        last.next_up()
    };
    let mut out: Vec<f64> = Vec::with_capacity(3);
    for v in [below, mid, above] {
        if !out.iter().any(|o| o.to_bits() == v.to_bits()) {
            out.push(v);
        }
    }
    out
}
