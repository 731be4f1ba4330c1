// The record loop: runs every input of the inputs file on the original and appends one line per
// case to the output file.
import { openSync, readFileSync, writeSync } from 'node:fs';
import { pathToFileURL } from 'node:url';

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
// Both files stay open for the run: each line goes to the kernel with one write, so a case that
// ends the process still leaves every line before it.
const out = openSync(outPath, 'w');
// Where the runner takes marks in the output file, each case's start is marked there, in the one
// write that also carries the line of the case before it; the last line is followed by a mark too.
const marks = process.env.ZELVANE_PROGRESS_MARKS === '1';
const progress =
  !marks && process.env.ZELVANE_PROGRESS ? openSync(process.env.ZELVANE_PROGRESS, 'a') : null;
let pending = '';
function announce(index) {
  if (marks) {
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

for (let index = 0; index < inputs.length; index++) {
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
    line = { fn: c.fn, args: given, error: String(error?.message ?? error), error_type: errorType(error), post: true };
  }
  const stdout = stop();
  if (stdout === null) {
    markLoud(index);
    continue;
  }
  if (changeable) {
    const after = changedArgs(before, args);
    if (after !== undefined) line.args_after = after;
  }
  if (stdout !== '') line.stdout = stdout;
  emit(JSON.stringify(line) + '\n');
}
if (marks && inputs.length > 0) writeSync(out, `${pending}#${inputs.length - 1}\n`);
