// Naming thrown values, and the port's errors as a comparison sees them.
function errorType(e) {
  if (!(e instanceof Error)) return 'Error';
  const ctor = e.constructor && e.constructor.name;
  if (ctor && ctor !== 'Error') return ctor;
  if (typeof e.name === 'string' && e.name !== '') return e.name;
  return 'Error';
}

const BUILT_IN_ERRORS = ['Error', 'TypeError', 'RangeError', 'SyntaxError', 'ReferenceError', 'URIError', 'EvalError', 'AggregateError'];

// The own enumerable fields of an error of a class other than the built-in ones (a `code` or
// `status` its constructor sets from its arguments, a `name`), encoded; undefined for an error of
// a built-in class, a value that is no error, or fields too large or not data to compare.
const MOST_FIELD_BYTES = 65536;
function errorFields(e) {
  if (!(e instanceof Error) || BUILT_IN_ERRORS.includes(errorType(e))) return undefined;
  try {
    const fields = {};
    for (const key of Object.keys(e)) if (key !== 'stack' && key !== 'message') fields[key] = enc(e[key]);
    return JSON.stringify(fields).length <= MOST_FIELD_BYTES ? fields : undefined;
  } catch {
    return undefined;
  }
}

// What a call threw, as a recording holds it: message, class and, for a class of its own, fields.
function thrownLine(message, e) {
  const line = { error: message, error_type: errorType(e) };
  const fields = errorFields(e);
  if (fields !== undefined) line.error_fields = fields;
  return line;
}

function isPanic(e) {
  if (e && e.code === 'RUST_PANIC') return true;
  if (typeof WebAssembly !== 'undefined' && e instanceof WebAssembly.RuntimeError) return true;
  const message = e && typeof e.message === 'string' ? e.message : '';
  return message.startsWith('Rust panic:');
}

// The port's errors that the binding raised for an argument it could not convert, before the
// port ran: what the app sees is the binding's text, so they agree with a recorded error only
// when the texts are the same.
const refusedByBinding = new WeakSet();
const LONE_SURROGATE = /^argument \d+ of .* has a lone surrogate, which a Rust String cannot hold$/;

function portThrown(e) {
  let error = String(e?.message ?? e);
  if (isPanic(e) && !error.startsWith('Rust panic:')) error = 'Rust panic: ' + error;
  // Named as the recording names the original's errors: by class first.
  const error_type = errorType(e);
  const thrown = { error, error_type };
  const fields = errorFields(e);
  if (fields !== undefined) thrown.error_fields = fields;
  const code = e !== null && typeof e === 'object' ? e.code : undefined;
  if ((typeof code === 'string' && code.endsWith('Expected')) || (error_type === 'TypeError' && LONE_SURROGATE.test(error))) {
    refusedByBinding.add(thrown);
  }
  return thrown;
}

// A built-in class, or one of the unit's own error classes that the port's errors can name
// (`own`), is the port's class only when it is named; another one may come back as `Error`.
function errorTypeOk(want, got, own = []) {
  if (want === undefined) return true;
  if (BUILT_IN_ERRORS.includes(want) || own.includes(want)) return got === want;
  return got === 'Error' || got === want;
}
