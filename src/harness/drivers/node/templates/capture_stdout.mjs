// What a call prints, and how it changed its arguments.
function captureStdout() {
  const original = process.stdout.write;
  let text = '';
  process.stdout.write = function (chunk, encoding, callback) {
    if (typeof chunk === 'string') text += chunk;
    else text += Buffer.from(chunk).toString(typeof encoding === 'string' ? encoding : 'utf8');
    const done = typeof encoding === 'function' ? encoding : callback;
    if (typeof done === 'function') done();
    return true;
  };
  return () => {
    process.stdout.write = original;
    return text;
  };
}

function encodeArgs(args) {
  return args.map((a) => enc(a));
}

function changedArgs(before, args) {
  const after = encodeArgs(args);
  return JSON.stringify(after) === before ? undefined : after;
}
