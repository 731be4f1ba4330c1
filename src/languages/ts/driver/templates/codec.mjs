
const enc = (v, stack = []) => {
  if (v === undefined) return { $undefined: true }
  if (typeof v === 'number') {
    if (Number.isNaN(v)) return { $num: 'NaN' }
    if (v === Infinity) return { $num: 'Infinity' }
    if (v === -Infinity) return { $num: '-Infinity' }
    if (Object.is(v, -0)) return { $num: '-0' }
    return v
  }
  if (typeof v === 'string') {
    for (let i = 0; i < v.length; i++) {
      const c = v.charCodeAt(i)
      if (c < 0xd800 || c > 0xdfff) continue
      const d = v.charCodeAt(i + 1)
      if (c <= 0xdbff && d >= 0xdc00 && d <= 0xdfff) {
        i++
        continue
      }
      const units = []
      for (let j = 0; j < v.length; j++) units.push(v.charCodeAt(j))
      return { $utf16: units }
    }
    return v
  }
  if (typeof v === 'bigint') return { $bigint: v.toString() }
  if (typeof v === 'function') return { $function: v.name }
  if (typeof v === 'symbol') return { $symbol: String(v.description) }
  if (v === null || typeof v !== 'object') return v
  if (stack.includes(v)) return { $cycle: true }
  const next = [...stack, v]
  if (Array.isArray(v)) return v.map(x => enc(x, next))
  if (typeof Buffer !== 'undefined' && Buffer.isBuffer(v)) return { $buffer: Array.from(v) }
  if (v instanceof Uint8Array) return { $bytes: Array.from(v) }
  if (ArrayBuffer.isView(v) && !(v instanceof DataView)) {
    return {
      $typed: {
        kind: v.constructor.name,
        values: Array.from(v, x => enc(x, next)),
      },
    }
  }
  if (v instanceof Map) return { $map: Array.from(v, ([k, x]) => [enc(k, next), enc(x, next)]) }
  if (v instanceof Set) return { $set: Array.from(v, x => enc(x, next)) }
  if (v instanceof Date) return { $date: Number.isNaN(v.getTime()) ? 'Invalid' : v.toISOString() }
  if (v instanceof RegExp) return { $regexp: String(v) }
  if (v instanceof Error) return { $error: v.message }
  const plain = Object.fromEntries(
    Object.keys(v).map(k => [k, enc(v[k], next)]))
  return looksLikeMarker(plain) ? { $object: plain } : plain
}

const MARKERS = new Set([
  '$undefined', '$num', '$bigint', '$utf16', '$map', '$set',
  '$date', '$bytes', '$buffer', '$typed', '$object',
])

const looksLikeMarker = o => {
  const keys = Object.keys(o)
  return keys.length === 1 && MARKERS.has(keys[0])
}

const dec = v => {
  if (Array.isArray(v)) return v.map(dec)
  if (v === null || typeof v !== 'object') return v
  if (!looksLikeMarker(v)) return Object.fromEntries(Object.keys(v).map(k => [k, dec(v[k])]))
  const [key] = Object.keys(v)
  const x = v[key]
  switch (key) {
    case '$object': return Object.fromEntries(Object.keys(x).map(k => [k, dec(x[k])]))
    case '$undefined': return undefined
    case '$num': return Number(x)
    case '$bigint': return BigInt(x)
    case '$utf16': {
      let s = ''
      for (let i = 0; i < x.length; i += 8192) s += String.fromCharCode(...x.slice(i, i + 8192))
      return s
    }
    case '$map': return new Map(x.map(([k, y]) => [dec(k), dec(y)]))
    case '$set': return new Set(x.map(dec))
    case '$date': return new Date(x)
    case '$bytes': return Uint8Array.from(x)
    case '$typed': return globalThis[x.kind].from(x.values.map(dec))
    default: return Buffer.from(x)
  }
}

const canon = (v, sort) => {
  if (Array.isArray(v)) return v.map(x => canon(x, sort))
  if (v === null || typeof v !== 'object') return v
  const keys = Object.keys(v)
  if (sort) keys.sort()
  return Object.fromEntries(keys.map(k => [k, canon(v[k], sort)]))
}

const same = (a, b, sort) => JSON.stringify(canon(a, sort)) === JSON.stringify(canon(b, sort))
