#[allow(dead_code)]
const JS_ERROR_CLASSES: [&str; 7] = [
    "TypeError",
    "RangeError",
    "SyntaxError",
    "ReferenceError",
    "URIError",
    "EvalError",
    "AggregateError",
];

#[allow(dead_code)]
const PYTHON_BUILTIN_ERRORS: [&str; 68] = [
    "ArithmeticError",
    "AssertionError",
    "AttributeError",
    "BaseException",
    "BaseExceptionGroup",
    "BlockingIOError",
    "BrokenPipeError",
    "BufferError",
    "BytesWarning",
    "ChildProcessError",
    "ConnectionAbortedError",
    "ConnectionError",
    "ConnectionRefusedError",
    "ConnectionResetError",
    "DeprecationWarning",
    "EOFError",
    "EncodingWarning",
    "Exception",
    "ExceptionGroup",
    "FileExistsError",
    "FileNotFoundError",
    "FloatingPointError",
    "FutureWarning",
    "GeneratorExit",
    "ImportError",
    "ImportWarning",
    "IndentationError",
    "IndexError",
    "InterruptedError",
    "IsADirectoryError",
    "KeyError",
    "KeyboardInterrupt",
    "LookupError",
    "MemoryError",
    "ModuleNotFoundError",
    "NameError",
    "NotADirectoryError",
    "NotImplementedError",
    "OSError",
    "OverflowError",
    "PendingDeprecationWarning",
    "PermissionError",
    "ProcessLookupError",
    "PythonFinalizationError",
    "RecursionError",
    "ReferenceError",
    "ResourceWarning",
    "RuntimeError",
    "RuntimeWarning",
    "StopAsyncIteration",
    "StopIteration",
    "SyntaxError",
    "SyntaxWarning",
    "SystemError",
    "SystemExit",
    "TabError",
    "TimeoutError",
    "TypeError",
    "UnboundLocalError",
    "UnicodeDecodeError",
    "UnicodeEncodeError",
    "UnicodeError",
    "UnicodeTranslateError",
    "UnicodeWarning",
    "UserWarning",
    "ValueError",
    "Warning",
    "ZeroDivisionError",
];

#[allow(dead_code)]
type GoSentinel<'a> = (&'a str, Option<&'a str>, Option<&'a str>);

#[allow(dead_code)]
fn is_rust_panic_err(err: &str) -> bool {
    err.starts_with("Rust panic:")
        || err
            .split_once(": ")
            .is_some_and(|(_, rest)| rest.starts_with("Rust panic:"))
}

#[allow(dead_code)]
fn error_kind(err: &str) -> Option<&str> {
    err.split_once(": ").map(|(kind, _)| kind)
}

#[allow(dead_code)]
fn is_python_ident(part: &str) -> bool {
    let mut chars = part.chars();
    chars
        .next()
        .is_some_and(|c| c.is_ascii_alphabetic() || c == '_')
        && chars.all(|c| c.is_ascii_alphanumeric() || c == '_')
}

#[allow(dead_code)]
fn is_ruby_constant(part: &str) -> bool {
    let mut chars = part.chars();
    chars.next().is_some_and(|c| c.is_ascii_uppercase())
        && chars.all(|c| c.is_ascii_alphanumeric() || c == '_')
}

#[allow(dead_code)]
fn python_error_class(kind: Option<&str>) -> &str {
    match kind {
        Some(k) if !k.is_empty() && k.split('.').all(is_python_ident) => match k.rsplit_once('.') {
            Some((_, last)) => last,
            None if PYTHON_BUILTIN_ERRORS.contains(&k) => k,
            None => "ValueError",
        },
        _ => "ValueError",
    }
}

#[allow(dead_code)]
fn ruby_error_class(kind: Option<&str>) -> &str {
    match kind {
        Some(k) if !k.is_empty() && k.split("::").all(is_ruby_constant) => k,
        _ => "RuntimeError",
    }
}

#[allow(dead_code)]
fn java_error_class(kind: Option<&str>) -> &str {
    match kind {
        Some(k)
            if k.chars().next().is_some_and(|c| c.is_ascii_alphabetic())
                && k.chars()
                    .all(|c| c.is_ascii_alphanumeric() || matches!(c, '.' | '_' | '$')) =>
        {
            k.rsplit(['.', '$']).next().unwrap_or(k)
        }
        _ => "RuntimeException",
    }
}

#[allow(dead_code)]
fn error_matches_typed(lang: &str, err: &str, want: &str) -> bool {
    if is_rust_panic_err(err) {
        return false;
    }
    let kind = error_kind(err);
    match lang {
        "js" => {
            let class = match kind {
                Some(k) if JS_ERROR_CLASSES.contains(&k) => k,
                _ => "Error",
            };
            if JS_ERROR_CLASSES.contains(&want) || want == "Error" {
                class == want
            } else {
                class == "Error" || class == want
            }
        }
        "python" => python_error_class(kind) == want,
        "ruby" => ruby_error_class(kind) == want,
        "java" => java_error_class(kind) == want,
        _ => kind == Some(want),
    }
}

#[allow(dead_code)]
fn error_message<'a>(lang: &str, err: &'a str) -> &'a str {
    let Some((kind, rest)) = err.split_once(": ") else {
        return err;
    };
    let recognised = match lang {
        "js" => JS_ERROR_CLASSES[..6].contains(&kind),
        "python" => {
            let last = kind.rsplit_once('.').map_or(kind, |(_, last)| last);
            error_matches_typed(lang, err, last)
        }
        "java" => {
            let last = kind.rsplit(['.', '$']).next().unwrap_or(kind);
            error_matches_typed(lang, err, last)
        }
        _ => error_matches_typed(lang, err, kind),
    };
    if recognised { rest } else { err }
}

#[allow(dead_code)]
fn listed_error_matches(lang: &str, err: &str, text: &str, error_type: Option<&str>) -> bool {
    let agree = err == text
        || err.split_once(": ").is_some_and(|(_, rest)| rest == text)
        || text.split_once(": ").is_some_and(|(_, rest)| rest == err);
    if !agree || (is_rust_panic_err(err) && err != text) {
        return false;
    }
    error_type.is_none_or(|want| error_matches_typed(lang, err, want))
}

#[allow(dead_code)]
fn go_sentinel_root(sentinels: &[GoSentinel<'_>], start: usize) -> usize {
    let mut at = start;
    for _ in 0..sentinels.len() {
        let Some(alias) = sentinels[at].2 else {
            break;
        };
        let Some(next) = sentinels.iter().position(|s| s.0 == alias) else {
            break;
        };
        at = next;
    }
    at
}

#[allow(dead_code)]
fn go_canonical_name<'a>(sentinels: &[GoSentinel<'a>], i: usize) -> &'a str {
    let root = go_sentinel_root(sentinels, i);
    let first = (0..sentinels.len())
        .find(|&j| go_sentinel_root(sentinels, j) == root)
        .unwrap_or(i);
    sentinels[first].0
}

#[allow(dead_code)]
fn go_error_matches(
    err: &str,
    want_text: &str,
    want_sentinel: Option<&str>,
    sentinels: &[GoSentinel<'_>],
) -> bool {
    if is_rust_panic_err(err) {
        return false;
    }
    let sent_ok = |i: usize| want_sentinel.is_none_or(|w| w == go_canonical_name(sentinels, i));
    let mut name_matched = false;
    for (i, &(name, text, _)) in sentinels.iter().enumerate() {
        if err == name {
            name_matched = true;
            let agrees = match text {
                Some(t) => t == want_text,
                None => want_sentinel == Some(go_canonical_name(sentinels, i)),
            };
            if agrees && sent_ok(i) {
                return true;
            }
        }
        if text.is_some_and(|t| err == t && t == want_text) && sent_ok(i) {
            return true;
        }
    }
    for (i, &(name, text, _)) in sentinels.iter().enumerate() {
        if let Some(rest) = err.strip_prefix(name).and_then(|r| r.strip_prefix(": ")) {
            let shown = match text {
                Some(t) => format!("{t}: {rest}"),
                None => rest.to_string(),
            };
            if shown == want_text && sent_ok(i) {
                return true;
            }
        }
        let wraps = text.filter(|t| !t.is_empty()).is_some_and(|t| {
            err.strip_prefix(t).is_some_and(|r| r.starts_with(": "))
                || err.strip_suffix(t).is_some_and(|r| r.ends_with(": "))
        });
        if wraps && err == want_text && sent_ok(i) {
            return true;
        }
    }
    !name_matched && want_sentinel.is_none() && err == want_text
}
