// The lines of the cases file (the "\n" left out), read a block at a time so that a large
// recording costs no more memory than its longest line. Each line is decoded on its own, which
// decodes as the whole file would: a "\n" never falls inside a UTF-8 sequence.
function* fileLines(path) {
  const fd = openSync(path, 'r');
  try {
    const block = Buffer.alloc(1 << 20);
    let pending = [];
    let pendingLength = 0;
    for (;;) {
      const got = readSync(fd, block, 0, block.length, null);
      if (got === 0) break;
      let start = 0;
      for (;;) {
        const newline = block.indexOf(10, start);
        if (newline === -1 || newline >= got) break;
        let bytes = block.subarray(start, newline);
        if (pendingLength > 0) {
          pending.push(bytes);
          bytes = Buffer.concat(pending, pendingLength + bytes.length);
          pending = [];
          pendingLength = 0;
        }
        yield bytes.toString('utf8');
        start = newline + 1;
      }
      if (start < got) {
        pending.push(Buffer.from(block.subarray(start, got)));
        pendingLength += got - start;
      }
    }
    if (pendingLength > 0) yield Buffer.concat(pending, pendingLength).toString('utf8');
  } finally {
    closeSync(fd);
  }
}
