
/// Runs the port; a panic becomes a RuntimeError, an `Err` comes back for the caller to deliver
/// with what the call changed and printed.
fn caught<T>(
    ruby: &Ruby,
    f: impl FnOnce() -> Result<T, String>,
) -> Result<Result<T, String>, Error> {
    std::panic::catch_unwind(std::panic::AssertUnwindSafe(f)).map_err(|payload| {
        Error::new(
            ruby.exception_runtime_error(),
            format!("Rust panic: {}", panic_text(payload.as_ref())),
        )
    })
}
