// A guided run (ZELVANE_UNREACHED names the lines no recorded case reached, a JSON object of
// files to line numbers): the inspector measures each case's block coverage on its own, since a
// take returns the counts since the one before. A case that reached one of those lines is marked
// so, and its coverage goes to the folder ZELVANE_GUIDED_COVERAGE names: "guided-<pid>.json", in
// the form of Node's own coverage documents, and "ts-reached-<pid>.json", the lines it reached of
// each file that had unreached ones. The coverage of a case that reached nothing new is dropped.
// With ZELVANE_GUIDED_PATIENCE set to N, the run is done (`done`) once N cases in a row reached
// nothing new, or every line was reached. None when the variable is unset or its file does not
// read.
async function startGuided() {
  const listedPath = process.env.ZELVANE_UNREACHED;
  if (!listedPath) return null;
  let listed;
  try {
    listed = JSON.parse(readFileSync(listedPath, 'utf8'));
  } catch {
    return null;
  }
  if (listed === null || typeof listed !== 'object' || Array.isArray(listed)) return null;
  const { realpathSync, renameSync, writeFileSync, mkdirSync } = await import('node:fs');
  const { fileURLToPath } = await import('node:url');
  const { Session } = await import('node:inspector');
  const real = (path) => {
    try {
      return realpathSync(path);
    } catch {
      return path;
    }
  };
  // Per unreached file: its text's line starts (UTF-16 units), the unreached lines left, and
  // the lines kept cases reached.
  const files = new Map();
  for (const [name, lines] of Object.entries(listed)) {
    if (!Array.isArray(lines)) continue;
    let text;
    try {
      text = readFileSync(name, 'utf8');
    } catch {
      continue;
    }
    const starts = [0];
    for (let i = 0; i < text.length; i++) if (text.charCodeAt(i) === 10) starts.push(i + 1);
    starts.push(text.length + 1);
    const left = new Set(lines.filter((n) => Number.isInteger(n) && n >= 1 && n < starts.length));
    files.set(real(name), { text, starts, left, reached: new Set() });
  }
  if (files.size === 0) return null;
  const session = new Session();
  session.connect();
  const post = (method, params) => {
    let answer;
    let failure;
    session.post(method, params, (error, result) => {
      failure = error;
      answer = result;
    });
    if (failure) throw failure;
    return answer;
  };
  post('Profiler.enable');
  post('Profiler.startPreciseCoverage', { callCount: true, detailed: true });
  const fileOf = new Map();
  const scriptFile = (url) => {
    let file = fileOf.get(url);
    if (file === undefined) {
      let path = null;
      if (url.startsWith('file:')) {
        try {
          path = fileURLToPath(url);
        } catch {}
      } else if (url.startsWith('/')) {
        path = url;
      }
      file = path === null ? null : (files.get(real(path)) ?? null);
      fileOf.set(url, file);
    }
    return file;
  };
  // The lines of `file` among `wanted` that `script`'s ranges ran: a unit counts as the last
  // range holding it says, and a line ran when one of its characters other than white space did.
  const ranLines = (file, script, wanted) => {
    const out = [];
    for (const line of wanted) {
      const from = file.starts[line - 1];
      const to = file.starts[line] - 1;
      const counts = new Float64Array(to - from);
      for (const fn of script.functions) {
        for (const range of fn.ranges) {
          const a = Math.max(range.startOffset, from);
          const b = Math.min(range.endOffset, to);
          if (a < b) counts.fill(range.count, a - from, b - from);
        }
      }
      for (let unit = from; unit < to; unit++) {
        if (counts[unit - from] !== 0 && !/\s/.test(file.text[unit])) {
          out.push(line);
          break;
        }
      }
    }
    return out;
  };
  const folder = process.env.ZELVANE_GUIDED_COVERAGE;
  const kept = [];
  const writeJson = (name, value) => {
    if (!folder) return;
    try {
      mkdirSync(folder, { recursive: true });
      const final = `${folder}/${name}-${process.pid}.json`;
      writeFileSync(`${final}.tmp`, JSON.stringify(value));
      renameSync(`${final}.tmp`, final);
    } catch {}
  };
  // What ran before the first case is the driver's own.
  post('Profiler.takePreciseCoverage');
  const patience = Number(process.env.ZELVANE_GUIDED_PATIENCE ?? 0);
  let misses = 0;
  return {
    done() {
      return patience > 0 && (misses >= patience || [...files.values()].every((file) => file.left.size === 0));
    },
    // Whether the case just run reached a line no case had reached; its coverage is kept if so.
    // A case that is not recorded (`recorded` false) keeps nothing.
    endCase(recorded = true) {
      const { result } = post('Profiler.takePreciseCoverage');
      misses++;
      if (!recorded) return false;
      const reached = [];
      for (const script of result) {
        const file = scriptFile(script.url);
        if (file === null || file.left.size === 0) continue;
        const hit = ranLines(file, script, file.left);
        if (hit.length > 0) reached.push([file, script]);
      }
      if (reached.length === 0) return false;
      misses = 0;
      for (const [file, script] of reached) {
        for (const line of ranLines(file, script, file.left)) file.left.delete(line);
      }
      // Every source file the case ran goes into the document, as into Node's own.
      for (const script of result) {
        if (!script.url.startsWith('file:') && !script.url.startsWith('/')) continue;
        if (!script.functions.some((fn) => fn.ranges.some((range) => range.count !== 0))) continue;
        kept.push(script);
        const file = scriptFile(script.url);
        if (file === null) continue;
        const all = [];
        for (let line = 1; line < file.starts.length; line++) all.push(line);
        for (const line of ranLines(file, script, all)) file.reached.add(line);
      }
      const report = {};
      for (const [name, file] of files) {
        if (file.reached.size > 0) report[name] = { reached: [...file.reached].sort((a, b) => a - b) };
      }
      writeJson('guided', { result: kept });
      writeJson('ts-reached', report);
      return true;
    },
  };
}
