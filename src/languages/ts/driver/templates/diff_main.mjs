// The diff loop: replays every recorded case of the cases file against the port module and
// writes a summary of the cases that agree and of those that do not.
import { closeSync, openSync, readSync, writeFileSync, writeSync } from 'node:fs';
import { fileURLToPath, pathToFileURL } from 'node:url';

const [modulePath, casesPath, outPath, keyOrder, errorText, ...errorModules] = process.argv.slice(2);
const sort = keyOrder === 'sort';
const messages = errorText === 'messages';

// The callable namespace: the default export when it is an object, overlaid with the named
// exports.
const loaded = await import(pathToFileURL(modulePath).href);
const port = {};
if (loaded.default !== null && typeof loaded.default === 'object') {
  for (const key of Object.keys(loaded.default)) port[key] = loaded.default[key];
}
for (const key of Object.keys(loaded)) {
  if (key !== 'default') port[key] = loaded[key];
}
// The unit's own error classes, which the crate's loader makes of the port's errors.
const ownErrorNames = Array.isArray(loaded.default?.[Symbol.for('zelvane.errorNames')])
  ? loaded.default[Symbol.for('zelvane.errorNames')]
  : [];
// The classes themselves, from the original modules that export them, as the switched-on block
// hands them over: the port's errors are then made by their constructors, with the fields the
// app reads. A module that cannot be loaded leaves its classes to the loader's stand-ins.
const handOver = loaded.default?.[Symbol.for('zelvane.errorClasses')];
if (typeof handOver === 'function') {
  for (const errorModule of errorModules) {
    let namespace;
    try {
      namespace = await import(pathToFileURL(errorModule).href);
    } catch {
      continue;
    }
    const found = {};
    for (const holder of [namespace, namespace.default]) {
      if (holder === null || (typeof holder !== 'object' && typeof holder !== 'function')) continue;
      for (const name of ownErrorNames) {
        let value;
        try {
          value = holder[name];
        } catch {
          continue;
        }
        if (typeof value === 'function' && value.prototype instanceof Error && found[name] === undefined) found[name] = () => value;
      }
    }
    handOver(found);
  }
}

const summary = {
  total: 0,
  passed: 0,
  failed: 0,
  missing: [],
  mismatches: [],
  untyped_errors: 0,
  legacy_cases: 0,
};

function noteMissing(name) {
  if (!summary.missing.includes(name)) summary.missing.push(name);
}

function errorsAgree(recorded, port) {
  if (recorded.error_type === undefined) summary.untyped_errors++;
  if (String(port.error).startsWith('Rust panic:')) return false;
  if (!errorTypeOk(recorded.error_type, port.error_type, ownErrorNames)) return false;
  // The fields the original's constructor set are what the app reads besides the message.
  if (recorded.error_fields !== undefined && !same(recorded.error_fields, port.error_fields ?? {}, sort)) return false;
  return (!messages && !refusedByBinding.has(port)) || recorded.error === port.error;
}

function outcomesAgree(recorded, port) {
  if ('error' in recorded && 'error' in port) return errorsAgree(recorded, port);
  if ('ok' in recorded && 'ok' in port && !('error' in recorded) && !('error' in port)) {
    return same(recorded.ok, port.ok, sort);
  }
  return false;
}

async function playScenario(Class, c) {
  const steps = [];
  let instance;
  try {
    instance = new Class(...dec(c.ctor ?? []));
    steps.push({ ok: true });
  } catch (error) {
    steps.push(portThrown(error));
    return steps;
  }
  for (const call of c.calls ?? []) {
    try {
      steps.push({ ok: enc(await instance[call.method](...dec(call.args ?? []))) });
    } catch (error) {
      steps.push(portThrown(error));
    }
  }
  return steps;
}

// The most a case's printed output may take, in UTF-8 bytes (the harness's limit); a case whose
// port prints more fails.
const OUTPUT_LIMIT = 8 * 1024 * 1024;
const LOUD_ERROR = "printed more than 8 MiB, the most a case's captured output may take";

function fail(mismatch) {
  summary.failed++;
  if (mismatch !== undefined) summary.mismatches.push(mismatch);
}

// The harness runs the cases from ZELVANE_DIFF_FROM up to ZELVANE_DIFF_TO and is told of each
// case before it starts, so that a case that hangs or ends the process can be named and the run
// started again after it. Without marks, each start is a line written to the progress file, kept
// open for the run, before the case starts.
const first = Number(process.env.ZELVANE_DIFF_FROM ?? 0);
const end = process.env.ZELVANE_DIFF_TO === undefined ? Infinity : Number(process.env.ZELVANE_DIFF_TO);
const progress =
  process.env.ZELVANE_PROGRESS === undefined || process.env.ZELVANE_PROGRESS_MARKS === '1'
    ? null
    : openSync(process.env.ZELVANE_PROGRESS, 'a');

// Each finished case's share of the summary goes to ZELVANE_DIFF_RESULTS as it ends, so that the
// cases before one that ends the process need not run again. Where the harness takes marks there,
// each case's start is announced in its shared slot and each line copied into its shared buffer,
// both mapped, or where they do not map, each start is marked in the results file (the file kept
// open) in the one write that also carries the line of the case before it. Otherwise each line is
// a write of its own, and each start a line of the progress file.
const results = process.env.ZELVANE_DIFF_RESULTS === undefined ? null : openSync(process.env.ZELVANE_DIFF_RESULTS, 'a');
const marks = results !== null && process.env.ZELVANE_PROGRESS_MARKS === '1';
const shared = marks ? SharedResults.open(results) : null;
let pending = '';

// The summary line of the case at `position`: what the summary gained since the counts before it
// (`passed`, `failed`, `untyped`, `legacy`: the counts; `missing`, `mismatches`: the lengths of
// the lists). Most cases add no name and no mismatch, and their line is put together from its
// counts, the counts of 0 and the empty lists left out (the harness takes them as 0 and empty).
function caseResultLine(position, passed, failed, missing, mismatches, untyped, legacy) {
  const newPassed = summary.passed - passed;
  const newFailed = summary.failed - failed;
  const newUntyped = summary.untyped_errors - untyped;
  const newLegacy = summary.legacy_cases - legacy;
  if (summary.missing.length === missing && summary.mismatches.length === mismatches) {
    let line = `{"position":${position},"total":1,"passed":${newPassed},"failed":${newFailed}`;
    if (newUntyped !== 0) line += `,"untyped_errors":${newUntyped}`;
    if (newLegacy !== 0) line += `,"legacy_cases":${newLegacy}`;
    return `${line}}`;
  }
  return JSON.stringify({
    position,
    total: 1,
    passed: newPassed,
    failed: newFailed,
    missing: summary.missing.slice(missing),
    mismatches: summary.mismatches.slice(mismatches),
    untyped_errors: newUntyped,
    legacy_cases: newLegacy,
  });
}

// Replays one scenario of a class into the summary.
async function replayScenario(c) {
  const Class = port[c.class];
  if (typeof Class !== 'function') {
    noteMissing(c.class);
    fail();
    return;
  }
  const steps = await playScenario(Class, c);
  const recorded = Array.isArray(c.results) ? c.results : [];
  const agree =
    recorded.length === steps.length && recorded.every((r, i) => outcomesAgree(r, steps[i]));
  if (agree) summary.passed++;
  else fail({ fn: c.class, args: [c.ctor, c.calls], expected: c.results, actual: steps });
}

// What a call of a recorded function needs before it runs: the function and its decoded
// arguments, with their encoding before the call when the call can change them; undefined when
// the port has no such function.
function prepareCall(c) {
  if (c.post !== true) summary.legacy_cases++;
  const fn = port[c.fn];
  if (typeof fn !== 'function') {
    noteMissing(c.fn);
    return undefined;
  }
  // A list of arguments that are all plain JSON scalars decodes to itself, and no call can change
  // them.
  const given = c.args ?? [];
  let scalars = Array.isArray(given);
  for (let i = 0; scalars && i < given.length; i++) {
    const a = given[i];
    if (a !== null && typeof a === 'object') scalars = false;
  }
  let args = given;
  let changeable = false;
  if (!scalars) {
    args = dec(given);
    // Only an object (or a function, which can carry properties) can be changed by the call.
    changeable = args.some((a) => a !== null && (typeof a === 'object' || typeof a === 'function'));
  }
  const before = changeable ? JSON.stringify(encodeArgs(args)) : undefined;
  return { fn, args, changeable, before, actual: undefined, printed: '' };
}

// Compares what the call gave (`call` undefined for a missing function) with the recorded case.
function judgeCall(c, call) {
  const post = c.post === true;
  let actual;
  let loud = false;
  if (call === undefined) {
    actual = { missing: true };
  } else {
    actual = call.actual;
    if (post && call.printed === null) {
      loud = true;
      actual = { error: LOUD_ERROR };
    } else if (post) {
      const after = call.changeable ? changedArgs(call.before, call.args) : undefined;
      if (after !== undefined || c.args_after !== undefined) actual.args_after = after ?? encodeArgs(call.args);
      if (call.printed !== '' || c.stdout !== undefined) actual.stdout = call.printed;
    }
  }

  const expected = 'error' in c ? { error: c.error } : { ok: c.ok };
  if ('error' in c && c.error_type !== undefined) expected.error_type = c.error_type;
  if ('error' in c && c.error_fields !== undefined) expected.error_fields = c.error_fields;
  if (post) {
    if (c.args_after !== undefined) expected.args_after = c.args_after;
    if (c.stdout !== undefined) expected.stdout = c.stdout;
  }
  if (loud) {
    fail({ fn: c.fn, args: c.args, expected, actual });
    return;
  }
  const effectsAgree =
    !post ||
    actual.missing === true ||
    (same(expected.args_after ?? null, actual.args_after ?? null, sort) &&
      (expected.stdout ?? '') === (actual.stdout ?? ''));
  if (effectsAgree && outcomesAgree(expected, actual)) summary.passed++;
  else fail({ fn: c.fn, args: c.args, expected, actual });
}

// The recorded cases at their positions among the non-blank lines, from `first` up to `end`.
let position = -1;
for (const line of fileLines(casesPath)) {
  if (line.trim() === '') continue;
  position++;
  if (position >= end) break;
  if (position < first) continue;
  const c = JSON.parse(line);
  if (shared !== null) shared.start(position);
  else if (marks) writeSync(results, `${pending}#${position}\n`);
  else if (progress !== null) writeSync(progress, `${position}\n`);
  pinCase(position);
  const passed = summary.passed;
  const failed = summary.failed;
  const missing = summary.missing.length;
  const mismatches = summary.mismatches.length;
  const untyped = summary.untyped_errors;
  const legacy = summary.legacy_cases;
  summary.total++;
  if (c.class !== undefined) {
    await replayScenario(c);
  } else {
    // The call is awaited here, its one wait in the case, as the recording awaited it.
    const call = prepareCall(c);
    if (call !== undefined) {
      const stop = captureStdout(OUTPUT_LIMIT);
      try {
        call.actual = { ok: enc(await call.fn(...call.args)) };
      } catch (error) {
        call.actual = portThrown(error);
      }
      call.printed = stop();
    }
    judgeCall(c, call);
  }
  if (results !== null) {
    const text = `${caseResultLine(position, passed, failed, missing, mismatches, untyped, legacy)}\n`;
    if (shared !== null) shared.write(text);
    else if (marks) pending = text;
    else writeSync(results, text);
  }
}
if (pending !== '') writeSync(results, pending);

writeFileSync(outPath, JSON.stringify(summary, null, 2));
