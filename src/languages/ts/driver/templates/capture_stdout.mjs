// What a call prints, and how it changed its arguments. With a limit in UTF-8 bytes, printing
// past it keeps nothing more and the stop function returns null.
// One capture at a time: the writer put in place of process.stdout.write and the stop function
// are made once and shared by every call, which costs no new function per case.
const captureStdout = (() => {
  let stream;
  let original;
  let max;
  let text = '';
  let size = 0;
  let over = false;
  function write(chunk, encoding, callback) {
    if (!over) {
      const piece =
        typeof chunk === 'string'
          ? chunk
          : Buffer.from(chunk).toString(typeof encoding === 'string' ? encoding : 'utf8');
      if (max !== undefined) size += Buffer.byteLength(piece, 'utf8');
      if (max !== undefined && size > max) {
        over = true;
        text = '';
      } else {
        text += piece;
      }
    }
    const done = typeof encoding === 'function' ? encoding : callback;
    if (typeof done === 'function') done();
    return true;
  }
  function stop() {
    stream.write = original;
    const printed = over ? null : text;
    text = '';
    return printed;
  }
  return (limit) => {
    stream = process.stdout;
    original = stream.write;
    max = limit;
    text = '';
    size = 0;
    over = false;
    stream.write = write;
    return stop;
  };
})();

function encodeArgs(args) {
  return args.map((a) => enc(a));
}

function changedArgs(before, args) {
  const after = encodeArgs(args);
  return JSON.stringify(after) === before ? undefined : after;
}
