// Value coding: values that JSON cannot carry travel as one-key "$" marker objects.
const MARKERS = ['$undefined', '$num', '$bigint', '$utf16', '$map', '$set', '$date', '$bytes', '$buffer', '$typed', '$object'];

function looksLikeMarker(v) {
  if (v === null || typeof v !== 'object' || Array.isArray(v)) return false;
  const keys = Object.keys(v);
  return keys.length === 1 && MARKERS.includes(keys[0]);
}

function enc(v, stack = []) {
  if (v === undefined) return { $undefined: true };
  if (typeof v === 'number') {
    if (Number.isNaN(v)) return { $num: 'NaN' };
    if (v === Infinity) return { $num: 'Infinity' };
    if (v === -Infinity) return { $num: '-Infinity' };
    if (Object.is(v, -0)) return { $num: '-0' };
    return v;
  }
  if (typeof v === 'string') {
    if (!v.isWellFormed()) {
      const units = new Array(v.length);
      for (let i = 0; i < v.length; i++) units[i] = v.charCodeAt(i);
      return { $utf16: units };
    }
    return v;
  }
  if (typeof v === 'bigint') return { $bigint: String(v) };
  if (typeof v === 'function') return { $function: v.name };
  if (typeof v === 'symbol') return { $symbol: String(v.description) };
  if (v === null || typeof v !== 'object') return v;
  if (stack.includes(v)) return { $cycle: true };
  const inner = [...stack, v];
  if (Array.isArray(v)) return v.map((x) => enc(x, inner));
  if (typeof Buffer !== 'undefined' && Buffer.isBuffer(v)) return { $buffer: Array.from(v) };
  if (v instanceof Uint8Array) return { $bytes: Array.from(v) };
  if (ArrayBuffer.isView(v) && !(v instanceof DataView)) {
    return { $typed: { kind: v.constructor.name, values: Array.from(v, (x) => enc(x, inner)) } };
  }
  if (v instanceof Map) return { $map: Array.from(v, ([k, x]) => [enc(k, inner), enc(x, inner)]) };
  if (v instanceof Set) return { $set: Array.from(v, (x) => enc(x, inner)) };
  if (v instanceof Date) return { $date: Number.isNaN(v.getTime()) ? 'Invalid' : v.toISOString() };
  if (v instanceof RegExp) return { $regexp: String(v) };
  if (v instanceof Error) return { $error: v.message };
  const out = {};
  for (const k of Object.keys(v)) out[k] = enc(v[k], inner);
  return looksLikeMarker(out) ? { $object: out } : out;
}

function fromUnits(units) {
  let s = '';
  for (let i = 0; i < units.length; i += 8192) s += String.fromCharCode(...units.slice(i, i + 8192));
  return s;
}

function dec(v) {
  if (Array.isArray(v)) return v.map(dec);
  if (v === null || typeof v !== 'object') return v;
  if (!looksLikeMarker(v)) {
    const out = {};
    for (const k of Object.keys(v)) out[k] = dec(v[k]);
    return out;
  }
  const [key] = Object.keys(v);
  const p = v[key];
  switch (key) {
    case '$object': {
      const out = {};
      for (const k of Object.keys(p)) out[k] = dec(p[k]);
      return out;
    }
    case '$undefined': return undefined;
    case '$num': return Number(p);
    case '$bigint': return BigInt(p);
    case '$utf16': return fromUnits(p);
    case '$map': return new Map(p.map(([k, x]) => [dec(k), dec(x)]));
    case '$set': return new Set(p.map(dec));
    case '$date': return new Date(p);
    case '$bytes': return Uint8Array.from(p);
    case '$typed': return globalThis[p.kind].from(p.values.map(dec));
    default: return Buffer.from(p);
  }
}

function canon(v, sort) {
  if (Array.isArray(v)) return v.map((x) => canon(x, sort));
  if (v === null || typeof v !== 'object') return v;
  const keys = Object.keys(v);
  if (sort) keys.sort();
  const out = {};
  for (const k of keys) out[k] = canon(v[k], sort);
  return out;
}

function same(a, b, sort = false) {
  // Equal values that are not objects have the same text.
  if (a === b && (a === null || typeof a !== 'object')) return true;
  return JSON.stringify(canon(a, sort)) === JSON.stringify(canon(b, sort));
}
