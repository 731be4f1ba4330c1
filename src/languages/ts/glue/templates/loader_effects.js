
// Functions that change their arguments answer { ret, after, error, stdout }: the changed
// arguments are copied back into the caller's own objects.
function kindOf(v) {
  if (Array.isArray(v)) return 'array'
  if (v instanceof Map) return 'map'
  if (v instanceof Set) return 'set'
  if (v instanceof Date) return 'date'
  if (ArrayBuffer.isView(v) && !(v instanceof DataView)) return 'typed'
  if (v !== null && typeof v === 'object') {
    const proto = Object.getPrototypeOf(v)
    if (proto === Object.prototype || proto === null) return 'object'
  }
  return 'plain'
}

function merge(old, fresh) {
  const kind = kindOf(old)
  return kind !== 'plain' && kind === kindOf(fresh) && copyBack(old, fresh) ? old : fresh
}

function copyBack(target, source) {
  const kind = kindOf(target)
  const from = kindOf(source)
  switch (kind) {
    case 'array':
      if (from !== 'array') return false
      target.length = source.length
      for (let i = 0; i < source.length; i++) target[i] = merge(target[i], source[i])
      return true
    case 'object': {
      if (from !== 'object') return false
      const before = Object.keys(target)
      const keys = Object.keys(source)
      const old = new Map(before.map((k) => [k, target[k]]))
      const same = before.length === keys.length && before.every((k, i) => k === keys[i])
      if (!same) for (const k of before) delete target[k]
      for (const k of keys) setKey(target, k, merge(old.get(k), source[k]))
      return true
    }
    case 'map': {
      if (from !== 'map') return false
      const old = new Map(target)
      target.clear()
      for (const [k, x] of source) target.set(k, merge(old.get(k), x))
      return true
    }
    case 'set':
      if (from !== 'set') return false
      target.clear()
      for (const x of source) target.add(x)
      return true
    case 'date':
      if (from !== 'date') return false
      target.setTime(source.getTime())
      return true
    case 'typed':
      if ((from !== 'typed' && from !== 'array') || target.length !== source.length) return false
      for (let i = 0; i < source.length; i++) target[i] = source[i]
      return true
    default:
      return false
  }
}

function finishEffect(a, changed, text) {
  const answer = decode(text)
  const after = answer.after !== null && typeof answer.after === 'object' ? answer.after : {}
  for (const i of changed) {
    if (Object.hasOwn(after, String(i))) copyBack(a[i], after[i])
  }
  if (answer.stdout) process.stdout.write(answer.stdout)
  if (answer.error !== null && answer.error !== undefined) throw new Error(answer.error)
  return answer.ret
}

for (const [name, [flags, changed, isAsync]] of Object.entries(effects)) {
  const fn = native[name]
  module.exports[name] = isAsync
    ? { async [name](...a) { return finishEffect(a, changed, await fn(...prepare(a, flags))) } }[name]
    : { [name](...a) { return finishEffect(a, changed, fn(...prepare(a, flags))) } }[name]
}
