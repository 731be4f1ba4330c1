// zelvane record --from-tests: removed when the tests finish.
/* c8 ignore start */ /* istanbul ignore next */
{
const __zvFs = globalThis.process?.getBuiltinModule?.('node:fs')
const __zvOut = globalThis.process?.env?.ZELVANE_CAPTURE
const __zvMaxSeen = {{zelvane:max_seen}}, __zvMaxSeenBytes = {{zelvane:max_seen_bytes}}
const __zvState = (() => {
  const key = globalThis.Symbol.for('zelvane.capture')
  const old = globalThis[key]
  if (old && old.out === __zvOut) return old
  const limit = globalThis.Number(globalThis.process?.env?.ZELVANE_CAPTURE_MAX_BYTES)
  const state = {
    out: __zvOut,
    fd: null,
    cap: globalThis.Number.isFinite(limit) && limit > 0 ? limit : {{zelvane:default_cap}},
    capped: false,
    seen: new globalThis.Map(),
    seenBytes: 0,
  }
  globalThis[key] = state
  if (typeof globalThis.process?.once === 'function') {
    globalThis.process.once('exit', () => {
      try {
        if (state.fd !== null) __zvFs.closeSync(state.fd)
      } catch {}
    })
  }
  return state
})()
const __zvOpen = () => {
  if (__zvState.fd === null) __zvState.fd = __zvFs.openSync(__zvState.out, 'a')
  return __zvState.fd
}
const __zvTypedName = globalThis.Object.getOwnPropertyDescriptor(
  globalThis.Object.getPrototypeOf(globalThis.Uint8Array.prototype),
  globalThis.Symbol.toStringTag).get
{{zelvane:codec}}
const __zvRecord = (name, args) => {
  if (__zvState.capped) return
  try {
    const line = globalThis.JSON.stringify({ fn: name, args: globalThis.Array.from(args, a => __zvEnc(a)) })
    let seen = __zvState.seen.get(name)
    if (seen === undefined) {
      seen = new globalThis.Set()
      __zvState.seen.set(name, seen)
    }
    if (seen.has(line)) return
    const bytes = globalThis.Buffer.from(line + '\n', 'utf8')
    if (seen.size < __zvMaxSeen && __zvState.seenBytes < __zvMaxSeenBytes) {
      seen.add(line)
      __zvState.seenBytes += bytes.length
    }
    const fd = __zvOpen()
    if (__zvFs.fstatSync(fd).size + bytes.length > __zvState.cap) {
      __zvState.capped = true
      __zvFs.writeSync(fd, '{"__zv_capped":true}\n')
    } else {
      __zvFs.writeSync(fd, bytes)
    }
  } catch {}
}
const __zvWrap = (name, orig) => {
  if (!__zvFs || !__zvOut || typeof orig !== 'function') return orig
  const wrapper = function (...args) {
    __zvRecord(name, args)
    return new.target ? globalThis.Reflect.construct(orig, args, new.target) : orig.apply(this, args)
  }
  try {
    globalThis.Object.defineProperty(wrapper, 'name', { value: orig.name })
    globalThis.Object.defineProperty(wrapper, 'length', { value: orig.length })
    if (orig.prototype !== undefined) wrapper.prototype = orig.prototype
  } catch {}
  const cjs = [
    typeof module === 'object' && module !== null ? module.exports : undefined,
    typeof exports === 'object' ? exports : undefined,
  ]
  for (const target of cjs) {
    if (target === null || (typeof target !== 'object' && typeof target !== 'function')) continue
    for (const key of [name, 'default']) {
      try {
        if (target[key] === orig) target[key] = wrapper
      } catch {}
    }
  }
  return wrapper
}
{{zelvane:wraps}}}
/* c8 ignore stop */
