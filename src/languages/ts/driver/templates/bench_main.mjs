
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

// A call can end Node itself, past any catch (an array grown beyond the largest V8 holds, the
// heap's limit): each case is named in ZELVANE_BENCH_CASES ("<position>\t<name>") before its
// first call, and "-\t<name>" before the timed passes of a name, so that the runner knows what
// ended it. The cases at the positions in ZELVANE_BENCH_SKIP are not called.
const announced = process.env.ZELVANE_BENCH_CASES ? openSync(process.env.ZELVANE_BENCH_CASES, 'a') : null
const announce = line => {
  if (announced !== null) writeSync(announced, `${line}\n`)
}
const skipped = new Set((process.env.ZELVANE_BENCH_SKIP ?? '').split(',').filter(p => p !== '').map(Number))

// Untimed passes until the JIT has settled: rounds of passes, each a quarter of the minimum time
// (at least 5 ms), for at least twice the minimum time (at least 50 ms) and then until three
// rounds running take within 3% of the time per pass of the round before, or the warm-up has
// taken 25 times the minimum (at least 1 s). One cold pass leaves most code to the interpreter
// and the baseline compiler.
const larger = (x, y) => (x > y ? x : y)
const warmUp = async onePass => {
  const slice = larger(minNs / 4n, 5000000n)
  const least = larger(minNs * 2n, 50000000n)
  const cap = larger(minNs * 25n, 1000000000n)
  const began = process.hrtime.bigint()
  let previous = -1
  let steady = 0
  while (true) {
    const spent = process.hrtime.bigint() - began
    if (spent >= cap || (steady >= 3 && spent >= least)) break
    let passes = 0
    const start = process.hrtime.bigint()
    let elapsed = 0n
    do {
      await onePass(false)
      passes += 1
      elapsed = process.hrtime.bigint() - start
    } while (elapsed < slice)
    const perPass = Number(elapsed) / passes
    steady = previous > 0 && Math.abs(perPass - previous) <= 0.03 * previous ? steady + 1 : 0
    previous = perPass
  }
}

// One untimed pass that names each case it calls, the warm-up, then whole passes until the
// minimum time has passed (at least one); the mean nanoseconds of one item.
const time = async (onePass, count, name) => {
  await onePass(true)
  announce(`-\t${name}`)
  await warmUp(onePass)
  let passes = 0n
  const start = process.hrtime.bigint()
  let elapsed = 0n
  while (passes === 0n || elapsed < minNs) {
    await onePass(false)
    passes += 1n
    elapsed = process.hrtime.bigint() - start
  }
  return Number(elapsed) / (Number(passes) * count)
}

const callsPass = (fn, argLists, positions, name, awaited) => async naming => {
  for (let i = 0; i < argLists.length; i++) {
    const args = argLists[i]
    if (naming) announce(`${positions[i]}\t${name}`)
    try {
      const result = fn(...args)
      if (awaited) await result
    } catch {}
  }
}

const scenariosPass = (Class, scenarios, name) => async naming => {
  for (const c of scenarios) {
    if (naming) announce(`${c.position}\tclass ${name}`)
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
const functionPositions = new Map()
const classes = new Map()
let position = -1
for (const line of fileLines(casesPath)) {
  if (line.trim() === '') continue
  position += 1
  if (skipped.has(position)) continue
  const c = JSON.parse(line)
  if (c.class !== undefined) {
    if (!classes.has(c.class)) classes.set(c.class, [])
    classes.get(c.class).push({ ...c, position })
  } else if (typeof c.fn === 'string') {
    if (!functions.has(c.fn)) {
      functions.set(c.fn, [])
      functionPositions.set(c.fn, [])
    }
    functions.get(c.fn).push(dec(c.args ?? []))
    functionPositions.get(c.fn).push(position)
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
  const positions = functionPositions.get(name)
  const originalNs = await time(callsPass(originalFn, argLists, positions, name, awaited), argLists.length, name)
  const rustNs = await time(callsPass(portFn, argLists, positions, name, awaited), argLists.length, name)
  return { fn: name, cases: argLists.length, original_ns: originalNs, rust_ns: rustNs, speedup: originalNs / rustNs }
}
const classRow = async (name, scenarios) => {
  const file = modules.classes?.[name]
  if (file === undefined) return null
  const OriginalClass = (await original(file))[name]
  const PortClass = port[name]
  if (typeof OriginalClass !== 'function' || typeof PortClass !== 'function') return null
  const originalNs = await time(scenariosPass(OriginalClass, scenarios, name), scenarios.length, `class ${name}`)
  const rustNs = await time(scenariosPass(PortClass, scenarios, name), scenarios.length, `class ${name}`)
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
