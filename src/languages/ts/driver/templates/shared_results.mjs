// The harness's progress slot and results buffer, mapped shared through the native module beside
// this script: a case's start is a store into the slot (the count of started cases, little-endian
// in 8 bytes), its summary line a copy into the buffer (after a header of how many bytes of the
// results file come before it and how many it holds, 8 bytes each), which goes out to the results
// file when full. No system call is made per case, and the pages outlive the process, so the
// harness reads what the buffer holds however the run ends.
class SharedResults {
  // The mapped slot and buffer the harness offers, or null when it offers none or they do not map
  // (the module is missing, does not load, or the files cannot be mapped).
  static open(fd) {
    const slotPath = process.env.ZELVANE_PROGRESS_SLOT;
    const bufferPath = process.env.ZELVANE_PROGRESS_BUFFER;
    if (!slotPath || !bufferPath) return null;
    let slot;
    let buffer;
    try {
      const native = { exports: {} };
      process.dlopen(native, fileURLToPath(new URL('shared-map.node', import.meta.url)));
      slot = native.exports.map(slotPath);
      buffer = native.exports.map(bufferPath);
    } catch {
      return null;
    }
    if (!(slot instanceof ArrayBuffer) || !(buffer instanceof ArrayBuffer)) return null;
    if (slot.byteLength < 8 || buffer.byteLength <= 16) return null;
    return new SharedResults(fd, slot, buffer);
  }

  constructor(fd, slot, buffer) {
    this.fd = fd;
    this.slot = new DataView(slot, 0, 8);
    this.header = new DataView(buffer, 0, 16);
    this.bytes = Buffer.from(buffer);
    this.capacity = buffer.byteLength - 16;
    this.before = 0;
    this.held = 0;
  }

  static #store(view, at, n) {
    view.setUint32(at, n % 0x100000000, true);
    view.setUint32(at + 4, Math.floor(n / 0x100000000), true);
  }

  start(position) {
    SharedResults.#store(this.slot, 0, position + 1);
  }

  // Adds `text` to the buffer, the line before it written out first when both do not fit; a line
  // longer than the whole buffer goes straight to the file.
  write(text) {
    // A UTF-16 unit takes at most 3 bytes of UTF-8: the exact length is only counted near the end.
    if (this.held + text.length * 3 > this.capacity) {
      const size = Buffer.byteLength(text, 'utf8');
      if (this.held + size > this.capacity) this.flush();
      if (size > this.capacity) {
        writeAll(this.fd, Buffer.from(text, 'utf8'));
        this.before += size;
        SharedResults.#store(this.header, 0, this.before);
        return;
      }
    }
    this.held += this.bytes.write(text, 16 + this.held, 'utf8');
    SharedResults.#store(this.header, 8, this.held);
  }

  // Writes what the buffer holds out to the file; until the header says so, the harness takes the
  // part of the buffer the file lacks.
  flush() {
    if (this.held === 0) return;
    writeAll(this.fd, this.bytes.subarray(16, 16 + this.held));
    SharedResults.#store(this.header, 8, 0);
    this.before += this.held;
    this.held = 0;
    SharedResults.#store(this.header, 0, this.before);
  }
}

function writeAll(fd, bytes) {
  for (let done = 0; done < bytes.length; ) done += writeSync(fd, bytes, done, bytes.length - done);
}
