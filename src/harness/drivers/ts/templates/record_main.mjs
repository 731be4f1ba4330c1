// The record loop: runs every input of the inputs file on the original and appends one line per
// case to the output file.
import { openSync, readFileSync, writeSync } from 'node:fs';
import { pathToFileURL } from 'node:url';
import { Worker } from 'node:worker_threads';

async function runScenario(Class, c) {
  const results = [];
  let instance;
  try {
    instance = new Class(...dec(c.ctor));
    results.push({ ok: true });
  } catch (error) {
    results.push({ error: String(error?.message ?? error), error_type: errorType(error) });
    return results;
  }
  for (const call of c.calls) {
    try {
      const result = await instance[call.method](...dec(call.args));
      results.push({ ok: enc(result) });
    } catch (error) {
      results.push({ error: String(error?.message ?? error), error_type: errorType(error) });
    }
  }
  return results;
}

const [inputsPath, outPath] = process.argv.slice(2);
const inputs = JSON.parse(readFileSync(inputsPath, 'utf8'));
// Both files stay open for the run: each line goes to the kernel with one write (or, in a long
// run, through the writer thread below), so a case that ends the process still leaves every line
// before it.
const out = openSync(outPath, 'w');
// Where the runner takes marks in the output file, each case's start is marked there, in the one
// write that also carries the line of the case before it; the last line is followed by a mark too.
const marks = process.env.ZELVANE_PROGRESS_MARKS === '1';
const progress =
  !marks && process.env.ZELVANE_PROGRESS ? openSync(process.env.ZELVANE_PROGRESS, 'a') : null;
let pending = '';
// A long run hands its lines and starts to a writer thread once that is up, through memory the
// two share: a case then costs no system call. The writer puts them out every few milliseconds,
// lines first, then the count of started cases into the runner's slot; a way out of the process
// that runs JavaScript (an exit, a throw nothing caught) puts out the rest itself.
const SHARED_FROM = 1000;
const WRITER = `
const { workerData } = require('node:worker_threads');
const { writeSync } = require('node:fs');
const { memory, out, slot } = workerData;
const state = new Int32Array(memory, 0, 4);
const bytes = new Uint8Array(memory, 16);
const count = Buffer.alloc(8);
let told = 0;
Atomics.store(state, 3, 1);
for (;;) {
  Atomics.wait(state, 3, 1, 2);
  while (Atomics.compareExchange(state, 0, 0, 1) !== 0);
  const held = state[2];
  for (let at = 0; at < held; ) at += writeSync(out, bytes, at, held - at);
  state[2] = 0;
  const started = state[1];
  Atomics.store(state, 0, 0);
  if (started !== told) {
    count.writeUInt32LE(started, 0);
    writeSync(slot, count, 0, 8, 0);
    told = started;
  }
}
`;
const shared = marks && inputs.length >= SHARED_FROM ? startWriter() : null;
let sharing = false;
function startWriter() {
  const slotPath = process.env.ZELVANE_PROGRESS_SLOT;
  if (slotPath === undefined) return null;
  try {
    // The lock, the count of started cases, the bytes held, and the writer's sign that it is up.
    const memory = new SharedArrayBuffer(16 + (1 << 20));
    const state = new Int32Array(memory, 0, 4);
    const bytes = new Uint8Array(memory, 16);
    const slot = openSync(slotPath, 'r+');
    const writer = new Worker(WRITER, { eval: true, execArgv: [], workerData: { memory, out, slot } });
    writer.unref();
    writer.on('error', () => {});
    return { state, bytes, slot, encoder: new TextEncoder() };
  } catch {
    return null;
  }
}
function lock() {
  while (Atomics.compareExchange(shared.state, 0, 0, 1) !== 0);
}
function unlock() {
  Atomics.store(shared.state, 0, 0);
}
// Writes what the shared memory holds out; the caller holds the lock.
function writeHeld() {
  const held = shared.state[2];
  for (let at = 0; at < held; ) at += writeSync(out, shared.bytes, at, held - at);
  shared.state[2] = 0;
}
function share(text) {
  lock();
  let { read, written } = shared.encoder.encodeInto(text, shared.bytes.subarray(shared.state[2]));
  if (read < text.length) {
    writeHeld();
    ({ read, written } = shared.encoder.encodeInto(text, shared.bytes));
    if (read < text.length) {
      writeSync(out, text);
      written = 0;
    }
  }
  shared.state[2] += written;
  unlock();
}
// The rest, and the count of started cases, as the run ends however it ends.
function finishSharing() {
  if (!sharing) return;
  lock();
  writeHeld();
  const count = Buffer.alloc(8);
  count.writeUInt32LE(shared.state[1], 0);
  writeSync(shared.slot, count, 0, 8, 0);
  unlock();
  sharing = false;
}
function announce(index) {
  if (shared !== null && !sharing && Atomics.load(shared.state, 3) === 1) {
    sharing = true;
    process.on('exit', finishSharing);
    if (pending !== '') share(pending);
    pending = '';
  }
  if (sharing) {
    Atomics.store(shared.state, 1, index + 1);
  } else if (marks) {
    writeSync(out, `${pending}#${index}\n`);
    pending = '';
  } else if (progress !== null) {
    writeSync(progress, `${index}\n`);
  }
}
// A case that printed past the output limit has no line: its start is marked with "output".
function markLoud(index) {
  if (sharing) share(`#${index} output\n`);
  else if (marks) pending = `#${index} output\n`;
  else if (progress !== null) writeSync(progress, `${index} output\n`);
}
// The most a case's printed output may take, in UTF-8 bytes (the harness's limit).
const OUTPUT_LIMIT = 8 * 1024 * 1024;
function emit(text) {
  if (sharing) share(text);
  else if (marks) pending = text;
  else writeSync(out, text);
}
const modules = new Map();

for (const [index, c] of inputs.entries()) {
  announce(index);
  if (!modules.has(c.module)) modules.set(c.module, await import(pathToFileURL(c.module).href));
  const mod = modules.get(c.module);
  if (c.class !== undefined) {
    const Class = mod[c.class] ?? mod.default?.[c.class];
    if (typeof Class !== 'function') {
      process.stderr.write(`${c.class} is not a class exported by ${c.module}\nzelvane-missing-export ${c.class}\n`);
      process.exit(2);
    }
    pinCase(index);
    const results = await runScenario(Class, c);
    emit(JSON.stringify({ class: c.class, ctor: c.ctor, calls: c.calls, results }) + '\n');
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
  const args = dec(c.args);
  // Only an object (or a function, which can carry properties) can be changed by the call.
  const changeable = args.some((a) => a !== null && (typeof a === 'object' || typeof a === 'function'));
  const before = changeable ? JSON.stringify(encodeArgs(args)) : undefined;
  const stop = captureStdout(OUTPUT_LIMIT);
  let outcome;
  try {
    outcome = { ok: enc(await fn(...args)) };
  } catch (error) {
    outcome = { error: String(error?.message ?? error), error_type: errorType(error) };
  }
  const stdout = stop();
  if (stdout === null) {
    markLoud(index);
    continue;
  }
  const line = { fn: c.fn, args: c.args, ...outcome, post: true };
  const after = changeable ? changedArgs(before, args) : undefined;
  if (after !== undefined) line.args_after = after;
  if (stdout !== '') line.stdout = stdout;
  emit(JSON.stringify(line) + '\n');
}
if (sharing) finishSharing();
else if (marks && inputs.length > 0) writeSync(out, `${pending}#${inputs.length - 1}\n`);
