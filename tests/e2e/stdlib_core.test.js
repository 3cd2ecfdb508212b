'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { Editor, workspace } = require('./client');

const CORE = ['io', 'json', 'string', 'number', 'array', 'iter', 'object', 'math'];

// Every exported value name of a module, read from the library source the server embeds.
function exportsOf(module) {
  const text = fs.readFileSync(path.join(__dirname, '..', '..', 'kiv-lsp', 'stdlib', 'std', `${module}.kiv`), 'utf8');
  return [...new Set([...text.matchAll(/^export val (\w+)/gm)].map((m) => m[1]))];
}

test('a file importing every export of the core modules publishes no error', async () => {
  const imports = CORE.map((m) =>
    `import { ${exportsOf(m).map((n) => `${n} as ${m}_${n}`).join(', ')} } from "std/${m}"`);
  const uses = [
    'val total: Int32 = [1, 2, 3].iter_reduce(0, (acc, x, _) => acc + x)',
    'val at: Int32 = string_indexOf("a=b", "=")',
    'val sorted: Int32[] = array_sort([3, 1, 2])',
    'val root: Float64 = math_sqrt(2.0)',
    'io_print("${total} ${at} ${sorted} ${root}")',
  ];
  const ws = workspace({ 'main.kiv': [...imports, ...uses].join('\n') + '\n' });
  const ed = new Editor();
  await ed.initialize(ws.dir);
  const uri = ws.uri('main.kiv');
  await ed.open(uri, fs.readFileSync(ws.file('main.kiv'), 'utf8'));
  const published = await ed.diagnosticsFor(uri, 0);
  assert.deepEqual(published.diagnostics.filter((d) => d.severity !== 4).map((d) => d.message), []);
  assert.ok(published.diagnostics.length > 100, 'the unused imports are hinted, so every name was seen');
  await ed.stop();
});

test('a misspelt import from a core module is an error at the import', async () => {
  const ws = workspace({});
  const ed = new Editor();
  await ed.initialize(ws.dir);
  const uri = ws.uri('main.kiv');
  await ed.open(uri, 'import { trimm } from "std/string"\nval s = trimm(" x ")\n');
  const errors = (await ed.diagnosticsFor(uri, 0)).diagnostics.filter((d) => d.severity === 1);
  assert.deepEqual(errors.map((d) => [d.range.start.line, d.message]), [[0, 'module "std/string" has no export `trimm`']]);
  // A module still without its source is not held to an export list.
  await ed.change(uri, 'import { readFile } from "std/fs"\nval f = readFile\n');
  assert.deepEqual((await ed.diagnosticsFor(uri, 1)).diagnostics, []);
  await ed.stop();
});
