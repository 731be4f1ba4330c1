
// Structured values cross as JSON text. What JSON cannot hold travels as a one-key marker
// object: $undefined, $utf16 (a string that is not well-formed UTF-16), $num (NaN, the
// infinities, -0), $bigint, $date, $bytes (Uint8Array), $buffer (Buffer), $map, $set, and
// $object around a caller's own object that looks like a marker. A function or a symbol given as
// an argument or in a list travels as $function (its name) or $symbol (its description), as
// `record` writes it, so that the port sees what the recorded cases gave it.
const MARKERS = ['$undefined', '$utf16', '$num', '$bigint', '$date', '$bytes', '$buffer', '$map', '$set', '$object']

function wellFormed(s) {
  if (typeof s.isWellFormed === 'function') return s.isWellFormed()
  for (let i = 0; i < s.length; i++) {
    const c = s.charCodeAt(i)
    if (c >= 0xdc00 && c <= 0xdfff) return false
    if (c >= 0xd800 && c <= 0xdbff) {
      const d = i + 1 < s.length ? s.charCodeAt(i + 1) : 0
      if (d < 0xdc00 || d > 0xdfff) return false
      i++
    }
  }
  return true
}

function setKey(o, k, v) {
  if (k === '__proto__') Object.defineProperty(o, k, { value: v, enumerable: true, writable: true, configurable: true })
  else o[k] = v
}

function enc(v, key, skipToJson) {
  if (v === undefined) return { $undefined: true }
  if (typeof v === 'bigint') return { $bigint: String(v) }
  if (typeof v === 'number') {
    if (Object.is(v, -0)) return { $num: '-0' }
    return Number.isFinite(v) ? v : { $num: String(v) }
  }
  if (typeof v === 'string') {
    if (wellFormed(v)) return v
    const units = new Array(v.length)
    for (let i = 0; i < v.length; i++) units[i] = v.charCodeAt(i)
    return { $utf16: units }
  }
  if (typeof v === 'function') return { $function: v.name }
  if (typeof v === 'symbol') return { $symbol: String(v.description) }
  if (v === null || typeof v !== 'object') return v
  if (Array.isArray(v)) return v.map((x, i) => enc(x, String(i)))
  if (v instanceof Date) return { $date: Number.isNaN(v.getTime()) ? 'Invalid' : v.toISOString() }
  if (typeof Buffer !== 'undefined' && Buffer.isBuffer(v)) return { $buffer: Array.from(v) }
  if (v instanceof Uint8Array) return { $bytes: Array.from(v) }
  if (v instanceof Map) return { $map: Array.from(v, ([k, x]) => [enc(k, ''), enc(x, '')]) }
  if (v instanceof Set) return { $set: Array.from(v, (x) => enc(x, '')) }
  if (!skipToJson && typeof v.toJSON === 'function') return enc(v.toJSON(key), key, true)
  const out = {}
  for (const k of Object.keys(v)) {
    const x = v[k]
    if (typeof x !== 'function') setKey(out, k, enc(x, k))
  }
  const keys = Object.keys(out)
  return keys.length === 1 && MARKERS.includes(keys[0]) ? { $object: out } : out
}

function encode(v) {
  return JSON.stringify(enc(v, ''))
}

const REVIVERS = {
  $undefined: () => undefined,
  $utf16: (u) => (Array.isArray(u) ? fromUnits(u) : NOT_A_MARKER),
  $num: (t) => (typeof t === 'string' ? Number(t) : NOT_A_MARKER),
  $bigint: (t) => (typeof t === 'string' ? BigInt(t) : NOT_A_MARKER),
  $date: (t) => (typeof t === 'string' ? new Date(t === 'Invalid' ? NaN : t) : NOT_A_MARKER),
  $bytes: (b) => (Array.isArray(b) ? Uint8Array.from(b) : NOT_A_MARKER),
  $buffer: (b) => (Array.isArray(b) ? (typeof Buffer !== 'undefined' ? Buffer.from(b) : Uint8Array.from(b)) : NOT_A_MARKER),
  $map: (e) => (Array.isArray(e) ? new Map(e.map((p) => [revive(p[0]), revive(p[1])])) : NOT_A_MARKER),
  $set: (e) => (Array.isArray(e) ? new Set(e.map(revive)) : NOT_A_MARKER),
}
const NOT_A_MARKER = Symbol('not a marker')

function reviveValues(o) {
  for (const k of Object.keys(o)) setKey(o, k, revive(o[k]))
  return o
}

function revive(v) {
  if (Array.isArray(v)) return v.map(revive)
  if (v === null || typeof v !== 'object') return v
  const keys = Object.keys(v)
  if (keys.length === 1) {
    const k = keys[0]
    const x = v[k]
    if (k === '$object' && x !== null && typeof x === 'object' && !Array.isArray(x)) return reviveValues(x)
    if (Object.hasOwn(REVIVERS, k)) {
      const r = REVIVERS[k](x)
      if (r !== NOT_A_MARKER) return r
    }
  }
  return reviveValues(v)
}

function decode(text) {
  const v = JSON.parse(text)
  return text.includes('"$') ? revive(v) : v
}

function fromUnits(units) {
  let s = ''
  for (let i = 0; i < units.length; i += 8192) {
    s += String.fromCharCode.apply(null, Array.prototype.slice.call(units, i, i + 8192))
  }
  return s
}
