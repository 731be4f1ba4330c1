
// ---- the binary wire ---------------------------------------------------------------------------

/// The buffers the JS glue registered: the arguments, the results, and two lengths (element 0
/// the argument length, element 1 the owner mark).
struct WireBuffers(
    napi::bindgen_prelude::Uint8Array,
    napi::bindgen_prelude::Uint8Array,
    napi::bindgen_prelude::Uint32Array,
);

thread_local! {
    static WIRE: std::cell::RefCell<Option<WireBuffers>> = const { std::cell::RefCell::new(None) };
    static PENDING: std::cell::RefCell<Vec<u8>> = const { std::cell::RefCell::new(Vec::new()) };
    static SCRATCH: std::cell::RefCell<Vec<u8>> = const { std::cell::RefCell::new(Vec::new()) };
}

/// Registers the JS glue's buffers: the new length array becomes the owner, the one registered
/// before no longer is.
#[napi(js_name = "zelvaneWireInit")]
pub fn zelvane_wire_init(
    args: napi::bindgen_prelude::Uint8Array,
    out: napi::bindgen_prelude::Uint8Array,
    mut lens: napi::bindgen_prelude::Uint32Array,
) {
    WIRE.with(|wire| {
        let mut wire = wire.borrow_mut();
        if let Some(old) = wire.as_mut() {
            // SAFETY: JS does not touch the buffers while a call into the module runs.
            if let Some(mark) = unsafe { old.2.as_mut() }.get_mut(1) {
                *mark = 0;
            }
        }
        // SAFETY: as above.
        if let Some(mark) = unsafe { lens.as_mut() }.get_mut(1) {
            *mark = 1;
        }
        *wire = Some(WireBuffers(args, out, lens));
    });
}

/// Copies the result parked by the last wire call into the result buffer, which JS has grown
/// for it; answers the number of bytes copied, or -1 without registered buffers.
#[napi(js_name = "zelvaneWireFlush")]
pub fn zelvane_wire_flush() -> f64 {
    WIRE.with(|wire| {
        let mut wire = wire.borrow_mut();
        let Some(buffers) = wire.as_mut() else {
            return -1.0;
        };
        let mut pending = PENDING.with(|p| std::mem::take(&mut *p.borrow_mut()));
        // SAFETY: JS does not touch the buffers while a call into the module runs.
        let out = unsafe { buffers.1.as_mut() };
        let n = pending.len().min(out.len());
        out[..n].copy_from_slice(&pending[..n]);
        pending.clear();
        SCRATCH.with(|s| *s.borrow_mut() = pending);
        n as f64
    })
}

/// Runs one wire call: `f` reads the arguments and writes the result. Answers the result's
/// length, its negated length when it was parked for `zelvaneWireFlush`, NaN when the port's
/// result has another shape than the original's, and +infinity when the port's error message
/// stands in the result buffer.
fn wire_io(
    f: impl FnOnce(&mut wire::Reader, &mut wire::Writer) -> Result<(), String>,
) -> napi::Result<f64> {
    // The buffers are taken out for the call and put back after it, so nothing stays borrowed
    // while the port runs.
    let Some(mut buffers) = WIRE.with(|wire| wire.borrow_mut().take()) else {
        return Err(napi::Error::from_reason(
            "zelvane: the wire buffers are not registered",
        ));
    };
    let len = (buffers.2.first().copied().unwrap_or(0) as usize).min(buffers.0.len());
    let mut w = wire::Writer(SCRATCH.with(|s| std::mem::take(&mut *s.borrow_mut())));
    w.0.clear();
    let outcome = {
        let args: &[u8] = &buffers.0[..len];
        run(|| f(&mut wire::Reader::new(args), &mut w))
    };
    // SAFETY: JS does not touch the buffers while a call into the module runs.
    let out = unsafe { buffers.1.as_mut() };
    let mut parked = false;
    let answer = match outcome {
        Err(e) if e.reason.starts_with(wire::MISMATCH) => Ok(f64::NAN),
        Err(e) => {
            let mut message = wire::Writer::default();
            message.string16(&e.reason);
            if message.0.len() <= out.len() {
                out[..message.0.len()].copy_from_slice(&message.0);
                Ok(f64::INFINITY)
            } else {
                Err(e)
            }
        }
        Ok(()) => {
            let n = w.0.len();
            if n <= out.len() {
                out[..n].copy_from_slice(&w.0);
                Ok(n as f64)
            } else {
                PENDING.with(|p| *p.borrow_mut() = std::mem::take(&mut w.0));
                parked = true;
                Ok(-(n as f64))
            }
        }
    };
    if !parked {
        SCRATCH.with(|s| *s.borrow_mut() = std::mem::take(&mut w.0));
    }
    WIRE.with(|wire| {
        let mut wire = wire.borrow_mut();
        // A registration made during the call (it cannot happen from JS, which waits) wins.
        if wire.is_none() {
            *wire = Some(buffers);
        }
    });
    answer
}
