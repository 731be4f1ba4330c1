
function convert(result, kind) {
  if (kind === 'json') return decode(result)
  if (kind === 'units') return fromUnits(result)
  return result
}

// The argument list the module takes: each argument whose flag is set crosses as JSON text,
// an omitted one as the undefined marker.
function prepare(a, structured) {
  const out = new Array(Math.max(a.length, structured.length))
  for (let i = 0; i < out.length; i++) out[i] = structured[i] ? encode(a[i]) : a[i]
  return out
}

for (const [name, [flags, result, isAsync]] of Object.entries(specs)) {
  const fn = native[name]
  module.exports[name] = isAsync
    ? { async [name](...a) { return convert(await fn(...prepare(a, flags)), result) } }[name]
    : { [name](...a) { return convert(fn(...prepare(a, flags)), result) } }[name]
}

const NATIVE = Symbol('native')
for (const [name, [flags, methods]] of Object.entries(classes)) {
  const Native = native[name]
  const Wrapped = { [name]: class {
    constructor(...a) {
      this[NATIVE] = new Native(...prepare(a, flags))
    }
  } }[name]
  for (const [method, [methodFlags, result]] of Object.entries(methods)) {
    const body = { [method](...a) { return convert(this[NATIVE][method](...prepare(a, methodFlags)), result) } }[method]
    Object.defineProperty(Wrapped.prototype, method, { value: body, writable: true, configurable: true })
  }
  module.exports[name] = Wrapped
}
