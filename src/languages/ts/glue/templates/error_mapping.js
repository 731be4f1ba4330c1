// Errors of the port come back as JS errors: a message "<JS error class>: <text>" becomes that
// class holding the text alone (a plain `Error` too), and so does "<class>: <text>" for an error
// class of the unit's own (`ownErrors`); "<class>: {"$args": [...]}" gives such a class's
// constructor those arguments, as the original's `new HttpError(404, 'Not found')` does. The
// binding layer's own argument errors become TypeErrors, and a panic is marked with the code
// 'RUST_PANIC'.
const JS_ERRORS = /^(Error|TypeError|RangeError|SyntaxError|ReferenceError|URIError|EvalError|AggregateError): ([\s\S]*)$/
const JS_ERROR_CLASSES = { Error, TypeError, RangeError, SyntaxError, ReferenceError, URIError, EvalError }
const OWN_ERROR = /^([A-Za-z_$][\w$]*): ([\s\S]*)$/

// The module that declares one of the unit's error classes hands it over when it switches the
// port on; until then, or when it cannot, a class of the same name stands in for it. `diff`
// reads the names: an error of one of these classes is the port's only when it names it.
const ownErrorClasses = new Map()
const standInErrors = new Map()
Object.defineProperty(module.exports, Symbol.for('zelvane.errorNames'), { enumerable: true, value: ownErrors })
Object.defineProperty(module.exports, Symbol.for('zelvane.errorClasses'), {
  enumerable: true,
  value: (found) => {
    for (const [name, get] of Object.entries(found)) if (ownErrors.includes(name)) ownErrorClasses.set(name, get)
  },
})

// The constructor arguments "{"$args": [...]}" carries, decoded as the port's values are; none
// for a plain text.
function constructorArgs(text) {
  if (!text.startsWith('{"$args":')) return undefined
  try {
    const parsed = JSON.parse(text)
    const keys = Object.keys(parsed)
    if (keys.length !== 1 || !Array.isArray(parsed.$args)) return undefined
    return typeof revive === 'function' ? revive(parsed.$args) : parsed.$args
  } catch {
    return undefined
  }
}

function ownError(name, text) {
  let type
  try {
    type = ownErrorClasses.get(name)?.()
  } catch {
    // Not declared yet, or no longer reachable: the stand-in serves.
  }
  const args = constructorArgs(text)
  if (typeof type === 'function' && type.prototype instanceof Error) {
    // Made by the class itself, as the original makes it: from the arguments the port gives,
    // else from the text, which stays the port's whatever arguments the constructor takes.
    if (args !== undefined) return new type(...args)
    let e
    try {
      e = new type(text)
    } catch {
      e = Reflect.construct(Error, [text], type)
    }
    if (e.message !== text) Object.defineProperty(e, 'message', { value: text, writable: true, configurable: true })
    return e
  }
  if (args !== undefined) text = String(args.find((a) => typeof a === 'string') ?? '')
  let standIn = standInErrors.get(name)
  if (standIn === undefined) {
    standIn = { [name]: class extends Error {} }[name]
    Object.defineProperty(standIn.prototype, 'name', { value: name, writable: true, configurable: true })
    standInErrors.set(name, standIn)
  }
  return new standIn(text)
}

function jsError(e) {
  const isObject = e !== null && (typeof e === 'object' || typeof e === 'function')
  const message = isObject && typeof e.message === 'string' ? e.message : ''
  const m = JS_ERRORS.exec(message)
  if (m) return m[1] === 'AggregateError' ? new AggregateError([], m[2]) : new JS_ERROR_CLASSES[m[1]](m[2])
  const own = OWN_ERROR.exec(message)
  if (own && ownErrors.includes(own[1])) return ownError(own[1], own[2])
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
