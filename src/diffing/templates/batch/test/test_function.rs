#[test]
#[allow(unused_mut, clippy::all)]
fn {{zelvane:test_name}}() {
    let mut passed: usize = 0;
    let mut failed: usize = 0;
    let {{zelvane:rank_mut}}rank_checks: usize = 0;
    let {{zelvane:rank_mut}}rank_passed: usize = 0;
    let {{zelvane:rank_mut}}rank_failed: usize = 0;
    let mut mismatches: Vec<String> = Vec::new();
    let mut used_known: Vec<usize> = Vec::new();
    let mut skipped: usize = 0;
{{zelvane:cases}}    let cases: usize = {{zelvane:total}} - skipped;
    if cases == 0 {
        failed = 1;
        mismatches.push(json_object(&[("fn", json_string({{zelvane:function}})), ("index", json_string({{zelvane:index}})), ("expected", json_string(">= 1 recorded case")), ("actual", json_string("0 recorded cases matched"))]));
    }
    let shown: Vec<String> = mismatches.iter().take(20).cloned().collect();
    let report = json_object(&[
        ("function", json_string({{zelvane:function}})),
        ("index", json_string({{zelvane:index}})),
        ("groups", {{zelvane:groups}}.to_string()),
        ("cases", cases.to_string()),
        ("passed", passed.to_string()),
        ("failed", failed.to_string()),
        ("rank_checks", rank_checks.to_string()),
        ("rank_passed", rank_passed.to_string()),
        ("rank_failed", rank_failed.to_string()),
        ("mismatches", format!("[{}]", shown.join(","))),
        ("used_known_diffs", format!("[{}]", used_known.iter().map(ToString::to_string).collect::<Vec<_>>().join(","))),
    ]);
    if let Some(dir) = std::env::var_os("ZELVANE_BATCH_OUT_DIR") {
        let dir = std::path::PathBuf::from(dir);
        let path = dir.join({{zelvane:report_file}});
        let tmp = dir.join({{zelvane:report_tmp}});
        std::fs::write(&tmp, &report).unwrap_or_else(|e| panic!("writing batch report {}: {e}", tmp.display()));
        std::fs::rename(&tmp, &path).unwrap_or_else(|e| panic!("publishing batch report {}: {e}", path.display()));
    }
    assert!(failed == 0 && rank_failed == 0, {{zelvane:assert_message}}, passed, cases, mismatches.first().map(String::as_str).unwrap_or(""));
}
