// Runs an index.cjs against a fake native module and checks what callers see.
// Usage: node loader_check.js <folder holding index.cjs>
const assert = require('assert')
const path = require('path')

let sent = []
const fake = {
  echo: (text) => { sent.push(text); return text },
  push: (text) => JSON.stringify({ ret: { $undefined: true }, after: { 0: [...JSON.parse(text), 4] }, error: null, stdout: 'pushed\n' }),
  replaceDate: (text) => JSON.stringify({ ret: 1, after: { 0: 5 }, error: null, stdout: '' }),
  failEffect: (text) => JSON.stringify({ ret: { $undefined: true }, after: {}, error: 'RangeError: no', stdout: '' }),
  fail: (msg) => { throw Object.assign(new Error(msg), { code: 'GenericFailure' }) },
  units: () => new Uint16Array([0x61, 0xd83d]),
  Box: class { constructor(text) { this.v = text } get() { return this.v } },
}
require.extensions['.node'] = (module) => { module.exports = fake }
const lib = require(path.join(process.argv[2], 'index.cjs'))

const roundTrip = (v) => lib.echo(v)
assert.deepStrictEqual(roundTrip({ $num: 1 }), { $num: 1 })
assert.strictEqual(sent.at(-1), '{"$object":{"$num":1}}')
const [negZero, nan, inf, big, bad, map, set] = roundTrip([-0, NaN, Infinity, 10n ** 30n, new Date(NaN), new Map([[{ k: 1 }, 'v']]), new Set([1, 'a'])])
assert.ok(Object.is(negZero, -0))
assert.ok(Number.isNaN(nan))
assert.strictEqual(inf, Infinity)
assert.strictEqual(big, 10n ** 30n)
assert.ok(bad instanceof Date && Number.isNaN(bad.getTime()))
assert.deepStrictEqual([...map], [[{ k: 1 }, 'v']])
assert.deepStrictEqual([...set], [1, 'a'])
assert.strictEqual(roundTrip(new Date(0)).getTime(), 0)
assert.strictEqual(roundTrip(undefined), undefined)
assert.strictEqual(roundTrip('a\ud800b'), 'a\ud800b')
assert.deepStrictEqual(roundTrip(Buffer.from([1, 2])), Buffer.from([1, 2]))
const once = { toJSON() { return { a: 1, toJSON() { return 'inner' } } } }
assert.deepStrictEqual(roundTrip(once), { a: 1 })
const plain = { x: [1, 'a', { y: null }] }
assert.deepStrictEqual(roundTrip(plain), JSON.parse(JSON.stringify(plain)))
assert.deepStrictEqual(roundTrip({ __proto__: null, a: 1 }), { a: 1 })
assert.deepStrictEqual(Object.keys(roundTrip(JSON.parse('{"__proto__": 1}'))), ['__proto__'])
// A function or a symbol crosses as `record` writes it, not as JSON's undefined or null.
assert.deepStrictEqual(roundTrip(function named() {}), { $function: 'named' })
assert.strictEqual(sent.at(-1), '{"$function":"named"}')
assert.deepStrictEqual(roundTrip([Symbol('s'), () => 1]), [{ $symbol: 's' }, { $function: '' }])

const xs = [1, 2, 3]
assert.strictEqual(lib.push(xs), undefined)
assert.deepStrictEqual(xs, [1, 2, 3, 4])
const d = new Date(5000)
assert.strictEqual(lib.replaceDate(d), 1)
assert.strictEqual(d.getTime(), 5000)
assert.throws(() => lib.failEffect([]), (e) => e instanceof RangeError && e.message === 'no')

assert.throws(() => lib.fail('RangeError: too big'), (e) => e instanceof RangeError && e.message === 'too big')
assert.throws(() => lib.fail('Error: Invalid input'), (e) => e.constructor === Error && e.message === 'Invalid input' && e.code === undefined)
assert.throws(() => lib.fail('TypeError: a\nb'), (e) => e instanceof TypeError && e.message === 'a\nb')
assert.throws(() => lib.fail('Rust panic: boom'), (e) => e.code === 'RUST_PANIC' && e.message === 'Rust panic: boom')
assert.throws(() => lib.fail('plain'), (e) => e.code === 'GenericFailure' && !(e instanceof TypeError))
assert.throws(() => lib.fail('\ud800'), { name: 'TypeError', message: 'argument 1 of fail has a lone surrogate, which a Rust String cannot hold' })
assert.strictEqual(lib.units(), 'a\ud83d')
assert.deepStrictEqual(new lib.Box({ $set: 1 }).get(), { $set: 1 })
assert.strictEqual(lib.Box.name, 'Box')
process.stdout.write('checked\n')
