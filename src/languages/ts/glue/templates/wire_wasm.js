
// ---- the binary wire ----------------------------------------------------------------------------
// The functions below pass their arguments and results through the wasm module's memory instead
// of JSON text.
let wIn = new Uint8Array(1 << 16)
let iv = new DataView(wIn.buffer)
let at = 0
let p = 0
let busy = false
const utf16 = new TextDecoder('utf-16le', { ignoreBOM: true })
const mem = native.zelvaneWireMemory()
let wOut = new Uint8Array(mem.buffer)
let ov = new DataView(mem.buffer)

function regrow() {}

// Growing the wasm memory replaces its buffer; the views follow it.
function views() {
  if (wOut.buffer !== mem.buffer) {
    wOut = new Uint8Array(mem.buffer)
    ov = new DataView(mem.buffer)
  }
}

function wireCall(fn) {
  const ptr = native.zelvaneWireIn(at)
  views()
  wOut.set(wIn.subarray(0, at), ptr)
  if (fn(at) === 4294967295) return false
  views()
  p = native.zelvaneWireOut()
  return true
}
