// The lines of the cases file (the "\n" left out), read a block at a time so that a large
// recording costs no more memory than a block and its longest line. A block is decoded up to its
// last "\n" at once, which decodes as the whole file would: a "\n" never falls inside a UTF-8
// sequence, and a sequence cut short there is cut short in the whole file too.
function* fileLines(path) {
  const fd = openSync(path, 'r');
  try {
    const block = Buffer.alloc(1 << 20);
    // The bytes after the last "\n" read so far.
    let pending = [];
    let pendingLength = 0;
    for (;;) {
      const got = readSync(fd, block, 0, block.length, null);
      if (got === 0) break;
      const last = block.lastIndexOf(10, got - 1);
      if (last === -1) {
        pending.push(Buffer.from(block.subarray(0, got)));
        pendingLength += got;
        continue;
      }
      let text;
      if (pendingLength > 0) {
        pending.push(block.subarray(0, last));
        text = Buffer.concat(pending, pendingLength + last).toString('utf8');
        pending = [];
        pendingLength = 0;
      } else {
        text = block.toString('utf8', 0, last);
      }
      let start = 0;
      for (;;) {
        const newline = text.indexOf('\n', start);
        if (newline === -1) break;
        yield text.slice(start, newline);
        start = newline + 1;
      }
      yield text.slice(start);
      if (last + 1 < got) {
        pending.push(Buffer.from(block.subarray(last + 1, got)));
        pendingLength += got - last - 1;
      }
    }
    if (pendingLength > 0) yield Buffer.concat(pending, pendingLength).toString('utf8');
  } finally {
    closeSync(fd);
  }
}
