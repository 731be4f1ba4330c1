function parse(text) { return text.trim() }
function format(value) { return String(value) }
const toolImpl = function (x) { return x }
const arrow = (y) => y
module.exports = { parse, fmt: format, 'x-y': arrow, other: missing, [computed]: parse };
exports.tool = toolImpl;
module.exports.again = arrow;
/**
 * @param {string} s
 * @returns {number}
 */
exports.count = function (s) { return s.length };
exports.twice = (n) => n * 2;
module.exports.named = function inner(a, b) { return a + b };
exports.notAFunction = 42;
module.exports = {
  /** @param {number} x */
  square(x) { return x * x },
  cube: function (x) { return x * x * x },
  get size() { return 1 },
  set size(v) {},
  async later(x) { return x },
  'quoted'(z) { return z },
};
exports.count = function (s, t) { return s.length + t };
