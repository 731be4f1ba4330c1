// What a call prints, and how it changed its arguments. With a limit in UTF-8 bytes, printing
// past it keeps nothing more and the stop function returns null.
function captureStdout(limit) {
  const original = process.stdout.write;
  let text = '';
  let size = 0;
  let over = false;
  process.stdout.write = function (chunk, encoding, callback) {
    if (!over) {
      const piece =
        typeof chunk === 'string'
          ? chunk
          : Buffer.from(chunk).toString(typeof encoding === 'string' ? encoding : 'utf8');
      if (limit !== undefined) size += Buffer.byteLength(piece, 'utf8');
      if (limit !== undefined && size > limit) {
        over = true;
        text = '';
      } else {
        text += piece;
      }
    }
    const done = typeof encoding === 'function' ? encoding : callback;
    if (typeof done === 'function') done();
    return true;
  };
  return () => {
    process.stdout.write = original;
    return over ? null : text;
  };
}

function encodeArgs(args) {
  return args.map((a) => enc(a));
}

function changedArgs(before, args) {
  const after = encodeArgs(args);
  return JSON.stringify(after) === before ? undefined : after;
}
