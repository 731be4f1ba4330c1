/** Adds.
 * @param {number} a first
 * @param {number} [b=1] second
 * @returns {number} */
export function add(a, b) { return a + b }

/**
 * @param {string=} a
 * @param {?string} b
 * @param {!Array.<String>} c
 * @param {Object.<string, number>} d
 * @param {...number} e
 * @param {*} f
 * @param {function(string): number} g
 * @param {(a) => void} h2
 * @param {string number} i
 * @param {string} name - the name
 * @param {string} other, the other
 * @Param {string} ignored
 * @arg {number} viaArg
 * @argument {number} viaArgument
 * @return {boolean}
 */
export function forms(a, b, c, d, e, f, g, h2, i, name, other, ignored, viaArg, viaArgument) { return true }

/**
 * @param {Object} opts
 * @param {string} opts.name
 * @param {number} [opts.timeout]
 */
export function options(opts) { return opts.name }

/**
 * @param {Object} opts
 * @param {string} opts.a.b
 */
export function deep(opts) { return opts }

/** @param {string} s */
// a line comment loses the block
export function lost(s) { return s }

/** @param {string} s */

export function blank(s) { return s }
