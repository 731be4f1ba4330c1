#[test]
fn helpers_behave() {
    assert_eq!(json_string("q\"b\\n\n\u{1}"), "\"q\\\"b\\\\n\\n\\u0001\"");
    assert_eq!(
        json_object(&[("a", "1".to_string()), ("b\"", "[]".to_string())]),
        "{\"a\":1,\"b\\\"\":[]}"
    );
    assert!(!f64_matches(0.0, -0.0, None));
    assert!(f64_matches(3.0, 3.0000001, Some(1e-6)));
    assert!(!f64_matches(2.0, 3.0, Some(0.5)));
    assert!(f64_matches(f64::NAN, f64::NAN, None));
    assert_eq!(rank_mins(&[1.0, f64::NAN, 5.0]), vec![0.0, 5.0, 6.0]);
    assert_eq!(rank_mins(&[]), vec![f64::NEG_INFINITY, 0.0, f64::INFINITY]);
    assert_eq!(
        rank_mins(&[f64::MAX]),
        vec![f64::MAX.next_down(), f64::MAX, f64::INFINITY]
    );
    assert_eq!(
        rank_expected(&[1.0, 3.0, f64::NAN, 3.0, 0.5], 1.0),
        vec![1, 3, 0]
    );
    assert!(error_matches_typed(
        "python",
        "json.decoder.JSONDecodeError: x",
        "JSONDecodeError"
    ));
    assert!(error_matches_typed("python", "no kind here", "ValueError"));
    assert!(!error_matches_typed("python", "no kind here", "TypeError"));
    assert!(error_matches_typed("python", "Custom: x", "ValueError"));
    assert!(error_matches_typed("js", "Error: x", "MyError"));
    assert!(!error_matches_typed("js", "TypeError: x", "MyError"));
    assert!(error_matches_typed("ruby", "Foo::Bar: x", "Foo::Bar"));
    assert!(error_matches_typed(
        "java",
        "java.lang.IllegalStateException: x",
        "IllegalStateException"
    ));
    assert!(!error_matches_typed("js", "Rust panic: boom", "Error"));
    assert_eq!(error_message("js", "TypeError: bad"), "bad");
    assert_eq!(
        error_message("js", "AggregateError: bad"),
        "AggregateError: bad"
    );
    assert!(listed_error_matches(
        "python",
        "ValueError: bad",
        "bad",
        Some("ValueError")
    ));
    assert!(!listed_error_matches(
        "python",
        "Rust panic: bad",
        "bad",
        None
    ));
    // ErrB aliases ErrA: its canonical name is ErrA's.
    let s: &[GoSentinel] = &[
        ("ErrA", Some("a failed"), None),
        ("ErrB", None, Some("ErrA")),
    ];
    assert!(go_error_matches("ErrB", "x", Some("ErrA"), s));
    assert!(!go_error_matches("ErrB", "x", Some("ErrB"), s));
    assert!(go_error_matches("a failed", "a failed", Some("ErrA"), s));
    assert!(go_error_matches("ErrA: ctx", "a failed: ctx", None, s));
    assert!(!go_error_matches("ErrA", "other", None, s));
    assert!(go_error_matches("plain", "plain", None, s));
    let one: serde_json::Value = parse_deep_json("1");
    let one_f: serde_json::Value = parse_deep_json("1.0");
    assert!(!value_matches(&one, &one_f, Some(0.1), false));
    let a: serde_json::Value = parse_deep_json("{\"x\":1,\"y\":2}");
    let b: serde_json::Value = parse_deep_json("{\"y\":2,\"x\":1}");
    assert!(!value_matches(&a, &b, None, false));
    assert!(value_matches(&a, &b, None, true));
    let none: Option<f64> = from_json("{\"$undefined\":true}");
    assert_eq!(none, None);
}
