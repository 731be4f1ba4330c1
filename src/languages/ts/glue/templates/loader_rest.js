
// Rest parameters: the port takes the arguments from the rest parameter on as one list, so they
// are gathered here as the original's own `...rest` gathers them.
const restAt = {{zelvane:rest}}
module.exports = { ...module.exports }
for (const [name, at] of Object.entries(restAt)) {
  const fn = module.exports[name]
  if (typeof fn !== 'function') continue
  module.exports[name] = { [name](...a) { return fn(...a.slice(0, at), a.slice(at)) } }[name]
}
