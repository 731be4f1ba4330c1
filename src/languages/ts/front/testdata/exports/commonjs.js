function parse(text) { return text.trim() }
function format(value) { return String(value) }
const toolImpl = function (x) { return x }
const arrow = (y) => y
module.exports = { parse, fmt: format, 'x-y': arrow, other: missing, [computed]: parse };
exports.tool = toolImpl;
module.exports.again = arrow;
