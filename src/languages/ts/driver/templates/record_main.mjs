// The record loop: runs every input of the inputs file on the original and appends one line per
// case to the output file.
import { openSync, readFileSync, readSync, writeSync } from 'node:fs';
import { pathToFileURL } from 'node:url';

// The message of what a call threw, a lone surrogate in it (one the input held) written as its
// escape, `\udc00`: no JSON reader takes one as text, and a Rust String cannot hold one.
const errorMessage = error =>
  String(error?.message ?? error).replace(
    /[\ud800-\udbff](?![\udc00-\udfff])|(?<![\ud800-\udbff])[\udc00-\udfff]/g,
    unit => `\\u${unit.charCodeAt(0).toString(16)}`);

async function runScenario(Class, c) {
  const results = [];
  let instance;
  try {
    instance = new Class(...dec(c.ctor));
    results.push({ ok: true });
  } catch (error) {
    results.push(thrownLine(errorMessage(error), error));
    return results;
  }
  for (const call of c.calls) {
    try {
      const result = await instance[call.method](...dec(call.args));
      results.push({ ok: enc(result) });
    } catch (error) {
      results.push(thrownLine(errorMessage(error), error));
    }
  }
  return results;
}

const [inputsPath, outPath] = process.argv.slice(2);
const inputs = inputsPath === 'php://stdin' ? waitedInputs() : JSON.parse(readFileSync(inputsPath, 'utf8'));
// Both files stay open for the run: each line goes to the kernel with one write, so a case that
// ends the process still leaves every line before it.
const out = openSync(outPath, 'w');
// Where the runner takes marks in the output file, each case's start is marked there, in the one
// write that also carries the line of the case before it; the last line is followed by a mark too.
const marks = process.env.ZELVANE_PROGRESS_MARKS === '1';
const progress =
  !marks && process.env.ZELVANE_PROGRESS ? openSync(process.env.ZELVANE_PROGRESS, 'a') : null;
let pending = '';
// Where the runner asks for it (a large batch), the lines and marks go into memory shared with a
// thread of their own that writes them to the output file every millisecond, so that a case costs
// no system call, and a case that hangs is marked as soon as it starts. When the process exits,
// what the thread has not yet written is written and followed by the mark "flushed"; a process
// that dies without exiting may lose the last of it, and the runner, missing that mark, runs the
// cases from the last one marked again, a write each.
const lazy = marks && process.env.ZELVANE_PROGRESS_LAZY === '1' ? await startWriter(out) : null;
// A guided run ends each line with whether its case reached a line no case had (startGuided).
const guided = await startGuided();
const marked = (line) => {
  if (guided !== null) line.reached_new = guided.endCase();
  return line;
};
async function startWriter(fd) {
  let Worker;
  try {
    ({ Worker } = await import('node:worker_threads'));
  } catch {
    return null;
  }
  // Four words, then the bytes: where the bytes kept end, where the thread has written up to, a
  // lock that the thread holds while it writes and this one while it empties the memory, and a
  // word that never changes, for the thread to wait on.
  const capacity = 1 << 22;
  const shared = new SharedArrayBuffer(16 + capacity);
  const ctrl = new Int32Array(shared, 0, 4);
  const data = Buffer.from(shared, 16, capacity);
  const source = `
const { workerData } = require('node:worker_threads');
const { writeSync } = require('node:fs');
const ctrl = new Int32Array(workerData.shared, 0, 4);
const data = Buffer.from(workerData.shared, 16);
for (;;) {
  Atomics.wait(ctrl, 3, 0, 1);
  if (Atomics.load(ctrl, 0) === Atomics.load(ctrl, 1)) continue;
  while (Atomics.compareExchange(ctrl, 2, 0, 1) !== 0) Atomics.wait(ctrl, 2, 1, 1);
  try {
    const to = Atomics.load(ctrl, 0);
    let at = Atomics.load(ctrl, 1);
    while (at < to) at += writeSync(workerData.fd, data, at, to - at);
    Atomics.store(ctrl, 1, to);
  } catch {
  } finally {
    Atomics.store(ctrl, 2, 0);
    Atomics.notify(ctrl, 2);
  }
}`;
  try {
    new Worker(source, { eval: true, workerData: { shared, fd } }).unref();
  } catch {
    return null;
  }
  const lock = () => {
    while (Atomics.compareExchange(ctrl, 2, 0, 1) !== 0) Atomics.wait(ctrl, 2, 1, 1);
  };
  const unlock = () => {
    Atomics.store(ctrl, 2, 0);
    Atomics.notify(ctrl, 2);
  };
  const writeAll = (bytes, from, to) => {
    while (from < to) from += writeSync(fd, bytes, from, to - from);
  };
  // Writes out what the thread has not, and empties the memory.
  const flush = () => {
    lock();
    try {
      writeAll(data, Atomics.load(ctrl, 1), Atomics.load(ctrl, 0));
      Atomics.store(ctrl, 1, 0);
      Atomics.store(ctrl, 0, 0);
    } finally {
      unlock();
    }
  };
  let started = -1;
  process.on('exit', () => {
    flush();
    if (started >= 0) writeSync(fd, `#${started} flushed\n`);
  });
  return {
    start(index) {
      started = index;
    },
    put(text) {
      // A UTF-16 unit takes at most three bytes in UTF-8.
      let at = Atomics.load(ctrl, 0);
      if (text.length * 3 > capacity - at) {
        flush();
        at = 0;
        if (text.length * 3 > capacity) {
          const bytes = Buffer.from(text, 'utf8');
          lock();
          try {
            writeAll(bytes, 0, bytes.length);
          } finally {
            unlock();
          }
          return;
        }
      }
      Atomics.store(ctrl, 0, at + data.write(text, at));
    },
  };
}
function announce(index) {
  if (lazy !== null) {
    lazy.start(index);
    lazy.put(`${pending}#${index}\n`);
    pending = '';
  } else if (marks) {
    writeSync(out, `${pending}#${index}\n`);
    pending = '';
  } else if (progress !== null) {
    writeSync(progress, `${index}\n`);
  }
}
// A case that printed past the output limit has no line: its start is marked with "output".
function markLoud(index) {
  if (marks) pending = `#${index} output\n`;
  else if (progress !== null) writeSync(progress, `${index} output\n`);
}
// The most a case's printed output may take, in UTF-8 bytes (the harness's limit).
const OUTPUT_LIMIT = 8 * 1024 * 1024;
function emit(text) {
  if (marks) pending = text;
  else writeSync(out, text);
}
const modules = new Map();
// An input without a module has the one of the input before it: the runner leaves out a module
// that repeats, and writes null for none.
let lastModule;
// How many inputs ran: fewer when a guided run is done early.
let ran = inputs.length;

for (let index = 0; index < inputs.length; index++) {
  if (guided?.done()) {
    ran = index;
    break;
  }
  const c = inputs[index];
  if (!Object.hasOwn(c, 'module')) c.module = lastModule;
  else if (c.module === null) c.module = undefined;
  lastModule = c.module;
  announce(index);
  let mod = modules.get(c.module);
  if (mod === undefined) {
    mod = await import(pathToFileURL(c.module).href);
    modules.set(c.module, mod);
  }
  if (c.class !== undefined) {
    const Class = mod[c.class] ?? mod.default?.[c.class];
    if (typeof Class !== 'function') {
      process.stderr.write(`${c.class} is not a class exported by ${c.module}\nzelvane-missing-export ${c.class}\n`);
      process.exit(2);
    }
    pinCase(index);
    const results = await runScenario(Class, c);
    emit(JSON.stringify(marked({ class: c.class, ctor: c.ctor, calls: c.calls, results })) + '\n');
    continue;
  }
  // A function that is the module's default export (`export default function f`,
  // `module.exports = f`) is found there by its name.
  const fn = mod[c.fn] ?? mod.default?.[c.fn] ?? (typeof mod.default === 'function' && mod.default.name === c.fn ? mod.default : undefined);
  if (typeof fn !== 'function') {
    process.stderr.write(`${c.fn} is not a function exported by ${c.module}\nzelvane-missing-export ${c.fn}\n`);
    process.exit(2);
  }
  pinCase(index);
  // Arguments that are all plain JSON scalars decode to themselves, and no call can change them.
  const given = c.args;
  let changeable = false;
  let args = given;
  for (let i = 0; i < given.length; i++) {
    const a = given[i];
    if (a !== null && typeof a === 'object') {
      args = dec(given);
      // Only an object (or a function, which can carry properties) can be changed by the call.
      changeable = args.some((a) => a !== null && (typeof a === 'object' || typeof a === 'function'));
      break;
    }
  }
  const before = changeable ? JSON.stringify(encodeArgs(args)) : undefined;
  const stop = captureStdout(OUTPUT_LIMIT);
  let line;
  try {
    line = { fn: c.fn, args: given, ok: enc(await fn(...args)), post: true };
  } catch (error) {
    line = { fn: c.fn, args: given, ...thrownLine(errorMessage(error), error), post: true };
  }
  const stdout = stop();
  if (stdout === null) {
    guided?.endCase(false);
    markLoud(index);
    continue;
  }
  if (changeable) {
    const after = changedArgs(before, args);
    if (after !== undefined) line.args_after = after;
  }
  if (stdout !== '') line.stdout = stdout;
  emit(JSON.stringify(marked(line)) + '\n');
}
if (marks && ran > 0) {
  if (lazy !== null) lazy.put(`${pending}#${ran - 1}\n`);
  else writeSync(out, `${pending}#${ran - 1}\n`);
}

// A driver started before its inputs are ready reads them from its standard input as they are
// checked (the inputs path "php://stdin"): lines of runs, each a function's name and the argument
// lists of its plain calls, or null and inputs as they are, then the line "end". Nothing of the
// original loads before they are all there. (It is declared down here so that the lines above,
// which an error's stack names, stay where they are.)
function waitedInputs() {
  const inputs = [];
  const block = Buffer.alloc(1 << 20);
  // The bytes of the line read so far.
  let pending = [];
  let pendingLength = 0;
  const take = (line) => {
    const [fn, run] = JSON.parse(line);
    if (fn === null) for (const input of run) inputs.push(input);
    else for (const args of run) inputs.push({ fn, args });
  };
  for (;;) {
    let got;
    try {
      got = readSync(0, block, 0, block.length, null);
    } catch (error) {
      if (error.code === 'EAGAIN') continue;
      throw error;
    }
    if (got === 0) {
      process.stderr.write('the inputs ended before their last line\n');
      process.exit(2);
    }
    let start = 0;
    for (;;) {
      const newline = block.indexOf(10, start);
      if (newline === -1 || newline >= got) break;
      let line;
      if (pendingLength > 0) {
        pending.push(block.subarray(start, newline));
        line = Buffer.concat(pending, pendingLength + newline - start).toString('utf8');
        pending = [];
        pendingLength = 0;
      } else {
        line = block.toString('utf8', start, newline);
      }
      start = newline + 1;
      if (line === 'end') {
        offerLazyMarks(inputs.length);
        return inputs;
      }
      take(line);
    }
    if (start < got) {
      pending.push(Buffer.from(block.subarray(start, got)));
      pendingLength += got - start;
    }
  }
}

// A driver offered lazy marks before its inputs were known takes them only for a batch of at
// least ZELVANE_PROGRESS_LAZY_FROM inputs; the original then sees the variables a driver started
// for its batch would have.
function offerLazyMarks(count) {
  const from = process.env.ZELVANE_PROGRESS_LAZY_FROM;
  if (from === undefined) return;
  if (count < Number(from)) delete process.env.ZELVANE_PROGRESS_LAZY;
  delete process.env.ZELVANE_PROGRESS_LAZY_FROM;
}
