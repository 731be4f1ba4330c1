
// The bench loop: times every recorded function and class scenario on the original and on the
// port, each called as its callers call it, and writes one row per timed name.
import { closeSync, openSync, readFileSync, readSync, writeFileSync, writeSync } from 'node:fs'
import { pathToFileURL } from 'node:url'

const [modulesPath, nativePath, casesPath, outPath, minMsText] = process.argv.slice(2)
const minNs = BigInt(Math.max(1, Number(minMsText))) * 1000000n

// The module's default export when that is an object, overlaid with its named exports; a
// default export that is a function (`module.exports = fn`, `export default function`) is the
// function recorded as `default`.
const callable = mod => {
  const base = mod.default !== null && typeof mod.default === 'object' ? mod.default : {}
  const out = { ...base }
  if (typeof mod.default === 'function') out.default = mod.default
  for (const [key, value] of Object.entries(mod)) if (key !== 'default') out[key] = value
  return out
}

const load = async path => callable(await import(pathToFileURL(path).href))

// One untimed warm-up pass, then whole passes until the minimum time has passed (at least one);
// the mean nanoseconds of one item.
const time = async (onePass, count) => {
  await onePass()
  let passes = 0n
  const start = process.hrtime.bigint()
  let elapsed = 0n
  while (passes === 0n || elapsed < minNs) {
    await onePass()
    passes += 1n
    elapsed = process.hrtime.bigint() - start
  }
  return Number(elapsed) / (Number(passes) * count)
}

const callsPass = (fn, argLists, awaited) => async () => {
  for (const args of argLists) {
    try {
      const result = fn(...args)
      if (awaited) await result
    } catch {}
  }
}

const scenariosPass = (Class, scenarios) => async () => {
  for (const c of scenarios) {
    let instance
    try {
      instance = new Class(...dec(c.ctor ?? []))
    } catch {
      continue
    }
    for (const call of c.calls ?? []) {
      try {
        await instance[call.method](...dec(call.args ?? []))
      } catch {}
    }
  }
}

const modules = JSON.parse(readFileSync(modulesPath, 'utf8'))
const asyncFunctions = new Set(modules.asyncFunctions ?? [])
const port = await load(nativePath)

// The cases are taken a line at a time: only the values they time are held.
const functions = new Map()
const classes = new Map()
for (const line of fileLines(casesPath)) {
  if (line.trim() === '') continue
  const c = JSON.parse(line)
  if (c.class !== undefined) {
    if (!classes.has(c.class)) classes.set(c.class, [])
    classes.get(c.class).push(c)
  } else if (typeof c.fn === 'string') {
    if (!functions.has(c.fn)) functions.set(c.fn, [])
    functions.get(c.fn).push(dec(c.args ?? []))
  }
}

const originals = new Map()
const original = async file => {
  if (!originals.has(file)) originals.set(file, await load(file))
  return originals.get(file)
}

// The cases timed so far and all of them, a line "<done>/<total>" each time a name is done, for
// the count on a terminal.
const progress = process.env.ZELVANE_PROGRESS === undefined ? null : openSync(process.env.ZELVANE_PROGRESS, 'a')
let done = 0
let total = 0
for (const argLists of functions.values()) total += argLists.length
for (const scenarios of classes.values()) total += scenarios.length
const advance = count => {
  done += count
  if (progress !== null) writeSync(progress, `${done}/${total}\n`)
}
advance(0)

const rows = []
// The row of one recorded function, or none when it is not timed.
const functionRow = async (name, argLists) => {
  const file = modules.functions?.[name]
  if (file === undefined) return null
  const originalFn = (await original(file))[name]
  const portFn = port[name]
  if (typeof originalFn !== 'function' || typeof portFn !== 'function') return null
  const awaited = asyncFunctions.has(name)
  const originalNs = await time(callsPass(originalFn, argLists, awaited), argLists.length)
  const rustNs = await time(callsPass(portFn, argLists, awaited), argLists.length)
  return { fn: name, cases: argLists.length, original_ns: originalNs, rust_ns: rustNs, speedup: originalNs / rustNs }
}
const classRow = async (name, scenarios) => {
  const file = modules.classes?.[name]
  if (file === undefined) return null
  const OriginalClass = (await original(file))[name]
  const PortClass = port[name]
  if (typeof OriginalClass !== 'function' || typeof PortClass !== 'function') return null
  const originalNs = await time(scenariosPass(OriginalClass, scenarios), scenarios.length)
  const rustNs = await time(scenariosPass(PortClass, scenarios), scenarios.length)
  return { fn: `class ${name}`, cases: scenarios.length, original_ns: originalNs, rust_ns: rustNs, speedup: originalNs / rustNs }
}
for (const [name, argLists] of functions) {
  const row = await functionRow(name, argLists)
  if (row !== null) rows.push(row)
  advance(argLists.length)
}
for (const [name, scenarios] of classes) {
  const row = await classRow(name, scenarios)
  if (row !== null) rows.push(row)
  advance(scenarios.length)
}

writeFileSync(outPath, JSON.stringify(rows))
