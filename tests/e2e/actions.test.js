'use strict';
// Code actions and code lenses through a real LSP client: reply shapes checked by
// the protocol's own type guards, and every edit applied to the text it was made for.
const test = require('node:test');
const assert = require('node:assert/strict');
const lsp = require('vscode-languageserver-protocol');
const types = require('vscode-languageserver-types');
const { Editor, workspace } = require('./client');

// The editor's side of an edit: positions are lines and UTF-16 columns, as JS strings count.
function applyEdits(text, edits) {
  const offset = ({ line, character }) => {
    let at = 0;
    for (let l = 0; l < line; l++) {
      const eol = text.indexOf('\n', at);
      if (eol < 0) return text.length;
      at = eol + 1;
    }
    return at + character;
  };
  const sorted = [...edits].sort((a, b) => offset(b.range.start) - offset(a.range.start));
  for (const e of sorted) text = text.slice(0, offset(e.range.start)) + e.newText + text.slice(offset(e.range.end));
  return text;
}

const MAIN = [
  'import { print, readLine } from "std/io"',
  '',
  'import { spare } from "./lib"',
  'print(chunk(2))',
  '',
].join('\n');

async function session() {
  const ws = workspace({ 'lib.kiv': 'export val chunk = (n: Int32) => n\nexport val spare = 1\n', 'main.kiv': MAIN });
  const ed = new Editor();
  await ed.initialize(ws.dir);
  const uri = ws.uri('main.kiv');
  await ed.open(uri, MAIN);
  const { diagnostics } = await ed.diagnosticsFor(uri, 0);
  return { ws, ed, uri, diagnostics };
}

test('code actions: import fixes, removal of unused imports and organising, each edit applied', async (t) => {
  const { ws, ed, uri, diagnostics } = await session();
  t.after(() => ed.stop());
  const whole = { start: { line: 0, character: 0 }, end: { line: 5, character: 0 } };
  const actions = await ed.conn.sendRequest(lsp.CodeActionRequest.type,
    { textDocument: { uri }, range: whole, context: { diagnostics } });
  assert.ok(actions.every((a) => types.CodeAction.is(a) && types.WorkspaceEdit.is(a.edit)));
  const applied = actions.map((a) => {
    assert.deepEqual(Object.keys(a.edit.changes), [uri]);
    return [a.title, applyEdits(MAIN, a.edit.changes[uri])];
  });
  const without = (line) => MAIN.split('\n').filter((_, i) => i !== line).join('\n');
  assert.deepEqual(applied, [
    ['Import `chunk` from "std/array"',
      MAIN.replace('import { spare } from "./lib"\n', 'import { spare } from "./lib"\nimport { chunk } from "std/array"\n')],
    ['Import `chunk` from "lib"',
      MAIN.replace('import { spare } from "./lib"\n', 'import { spare } from "./lib"\nimport { chunk } from "lib"\n')],
    ['Remove unused import', MAIN.replace('print, readLine', 'print')],  // readLine alone: print is used
    ['Remove unused import', without(2)],
    ['Organise imports', 'import { print } from "std/io"\nprint(chunk(2))\n'],
  ]);
  const fix = actions.find((a) => a.kind === 'quickfix');
  assert.equal(fix.isPreferred, true);
  assert.equal(fix.diagnostics.length, 1);
  assert.ok(types.Diagnostic.is(fix.diagnostics[0]));

  // Organising the organised text offers nothing more.
  const organised = applied[4][1];
  await ed.change(uri, organised);
  await ed.diagnosticsFor(uri, 1);
  const again = await ed.conn.sendRequest(lsp.CodeActionRequest.type,
    { textDocument: { uri }, range: whole, context: { diagnostics: [], only: ['source.organizeImports'] } });
  assert.equal(again, null);
  assert.equal(await ed.conn.sendRequest(lsp.CodeActionRequest.type,
    { textDocument: { uri: ws.uri('missing.kiv') }, range: whole, context: { diagnostics: [] } }), null);
});

test('code lenses: the file, each suite and each test, with their commands', async (t) => {
  const ws = workspace({});
  const ed = new Editor();
  t.after(() => ed.stop());
  await ed.initialize(ws.dir);
  const uri = ws.uri('t.kiv');
  const text = 'import { suite, test } from "std/test"\n\nsuite("math", [\n  test("adds", () => [])\n])\n';
  await ed.open(uri, text);
  await ed.diagnosticsFor(uri, 0);
  const lenses = await ed.conn.sendRequest(lsp.CodeLensRequest.type, { textDocument: { uri } });
  assert.ok(lenses.every((l) => types.CodeLens.is(l) && types.Command.is(l.command)));
  const r = (l1, c1, l2, c2) => ({ start: { line: l1, character: c1 }, end: { line: l2, character: c2 } });
  assert.deepEqual(lenses, [
    { range: r(0, 0, 0, 0), command: { title: '▶ Run File Tests', command: 'kiv.testFile', arguments: [uri] } },
    { range: r(2, 0, 2, 5), command: { title: '▶ Run Suite', command: 'kiv.runSuite', arguments: [uri, 'math', ['adds']] } },
    { range: r(3, 2, 3, 6), command: { title: '▶ Run Test', command: 'kiv.runTest', arguments: [uri, 'adds'] } },
  ]);
  await ed.change(uri, 'val x = 1\n');
  await ed.diagnosticsFor(uri, 1);
  assert.deepEqual(await ed.conn.sendRequest(lsp.CodeLensRequest.type, { textDocument: { uri } }), []);
  assert.equal(await ed.conn.sendRequest(lsp.CodeLensRequest.type, { textDocument: { uri: ws.uri('no.kiv') } }), null);
});
