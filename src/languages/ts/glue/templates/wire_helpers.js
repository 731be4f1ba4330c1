
function need(n) {
  if (at + n <= wIn.length) return
  const grown = new Uint8Array(Math.max(2 * wIn.length, at + n))
  grown.set(wIn)
  wIn = grown
  iv = new DataView(wIn.buffer)
  regrow()
}

function wU8(v) {
  need(1)
  iv.setUint8(at, v)
  at += 1
}

function wU32(v) {
  need(4)
  iv.setUint32(at, v, true)
  at += 4
}

function wF64(v) {
  need(8)
  iv.setFloat64(at, v, true)
  at += 8
}

function wUnits(s) {
  need(4 + 2 * s.length)
  iv.setUint32(at, s.length, true)
  at += 4
  for (let i = 0; i < s.length; i++) {
    iv.setUint16(at, s.charCodeAt(i), true)
    at += 2
  }
}

function wStr(s) {
  wU8(4)
  wUnits(s)
}

// Writes a dynamic value; false for a value the wire cannot carry (class instances, dates,
// maps, typed arrays, bigints, symbols, functions, nesting deeper than 128 levels).
function wDyn(v, depth = 0) {
  switch (typeof v) {
    case 'undefined':
      wU8(0)
      return true
    case 'boolean':
      wU8(v ? 3 : 2)
      return true
    case 'number':
      wU8(4)
      wF64(v)
      return true
    case 'string':
      wU8(5)
      wUnits(v)
      return true
    case 'object':
      break
    default:
      return false
  }
  if (v === null) {
    wU8(1)
    return true
  }
  if (depth >= 128) return false
  if (Array.isArray(v)) {
    wU8(6)
    wU32(v.length)
    for (let i = 0; i < v.length; i++) {
      if (!wDyn(v[i], depth + 1)) return false
    }
    return true
  }
  const proto = Object.getPrototypeOf(v)
  if (proto !== Object.prototype && proto !== null) return false
  const keys = Object.keys(v)
  wU8(7)
  wU32(keys.length)
  for (const k of keys) {
    wUnits(k)
    if (!wDyn(v[k], depth + 1)) return false
  }
  return true
}

function rU8() {
  const v = ov.getUint8(p)
  p += 1
  return v
}

function rU32() {
  const v = ov.getUint32(p, true)
  p += 4
  return v
}

function rF64() {
  const v = ov.getFloat64(p, true)
  p += 8
  return v
}

// Long well-formed strings go through the decoder; the rest are built unit by unit, which keeps
// lone surrogates.
function rUnits(wellFormed) {
  const n = rU32()
  let s = ''
  if (n > 24 && wellFormed) {
    s = utf16.decode(wOut.subarray(p, p + 2 * n))
  } else {
    for (let i = 0; i < n; i++) s += String.fromCharCode(ov.getUint16(p + 2 * i, true))
  }
  p += 2 * n
  return s
}

function rStr() {
  return rUnits(rU8() === 1)
}

// Reads a dynamic value. Open arrays and objects wait on a list of their own, so a deeply
// nested value costs no stack. A marker object the port wrote (a Uint8Array as {"$bytes": [...]},
// a Map, a Date, {"$object": ...}) is revived as `decode` revives it from JSON, so that the value
// does not depend on which way it crossed.
function rDyn() {
  const open = []
  let marked = false
  const key = () => {
    const k = rUnits(false)
    if (k.charCodeAt(0) === 36) marked = true
    return k
  }
  for (;;) {
    let v
    const tag = rU8()
    if (tag === 6 || tag === 7) {
      const n = rU32()
      const array = tag === 6
      const c = array ? new Array(n) : {}
      if (n > 0) {
        open.push({ c, array, n, i: 0, k: array ? '' : key() })
        continue
      }
      v = c
    } else if (tag === 1) {
      v = null
    } else if (tag === 2) {
      v = false
    } else if (tag === 3) {
      v = true
    } else if (tag === 4) {
      v = rF64()
    } else if (tag === 5) {
      v = rUnits(false)
    }
    for (;;) {
      const top = open[open.length - 1]
      if (top === undefined) return marked && typeof revive === 'function' ? revive(v) : v
      if (top.array) top.c[top.i] = v
      else put(top.c, top.k, v)
      top.i += 1
      if (top.i < top.n) {
        if (!top.array) top.k = key()
        break
      }
      open.pop()
      v = top.c
    }
  }
}

// A decoded "__proto__" key becomes an own property instead of changing the prototype.
function put(o, k, v) {
  if (k === '__proto__') {
    Object.defineProperty(o, k, { value: v, enumerable: true, writable: true, configurable: true })
  } else {
    o[k] = v
  }
}
