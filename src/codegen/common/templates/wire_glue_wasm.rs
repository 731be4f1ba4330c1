
// ---- the binary wire ---------------------------------------------------------------------------

thread_local! {
    static WIRE_IN: std::cell::RefCell<Vec<u8>> = const { std::cell::RefCell::new(Vec::new()) };
    static WIRE_OUT: std::cell::RefCell<Vec<u8>> = const { std::cell::RefCell::new(Vec::new()) };
}

/// The module's memory, through which JS passes arguments and reads results.
#[wasm_bindgen(js_name = "zelvaneWireMemory")]
pub fn zelvane_wire_memory() -> JsValue {
    wasm_bindgen::memory()
}

/// Sizes the argument buffer to `len` zero bytes and answers its address.
#[wasm_bindgen(js_name = "zelvaneWireIn")]
pub fn zelvane_wire_in(len: u32) -> u32 {
    WIRE_IN.with(|b| {
        let mut b = b.borrow_mut();
        b.clear();
        b.resize(len as usize, 0);
        b.as_ptr() as u32
    })
}

/// The address of the last wire call's result.
#[wasm_bindgen(js_name = "zelvaneWireOut")]
pub fn zelvane_wire_out() -> u32 {
    WIRE_OUT.with(|b| b.borrow().as_ptr() as u32)
}

/// Runs one wire call over the first `len` argument bytes: answers the result's length (the
/// bytes stay in `WIRE_OUT`), or 4294967295 when the port's result has another shape than the
/// original's; the port's errors are thrown.
fn wire_io(
    len: u32,
    f: impl FnOnce(&mut wire::Reader, &mut wire::Writer) -> Result<(), String>,
) -> Result<u32, JsError> {
    let args = WIRE_IN.with(|b| std::mem::take(&mut *b.borrow_mut()));
    let n = (len as usize).min(args.len());
    let mut w = wire::Writer::default();
    let outcome = f(&mut wire::Reader::new(&args[..n]), &mut w);
    WIRE_IN.with(|b| *b.borrow_mut() = args);
    match outcome {
        Err(e) if e.starts_with(wire::MISMATCH) => Ok(u32::MAX),
        Err(e) => Err(JsError::new(&e)),
        Ok(()) => {
            let n = u32::try_from(w.0.len()).unwrap_or(u32::MAX);
            WIRE_OUT.with(|b| *b.borrow_mut() = w.0);
            Ok(n)
        }
    }
}
