
// ---- the binary wire ----------------------------------------------------------------------------
// The functions below pass their arguments and results through buffers shared with the native
// module instead of JSON text.
let wIn = new Uint8Array(1 << 16)
let iv = new DataView(wIn.buffer)
let at = 0
let wOut = new Uint8Array(1 << 16)
let ov = new DataView(wOut.buffer)
let p = 0
// Element 0 the argument length, element 1 the owner mark the module writes. The array has an
// ArrayBuffer of its own: an engine may move a small typed array whose buffer nobody read (Bun on
// JavaScriptCore does), after which the module would read an argument length of 0.
const wLen = new Uint32Array(new ArrayBuffer(8))
let busy = false
const utf16 = new TextDecoder('utf-16le', { ignoreBOM: true })
native.zelvaneWireInit(wIn, wOut, wLen)

function regrow() {
  native.zelvaneWireInit(wIn, wOut, wLen)
}

function wireCall(fn) {
  // Another copy of this glue registered its buffers since our last call.
  if (wLen[1] !== 1) regrow()
  wLen[0] = at
  const n = fn()
  if (Number.isNaN(n)) return false
  if (n === Infinity) {
    p = 0
    throw new Error(rStr())
  }
  if (n < 0) {
    wOut = new Uint8Array(Math.max(2 * wOut.length, -n))
    ov = new DataView(wOut.buffer)
    regrow()
    native.zelvaneWireFlush()
  }
  p = 0
  return true
}
