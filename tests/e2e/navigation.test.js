'use strict';
// Hover, definitions, references, highlights, symbols and rename through a real
// LSP client, with the reply shapes checked by the protocol's own type guards.
const test = require('node:test');
const assert = require('node:assert/strict');
const lsp = require('vscode-languageserver-protocol');
const types = require('vscode-languageserver-types');
const { Editor, workspace } = require('./client');

const A = [
  '// Adds two numbers.',
  '// @param a the first',
  'export val add = (a: Int32, b: Int32) => a + b',
  'export type Point = { "x": Int32 }',
  'val origin: Point = { "x": add(1, 2) }',
  '',
].join('\n');
const B = [
  'import { add } from "./a"',
  'val three = add(1, 2)',
  'val six = add(three, three)',
  '',
].join('\n');

const pos = (line, character) => ({ line, character });
const at = (uri, line, character) => ({ textDocument: { uri }, position: pos(line, character) });

async function session() {
  const ws = workspace({ 'a.kiv': A, 'b.kiv': B });
  const ed = new Editor();
  await ed.initialize(ws.dir);
  for (const name of ['a.kiv', 'b.kiv']) {
    await ed.open(ws.uri(name), name === 'a.kiv' ? A : B);
    await ed.diagnosticsFor(ws.uri(name), 0);
  }
  return { ws, ed, req: (type, params) => ed.conn.sendRequest(type, params) };
}

test('hover shows the type and the documentation found through the index', async () => {
  const { ws, ed, req } = await session();
  const h = await req(lsp.HoverRequest.type, at(ws.uri('b.kiv'), 1, 13));
  assert.ok(types.Hover.is(h));
  assert.equal(h.contents.kind, 'markdown');
  assert.equal(h.range, undefined);
  assert.match(h.contents.value, /^```kiv\n\(Int32, Int32\) => Int32\n```\n\n---\n\nAdds two numbers\.\n\n\*\*Parameters\*\*\n- `a` — the first$/);
  assert.equal(await req(lsp.HoverRequest.type, at(ws.uri('b.kiv'), 3, 0)), null);
  await ed.stop();
});

test('definition and type definition', async () => {
  const { ws, ed, req } = await session();
  const d = await req(lsp.DefinitionRequest.type, at(ws.uri('b.kiv'), 2, 11));
  assert.ok(types.Location.is(d));
  assert.deepEqual(d, { uri: ws.uri('a.kiv'), range: { start: pos(2, 11), end: pos(2, 14) } });
  const local = await req(lsp.DefinitionRequest.type, at(ws.uri('b.kiv'), 2, 15));
  assert.deepEqual(local, { uri: ws.uri('b.kiv'), range: { start: pos(1, 4), end: pos(1, 9) } });
  const t = await req(lsp.TypeDefinitionRequest.type, at(ws.uri('a.kiv'), 4, 5));
  assert.ok(types.Location.is(t));
  assert.deepEqual(t, { uri: ws.uri('a.kiv'), range: { start: pos(3, 7), end: pos(3, 11) } });
  await ed.stop();
});

test('references across modules and highlights in one document', async () => {
  const { ws, ed, req } = await session();
  const refs = await req(lsp.ReferencesRequest.type, { ...at(ws.uri('b.kiv'), 1, 13), context: { includeDeclaration: false } });
  assert.ok(Array.isArray(refs) && refs.every((l) => types.Location.is(l)));
  assert.deepEqual(refs.map((l) => [l.uri === ws.uri('a.kiv') ? 'a' : 'b', l.range.start.line, l.range.start.character]),
    [['a', 4, 27], ['b', 0, 9], ['b', 1, 12], ['b', 2, 10]]);
  const hl = await req(lsp.DocumentHighlightRequest.type, at(ws.uri('b.kiv'), 2, 15));
  assert.ok(hl.every((h) => types.Range.is(h.range) && [2, 3].includes(h.kind)));
  assert.deepEqual(hl.map((h) => [h.range.start.line, h.range.start.character, h.kind]), [[1, 4, 3], [2, 14, 2], [2, 21, 2]]);
  await ed.stop();
});

test('document and workspace symbols', async () => {
  const { ws, ed, req } = await session();
  const symbols = await req(lsp.DocumentSymbolRequest.type, { textDocument: { uri: ws.uri('a.kiv') } });
  assert.ok(symbols.every((s) => types.DocumentSymbol.is(s)));
  assert.deepEqual(symbols.map((s) => [s.name, s.kind]), [['add', 12], ['Point', 5], ['origin', 13]]);
  const found = await req(lsp.WorkspaceSymbolRequest.type, { query: 'PT' });
  assert.ok(found.every((s) => types.Location.is(s.location) && typeof s.name === 'string'));
  assert.deepEqual(found.map((s) => [s.name, s.kind, s.location.uri]), [['Point', 13, ws.uri('a.kiv')]]);
  assert.deepEqual(await req(lsp.WorkspaceSymbolRequest.type, { query: 'zzzzzz' }), []);
  await ed.stop();
});

test('rename across modules', async () => {
  const { ws, ed, req } = await session();
  const edit = await req(lsp.RenameRequest.type, { ...at(ws.uri('b.kiv'), 1, 13), newName: 'sum' });
  assert.ok(types.WorkspaceEdit.is(edit));
  assert.deepEqual(Object.keys(edit.changes).sort(), [ws.uri('a.kiv'), ws.uri('b.kiv')]);
  assert.equal(edit.documentChanges, undefined);
  assert.deepEqual(edit.changes[ws.uri('b.kiv')].map((e) => [e.range.start.line, e.range.start.character, e.newText]),
    [[0, 9, 'sum'], [1, 12, 'sum'], [2, 10, 'sum']]);
  await ed.stop();
});

test('a rename to no name, or one that would break a module, is an error reply', async () => {
  const { ws, ed, req } = await session();
  const rename = (newName) => req(lsp.RenameRequest.type, { ...at(ws.uri('b.kiv'), 1, 13), newName });
  await assert.rejects(rename('not valid'), { code: lsp.ErrorCodes.InvalidParams, message: "'not valid' is not a valid name" });
  // `three` is a name of b.kiv already: its uses would no longer be the import.
  await assert.rejects(rename('three'), (e) => e.code === -32803 && e.message.startsWith('Renaming would break '));
  assert.deepEqual(await rename('add'), { changes: {} });
  await ed.stop();
});

test('unopened documents, other schemes and positions past the end', async () => {
  const { ws, ed, req } = await session();
  const gone = ws.uri('never.kiv');
  for (const [type, params] of [
    [lsp.HoverRequest.type, at(gone, 0, 0)],
    [lsp.DefinitionRequest.type, at(gone, 0, 0)],
    [lsp.TypeDefinitionRequest.type, at(gone, 0, 0)],
    [lsp.ReferencesRequest.type, { ...at(gone, 0, 0), context: { includeDeclaration: true } }],
    [lsp.DocumentHighlightRequest.type, at(gone, 0, 0)],
    [lsp.DocumentSymbolRequest.type, { textDocument: { uri: gone } }],
    [lsp.RenameRequest.type, { ...at(gone, 0, 0), newName: 'x' }],
  ]) assert.equal(await req(type, params), null, type.method);

  const untitled = 'untitled:Scratch-1';
  await ed.open(untitled, 'val x = 1\nval y = x\n');
  await ed.diagnosticsFor(untitled, 0);
  const edit = await req(lsp.RenameRequest.type, { ...at(untitled, 1, 8), newName: 'z' });
  assert.deepEqual(Object.keys(edit.changes), [untitled]);
  assert.equal(edit.changes[untitled].length, 2);
  assert.equal(await req(lsp.DefinitionRequest.type, at(untitled, 40, 99)), null);
  assert.equal(await req(lsp.HoverRequest.type, at(ws.uri('b.kiv'), 99, 0)), null);
  await ed.stop();
});
