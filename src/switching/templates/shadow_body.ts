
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
    native = createRequire(import.meta.url)(__ZELVANE_NATIVE__)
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
__ZELVANE_CODEC__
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

const effectful = new Set<string>(__ZELVANE_EFFECTFUL__)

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

const call = (fn: string, original: (...a: any[]) => any, args: unknown[]): any => {
  if (mode === 'old' || !native) return original(...args)
  if (mode === 'new') return native[fn](...args)
  if (effectful.has(fn)) return callEffectful(fn, original, () => native[fn], args)
  return ran(fn, args, () => original(...args), () => native[fn](...args))
}
