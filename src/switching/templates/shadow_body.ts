
type Mode = 'old' | 'shadow' | 'new'

export interface Mismatch {
  fn: string
  args: unknown[]
  expected: unknown
  actual: unknown
}

const mode = ((globalThis as any).process?.env?.ZELVANE_MODE ?? 'shadow') as Mode

let native: any
if (mode !== 'old') {
  try {
    native = createRequire(import.meta.url)({{zelvane:native}})
  } catch (e: any) {
    if (mode === 'new') throw e
    console.warn('[zelvane] Rust module not loaded, running the original only:', e?.message)
  }
}

export const shadowStats = { calls: 0, mismatches: 0 }

let report = (m: Mismatch): void => {
  if (shadowStats.mismatches <= 10) {
    console.warn('[zelvane] mismatch in', m.fn, JSON.stringify(m.args), 'expected',
      JSON.stringify(m.expected), 'got', JSON.stringify(m.actual))
  }
}

/** Replace the default reporter (console.warn for the first 10 mismatches). */
export function onMismatch(handler: (m: Mismatch) => void): void {
  report = handler
}
{{zelvane:codec}}
let unencodable = 0

const encoded = (v: unknown): any => {
  try {
    return enc(v)
  } catch {
    unencodable += 1
    return { $unencodable: (v as any)?.constructor?.name ?? typeof v, seq: unencodable }
  }
}

const thrown = (e: any): string => (e instanceof Error ? e.message : String(e))

const compare = (fn: string, args: unknown[], want: any, actual: any): void => {
  if (same(want, actual)) return
  shadowStats.mismatches += 1
  report({ fn, args: encoded(args), expected: want, actual })
}

// Runs the port once and compares its outcome with `want`; a promise is compared when it settles.
const check = (fn: string, args: unknown[], want: any, runPort: () => any): void => {
  shadowStats.calls += 1
  let result: any
  try {
    result = runPort()
  } catch (e) {
    compare(fn, args, want, { error: thrown(e) })
    return
  }
  if (result instanceof Promise) {
    result.then(
      (v: any) => compare(fn, args, want, { ok: encoded(v) }),
      (e: any) => compare(fn, args, want, { error: thrown(e) }))
    return
  }
  compare(fn, args, want, { ok: encoded(result) })
}

// The original runs first and its outcome is the caller's; the port is checked against it.
const ran = (fn: string, args: unknown[], original: () => any, runPort: () => any): any => {
  let result: any
  try {
    result = original()
  } catch (e) {
    check(fn, args, { error: thrown(e) }, runPort)
    throw e
  }
  if (result instanceof Promise) {
    return result.then(
      (v: any) => {
        check(fn, args, { ok: encoded(v) }, runPort)
        return v
      },
      (e: any) => {
        check(fn, args, { error: thrown(e) }, runPort)
        throw e
      })
  }
  check(fn, args, { ok: encoded(result) }, runPort)
  return result
}

const effectful = new Set<string>({{zelvane:effectful}})

const callEffectful = (fn: string, original: (...a: any[]) => any, port: () => any,
  args: unknown[]): any => {
  let copies: any[] | undefined
  try {
    copies = structuredClone(args)
  } catch {
    copies = undefined
  }
  const out = (globalThis as any).process?.stdout
  const write = out?.write
  let printed = ''
  if (out) {
    out.write = function (this: any, chunk: any, ...rest: any[]) {
      printed += String(chunk)
      return write.call(this, chunk, ...rest)
    }
  }
  let result: any
  let error: any
  let failed = false
  try {
    result = original(...args)
  } catch (e) {
    failed = true
    error = e
  } finally {
    if (out) out.write = write
  }
  if (copies !== undefined && !(result instanceof Promise)) {
    shadowStats.calls += 1
    const want: any = failed ? { error: thrown(error) } : { ok: encoded(result) }
    want.args_after = encoded(args)
    want.stdout = printed
    let held = ''
    if (out) {
      out.write = (chunk: any) => {
        held += String(chunk)
        return true
      }
    }
    let actual: any
    try {
      actual = { ok: encoded(port()(...copies)) }
    } catch (e) {
      actual = { error: thrown(e) }
    } finally {
      if (out) out.write = write
    }
    actual.args_after = encoded(copies)
    actual.stdout = held
    compare(fn, args, want, actual)
  }
  if (failed) throw error
  return result
}

const unitSwitch = {{zelvane:switch}}
// The source file of each export, relative to this module.
const sourceOf: Record<string, string> = {{zelvane:source_of}}
const apart = new Map<string, any>()
const uncompared = new Set<string>()

// A copy of a CommonJS source file outside require's cache, run with the unit's kill switch set
// so that a switched-on block leaves the original's functions in place; nothing when the file
// cannot be loaded that way (an ES module).
const loadApart = (file: string): any => {
  if (apart.has(file)) return apart.get(file)
  const env = (globalThis as any).process?.env
  let copy: any
  if (env) {
    const before = env[unitSwitch]
    env[unitSwitch] = 'original'
    try {
      const Module: any = createRequire(import.meta.url)('node:module')
      const m = new Module(file, null)
      m.load(file)
      copy = m.exports
    } catch {
      copy = undefined
    } finally {
      if (before === undefined) delete env[unitSwitch]
      else env[unitSwitch] = before
    }
  }
  apart.set(file, copy)
  return copy
}

// The original to compare with: when the unit is switched on where the original lives, the
// imported function is the port's own, and comparing it with itself would report agreement that
// says nothing. Then the original comes from a copy loaded apart, or, when there is none, the
// call is not compared and this is said once.
const realOriginal = (fn: string, given: any): any => {
  if (given !== native[fn]) return given
  const source = sourceOf[fn]
  let copy: any
  if (source !== undefined) {
    try {
      copy = loadApart(createRequire(import.meta.url).resolve(source))
    } catch {
      copy = undefined
    }
  }
  const found = copy?.[fn]
  if (typeof found === 'function' && found !== native[fn]) return found
  if (!uncompared.has(fn)) {
    uncompared.add(fn)
    console.warn('[zelvane] not comparing ' + fn + ': the original runs the Rust port here (the ' +
      'unit is switched on) and could not be loaded without it')
  }
  return undefined
}

const call = (fn: string, given: (...a: any[]) => any, args: unknown[]): any => {
  if (mode === 'old' || !native) return given(...args)
  if (mode === 'new') return native[fn](...args)
  const original = realOriginal(fn, given)
  if (original === undefined) return given(...args)
  if (effectful.has(fn)) return callEffectful(fn, original, () => native[fn], args)
  return ran(fn, args, () => original(...args), () => native[fn](...args))
}
