let scores: Vec<f64> = {{zelvane:results}}.iter().map(|r| *r as f64).collect();
for min in rank_mins(&scores) {
    rank_checks += 1;
    let expected_order = rank_expected(&scores, min);
    let got_rank = std::panic::catch_unwind(std::panic::AssertUnwindSafe(|| index.rank({{zelvane:args}}min)));
    match got_rank {
        Ok(Ok(got)) if got == expected_order => rank_passed += 1,
        Ok(Ok(got)) => {
            rank_failed += 1;
            mismatches.push(json_object(&[("fn", json_string({{zelvane:function}})), ("index", json_string({{zelvane:index}})), ("kind", json_string("rank")), {{zelvane:where}}, ("min", json_string(&format!("{min:?}"))), ("expected", json_string(&format!("{expected_order:?}"))), ("actual", json_string(&format!("{got:?}")))]));
        }
        Ok(Err(err)) => {
            rank_failed += 1;
            mismatches.push(json_object(&[("fn", json_string({{zelvane:function}})), ("index", json_string({{zelvane:index}})), ("kind", json_string("rank")), {{zelvane:where}}, ("min", json_string(&format!("{min:?}"))), ("expected", json_string(&format!("{expected_order:?}"))), ("actual", json_string(&format!("Err({err})")))]));
        }
        Err(_) => {
            rank_failed += 1;
            mismatches.push(json_object(&[("fn", json_string({{zelvane:function}})), ("index", json_string({{zelvane:index}})), ("kind", json_string("rank")), {{zelvane:where}}, ("min", json_string(&format!("{min:?}"))), ("expected", json_string(&format!("{expected_order:?}"))), ("actual", json_string("Rust panic in rank"))]));
        }
    }
}
