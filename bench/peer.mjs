// Times a peer converter installed by bench/run.py, inside one Node.js
// process: every file is read first, then converted in passes; only the
// convert calls are timed.
//   node peer.mjs CACHE_DIR PACKAGE FUNCTION PASSES LIST_FILE
// LIST_FILE names one input per line. Prints JSON: {"bytes": N, "seconds": [one per pass]}.
// The first pass warms up and is not reported.
import { createRequire } from 'node:module';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';

const [cache, pkg, fn, passes, list] = process.argv.slice(2);
const require = createRequire(join(cache, 'package.json'));
const mod = await import(pathToFileURL(require.resolve(pkg)).href);
const convert = mod[fn] ?? mod.default?.[fn];
if (typeof convert !== 'function') throw new Error(`${pkg} has no function ${fn}`);

const files = readFileSync(list, 'utf8').split('\n').filter(Boolean);
const texts = files.map((f) => readFileSync(f, 'utf8'));
const bytes = files.reduce((n, f) => n + readFileSync(f).length, 0);
const seconds = [];
let sink = 0;
for (let pass = 0; pass <= Number(passes); pass++) {
  let spent = 0n;
  for (const html of texts) {
    const start = process.hrtime.bigint();
    const md = convert(html);
    spent += process.hrtime.bigint() - start;
    sink += md.length;
  }
  if (pass > 0) seconds.push(Number(spent) / 1e9);
}
if (sink === 0) throw new Error(`${pkg} produced no output`);
console.log(JSON.stringify({ bytes, seconds }));
