import { pathToFileURL } from 'node:url';
const [file, name, kind, arg] = process.argv.slice(1);
const m = await import(pathToFileURL(file).href);
try { const r = m[name](kind === 's' ? arg : Number(arg.replace('inf', 'Infinity'))); process.stdout.write('ok\n' + (Object.is(r, -0) ? '-0' : String(r))); }
catch (e) { process.stdout.write('err\n' + e.name + ': ' + e.message); }
