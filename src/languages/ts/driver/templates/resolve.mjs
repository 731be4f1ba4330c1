// Module resolution for a unit's sources: the tsconfig path aliases and workspace packages of
// the repository, TypeScript files imported under their ".js" names, and packages from a folder
// outside the repository; and the module type a TypeScript file's own syntax implies.
import { readFileSync, statSync } from 'node:fs';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { resolve as resolvePath } from 'node:path';

function parseEnv(name, empty) {
  const text = process.env[name];
  return text === undefined || text === '' ? empty : JSON.parse(text);
}

function aliasPriority(pattern) {
  const star = pattern.indexOf('*');
  return star < 0 ? Infinity : star;
}

const aliases = parseEnv('ZELVANE_PATHS', [])
  .map((entry, order) => ({ entry, order }))
  .sort((a, b) => {
    const pa = aliasPriority(a.entry[0]);
    const pb = aliasPriority(b.entry[0]);
    if (pa === pb) return a.order - b.order;
    return pa > pb ? -1 : 1;
  })
  .map(({ entry }) => entry);

const workspace = parseEnv('ZELVANE_WORKSPACE', {});

const suffixes = ['.ts', '.tsx', '.mts', '.js', '.mjs', '/index.ts', '/index.mts', '/index.js'];

function aliasTargets(specifier) {
  for (const [pattern, targets] of aliases) {
    const star = pattern.indexOf('*');
    if (star < 0) {
      if (pattern === specifier) return targets;
      continue;
    }
    const prefix = pattern.slice(0, star);
    const suffix = pattern.slice(star + 1);
    if (specifier.length >= prefix.length + suffix.length && specifier.startsWith(prefix) && specifier.endsWith(suffix)) {
      const middle = specifier.slice(prefix.length, specifier.length - suffix.length);
      return targets.map((t) => t.replace('*', () => middle));
    }
  }
  return [];
}

function workspaceTargets(specifier) {
  for (const [name, src] of Object.entries(workspace)) {
    if (specifier === name) return [`${src}/index`];
    if (specifier.startsWith(name + '/')) {
      const rest = specifier.slice(name.length + 1);
      return [`${src}/${rest}`, `${src}/${rest}/index`];
    }
  }
  return [];
}

function sourceCandidates(path) {
  for (const [js, ts] of [['.mjs', '.mts'], ['.cjs', '.cts'], ['.jsx', '.tsx']]) {
    if (path.endsWith(js)) return [path, path.slice(0, -js.length) + ts];
  }
  const stem = path.endsWith('.js') ? path.slice(0, -3) : path;
  return [stem, ...suffixes.map((s) => stem + s)];
}

function isFile(path) {
  try {
    return statSync(path).isFile();
  } catch {
    return false;
  }
}

function firstFile(targets) {
  for (const target of targets) {
    for (const candidate of sourceCandidates(target)) {
      if (isFile(candidate)) return candidate;
    }
  }
  return undefined;
}

export async function resolve(specifier, context, next) {
  const found = firstFile([...aliasTargets(specifier), ...workspaceTargets(specifier)]);
  if (found !== undefined) return next(pathToFileURL(found).href, context);
  try {
    return await next(specifier, context);
  } catch (error) {
    const missing = error?.code === 'ERR_MODULE_NOT_FOUND' || error?.code === 'ERR_UNSUPPORTED_DIR_IMPORT';
    if (!missing || !context.parentURL) throw error;
    if (specifier.startsWith('.') || specifier.startsWith('/')) {
      let base;
      try {
        base = fileURLToPath(new URL(specifier, context.parentURL));
      } catch {
        throw error;
      }
      const file = firstFile([base]);
      if (file !== undefined) return next(pathToFileURL(file).href, context);
      throw error;
    }
    const from = process.env.ZELVANE_RESOLVE_FROM;
    if (from) return next(specifier, { ...context, parentURL: pathToFileURL(resolvePath(from) + '/').href });
    throw error;
  }
}

// A top-level import or export statement: the file is an ES module whatever its package says.
const moduleSyntax = /^[ \t]*(import[ \t]*[\w{*'"]|export[ \t{*])/m;

// Node strips a `.ts` file's types in the module type of its package, CommonJS when the package
// names none; where Node does not detect the syntax of such a file itself, a file written with
// import and export statements is loaded as the ES module it is, as the project's own tooling
// does.
export async function load(url, context, next) {
  const loaded = await next(url, context);
  if (loaded.format !== 'commonjs-typescript' || !url.startsWith('file:')) return loaded;
  const source = loaded.source ?? readFileSync(fileURLToPath(url));
  if (!moduleSyntax.test(String(source))) return loaded;
  return { format: 'module-typescript', source, shortCircuit: true };
}
