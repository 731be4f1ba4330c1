
/// `run` for an async port call.
async fn run_async<T>(f: impl std::future::Future<Output = Result<T, String>>) -> napi::Result<T> {
    use futures::FutureExt;
    match std::panic::AssertUnwindSafe(f).catch_unwind().await {
        Ok(Ok(value)) => Ok(value),
        Ok(Err(reason)) => Err(napi::Error::from_reason(reason)),
        Err(payload) => Err(napi::Error::from_reason(format!(
            "Rust panic: {}",
            panic_message(payload.as_ref())
        ))),
    }
}
