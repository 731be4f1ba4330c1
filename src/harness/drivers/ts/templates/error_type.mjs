// Naming thrown values, and the port's errors as a comparison sees them.
function errorType(e) {
  if (!(e instanceof Error)) return 'Error';
  const ctor = e.constructor && e.constructor.name;
  if (ctor && ctor !== 'Error') return ctor;
  if (typeof e.name === 'string' && e.name !== '') return e.name;
  return 'Error';
}

const BUILT_IN_ERRORS = ['Error', 'TypeError', 'RangeError', 'SyntaxError', 'ReferenceError', 'URIError', 'EvalError', 'AggregateError'];

function isPanic(e) {
  if (e && e.code === 'RUST_PANIC') return true;
  if (typeof WebAssembly !== 'undefined' && e instanceof WebAssembly.RuntimeError) return true;
  const message = e && typeof e.message === 'string' ? e.message : '';
  return message.startsWith('Rust panic:');
}

function portThrown(e) {
  let error = String(e?.message ?? e);
  if (isPanic(e) && !error.startsWith('Rust panic:')) error = 'Rust panic: ' + error;
  const error_type = e instanceof Error && e.name ? e.name : 'Error';
  return { error, error_type };
}

function errorTypeOk(want, got) {
  if (want === undefined) return true;
  if (BUILT_IN_ERRORS.includes(want)) return got === want;
  return got === 'Error' || got === want;
}
