// Batches: strings cross as one joined string and the UTF-16 end offset of each, numbers as one
// Float64Array, which costs far less than one JS value per item. `new Batch(items)` and
// `batch.run()` keep their shape.
function joinItems(name) {
  const Native = native[name]
  function Batch(items) {
    if (!Array.isArray(items)) throw new TypeError(`${name}: items must be an array of strings`)
    const ends = new Uint32Array(items.length)
    let end = 0
    for (let i = 0; i < items.length; i++) {
      if (typeof items[i] !== 'string') {
        throw new TypeError(`${name}: items must be an array of strings`)
      }
      end += items[i].length
      ends[i] = end
    }
    return Native.fromJoined(items.join(''), ends)
  }
  Object.defineProperty(Batch, 'name', { value: name })
  Batch.prototype = Native.prototype
  Batch.fromJoined = Native.fromJoined
  module.exports[name] = Batch
}
function packNumbers(name) {
  const Native = native[name]
  function Batch(items) {
    if (!Array.isArray(items)) throw new TypeError(`${name}: items must be an array of numbers`)
    const packed = new Float64Array(items.length)
    for (let i = 0; i < items.length; i++) {
      if (typeof items[i] !== 'number') {
        throw new TypeError(`${name}: items must be an array of numbers`)
      }
      packed[i] = items[i]
    }
    return Native.fromFloat64(packed)
  }
  Object.defineProperty(Batch, 'name', { value: name })
  Batch.prototype = Native.prototype
  Batch.fromFloat64 = Native.fromFloat64
  module.exports[name] = Batch
}
function splitResults(name) {
  Object.defineProperty(native[name].prototype, 'run', {
    writable: true,
    configurable: true,
    value: function run(...a) {
      const { text, ends } = this.runJoined(...a)
      const out = new Array(ends.length)
      let from = 0
      for (let i = 0; i < ends.length; i++) {
        out[i] = text.slice(from, ends[i])
        from = ends[i]
      }
      return out
    },
  })
}
for (const name of [{{zelvane:joined}}]) joinItems(name)
for (const name of [{{zelvane:packed}}]) packNumbers(name)
for (const name of [{{zelvane:split}}]) splitResults(name)
