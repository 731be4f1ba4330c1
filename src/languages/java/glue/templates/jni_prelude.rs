
/// `zelvane.ZelvaneError` and its `(String, String)` constructor, resolved once per process.
#[allow(dead_code)]
type Exception = (jni::objects::GlobalRef, jni::objects::JMethodID);
#[allow(dead_code)]
static ZELVANE_ERROR: std::sync::OnceLock<Option<Exception>> = std::sync::OnceLock::new();

#[allow(dead_code)]
fn zelvane_error(env: &mut jni::JNIEnv) -> Option<&'static Exception> {
    ZELVANE_ERROR
        .get_or_init(|| {
            let class = env.find_class("zelvane/ZelvaneError").ok()?;
            let ctor = env
                .get_method_id(&class, "<init>", "(Ljava/lang/String;Ljava/lang/String;)V")
                .ok()?;
            let global = env.new_global_ref(&class).ok()?;
            Some((global, ctor))
        })
        .as_ref()
}

/// The exception type and text of a port error "Type: message".
#[allow(dead_code)]
fn split_error(message: &str) -> (&str, &str) {
    if let Some((kind, text)) = message.split_once(": ") {
        let mut chars = kind.chars();
        let typed = chars.next().is_some_and(|c| c.is_ascii_alphabetic())
            && chars.all(|c| c.is_ascii_alphanumeric() || matches!(c, '.' | '_' | '$'));
        if typed {
            return (kind, text);
        }
    }
    ("RuntimeException", message)
}

/// Hands an error back through the caller's `String[2]` slot: type and message. The Java side
/// throws it, which is much cheaper than an exception raised from native code.
#[allow(dead_code)]
fn report(env: &mut jni::JNIEnv, slot: &jni::objects::JObjectArray, message: &str) {
    let (kind, text) = split_error(message);
    let Ok(kind) = env.new_string(kind) else {
        return;
    };
    let Ok(text) = env.new_string(text) else {
        return;
    };
    if env.set_object_array_element(slot, 0, &kind).is_err() {
        return;
    }
    let _ = env.set_object_array_element(slot, 1, &text);
}

/// Throws "Type: message" as a `zelvane.ZelvaneError` without a stack trace.
#[allow(dead_code)]
fn throw(env: &mut jni::JNIEnv, message: &str) {
    let (kind, text) = split_error(message);
    if let Some((class, ctor)) = zelvane_error(env)
        && let (Ok(kind), Ok(text)) = (env.new_string(kind), env.new_string(text))
    {
        let args = [
            jni::objects::JValue::Object(&kind).as_jni(),
            jni::objects::JValue::Object(&text).as_jni(),
        ];
        let class: &jni::objects::JClass = class.as_obj().into();
        // SAFETY: the constructor id belongs to this class and takes two strings.
        let made = unsafe { env.new_object_unchecked(class, *ctor, &args) };
        if let Ok(error) = made {
            let _ = env.throw(jni::objects::JThrowable::from(error));
            return;
        }
    }
    let _ = env.exception_clear();
    let _ = env.throw_new("java/lang/RuntimeException", message);
}

/// Runs `f`, turning a panic into an error: no panic unwinds into the JVM.
#[allow(dead_code)]
fn run<T>(f: impl FnOnce() -> Result<T, String>) -> Result<T, String> {
    match std::panic::catch_unwind(std::panic::AssertUnwindSafe(f)) {
        Ok(result) => result,
        Err(payload) => {
            let text = if let Some(text) = payload.downcast_ref::<&str>() {
                (*text).to_string()
            } else if let Some(text) = payload.downcast_ref::<String>() {
                text.clone()
            } else {
                String::new()
            };
            Err(format!("RuntimeException: Rust panic: {text}"))
        }
    }
}

/// A Java string argument, read as UTF-16 (lone surrogates replaced); none after a null
/// argument (a `NullPointerException` is then pending) or a failed read.
#[allow(dead_code)]
fn string_arg(env: &mut jni::JNIEnv, s: &jni::objects::JString) -> Option<String> {
    if s.is_null() {
        let _ = env.throw_new("java/lang/NullPointerException", "null String argument");
        return None;
    }
    let raw = env.get_raw();
    // SAFETY: `raw` is the JNIEnv of this thread and `s` a live local reference.
    unsafe {
        let len = ((**raw).GetStringLength?)(raw, s.as_raw());
        if len < 0 || ((**raw).ExceptionCheck?)(raw) != 0 {
            return None;
        }
        let len = len as usize;
        let mut stack = [0u16; 128];
        let mut heap = Vec::new();
        let units: &mut [u16] = if len <= stack.len() {
            &mut stack[..len]
        } else {
            heap.resize(len, 0u16);
            &mut heap
        };
        ((**raw).GetStringRegion?)(raw, s.as_raw(), 0, len as jni::sys::jsize, units.as_mut_ptr());
        if ((**raw).ExceptionCheck?)(raw) != 0 {
            return None;
        }
        Some(String::from_utf16_lossy(units))
    }
}

/// A new Java string of `text`, made from UTF-16; null when it cannot be made.
#[allow(dead_code)]
fn java_string(env: &mut jni::JNIEnv, text: &str) -> jni::sys::jstring {
    let mut stack = [0u16; 128];
    let heap: Vec<u16>;
    let units: &[u16] = if text.len() <= stack.len() {
        let mut n = 0;
        for unit in text.encode_utf16() {
            stack[n] = unit;
            n += 1;
        }
        &stack[..n]
    } else {
        heap = text.encode_utf16().collect();
        &heap
    };
    let Ok(len) = jni::sys::jsize::try_from(units.len()) else {
        return std::ptr::null_mut();
    };
    let raw = env.get_raw();
    // SAFETY: `raw` is the JNIEnv of this thread and `units` holds `len` code units.
    unsafe {
        match (**raw).NewString {
            Some(new_string) => new_string(raw, units.as_ptr(), len),
            None => std::ptr::null_mut(),
        }
    }
}
