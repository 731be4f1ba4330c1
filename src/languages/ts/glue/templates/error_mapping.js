
// Errors of the port come back as JS errors: a message "<JS error class>: <text>" becomes that
// class holding the text alone (a plain `Error` too), the binding layer's own argument errors
// become TypeErrors, and a panic is marked with the code 'RUST_PANIC'.
const JS_ERRORS = /^(Error|TypeError|RangeError|SyntaxError|ReferenceError|URIError|EvalError|AggregateError): ([\s\S]*)$/
const JS_ERROR_CLASSES = { Error, TypeError, RangeError, SyntaxError, ReferenceError, URIError, EvalError }

function jsError(e) {
  const isObject = e !== null && (typeof e === 'object' || typeof e === 'function')
  const message = isObject && typeof e.message === 'string' ? e.message : ''
  const m = JS_ERRORS.exec(message)
  if (m) return m[1] === 'AggregateError' ? new AggregateError([], m[2]) : new JS_ERROR_CLASSES[m[1]](m[2])
  if (isObject && typeof e.code === 'string' && e.code.endsWith('Expected')) {
    const typed = new TypeError(message)
    typed.code = e.code
    return typed
  }
  if (isObject && message.startsWith('Rust panic:')) {
    try {
      e.code = 'RUST_PANIC'
    } catch {
      // A frozen error keeps its own code.
    }
  }
  return e
}

// A string that is not well-formed UTF-16, alone or inside arrays at any depth.
function illFormed(v) {
  const pending = [v]
  const seen = new Set()
  while (pending.length > 0) {
    const x = pending.pop()
    if (typeof x === 'string') {
      if (typeof x.isWellFormed === 'function' ? !x.isWellFormed() : /[\ud800-\udbff](?![\udc00-\udfff])|(?<![\ud800-\udbff])[\udc00-\udfff]/.test(x)) return true
    } else if (Array.isArray(x) && !seen.has(x)) {
      seen.add(x)
      for (const item of x) pending.push(item)
    }
  }
  return false
}

for (const [name, [isAsync, strings]] of Object.entries(guards)) {
  const previous = module.exports[name]
  if (typeof previous !== 'function') continue
  const check = (a) => {
    for (const i of strings) {
      if (illFormed(a[i])) throw new TypeError(`argument ${i + 1} of ${name} has a lone surrogate, which a Rust String cannot hold`)
    }
  }
  module.exports[name] = isAsync
    ? { async [name](...a) {
        check(a)
        try {
          return await previous.apply(this, a)
        } catch (e) {
          throw jsError(e)
        }
      } }[name]
    : { [name](...a) {
        check(a)
        try {
          return previous.apply(this, a)
        } catch (e) {
          throw jsError(e)
        }
      } }[name]
}
