'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const lsp = require('vscode-languageserver-protocol');
const { Editor, workspace } = require('./client');

const text = 'import { a } from "./a"\nimport { b } from "./b"\nval y = f(\n  x + 1)\n';

async function session() {
  const ws = workspace({});
  const ed = new Editor();
  await ed.initialize(ws.dir);
  const uri = ws.uri('main.kiv');
  await ed.open(uri, text);
  await ed.diagnosticsFor(uri, 0);
  return { ed, uri, missing: ws.uri('missing.kiv') };
}

test('folding ranges: import runs and multi-line expressions; null for a document not open', async () => {
  const { ed, uri, missing } = await session();
  const folds = await ed.conn.sendRequest(lsp.FoldingRangeRequest.type, { textDocument: { uri } });
  assert.ok(folds.every((f) => lsp.FoldingRange.is(f)));
  assert.deepEqual(folds, [
    { startLine: 0, endLine: 1, kind: 'imports' },
    { startLine: 2, endLine: 3, kind: 'region' },
  ]);
  assert.equal(await ed.conn.sendRequest(lsp.FoldingRangeRequest.type, { textDocument: { uri: missing } }), null);
  await ed.stop();
});

test('selection ranges: one chain per position, each parent enclosing its child', async () => {
  const { ed, uri, missing } = await session();
  const positions = [{ line: 3, character: 2 }, { line: 0, character: 9 }];
  const chains = await ed.conn.sendRequest(lsp.SelectionRangeRequest.type, { textDocument: { uri }, positions });
  assert.equal(chains.length, 2);
  const ranges = (c) => { const out = []; for (; c; c = c.parent) { assert.ok(lsp.SelectionRange.is(c)); out.push(c.range); } return out; };
  const r = (l1, c1, l2, c2) => ({ start: { line: l1, character: c1 }, end: { line: l2, character: c2 } });
  assert.deepEqual(ranges(chains[0]), [r(3, 2, 3, 3), r(3, 2, 3, 7), r(2, 8, 3, 8), r(2, 0, 3, 8), r(0, 0, 4, 0)]);
  assert.deepEqual(ranges(chains[1])[0], r(0, 9, 0, 10));
  assert.equal(await ed.conn.sendRequest(lsp.SelectionRangeRequest.type,
    { textDocument: { uri: missing }, positions }), null);
  await ed.stop();
});
