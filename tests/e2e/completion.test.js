'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { MarkupContent } = require('vscode-languageserver-types');
const { Editor, workspace } = require('./client');
const { CompletionItem } = require('./guards');

const complete = (ed, uri, line, character) =>
  ed.conn.sendRequest('textDocument/completion', { textDocument: { uri }, position: { line, character } });

function assertItems(items) {
  assert.ok(Array.isArray(items), 'a plain array, never a CompletionList');
  for (const item of items) {
    assert.ok(CompletionItem.is(item), JSON.stringify(item));
    assert.equal(typeof item.kind, 'number', 'every item has a kind');
  }
}

const importTwice = [{
  range: { start: { line: 1, character: 0 }, end: { line: 1, character: 0 } },
  newText: 'import { twice } from "lib"\n',
}];

// An editor on a workspace whose lib.kiv exports `twice`, with the given completion-item
// capabilities, and the auto-import item for `twice` in main.kiv with its resolution.
async function autoImportSession(completionItem) {
  const ws = workspace({
    'lib.kiv': '// Doubles a number.\nexport val twice = (n: Int32) => n * 2\n',
    'main.kiv': '',
  });
  const ed = new Editor();
  test.after(() => ed.proc.kill());
  await ed.initialize(ws.dir, { capabilities: { textDocument: { completion: { completionItem } } } });
  const uri = ws.uri('main.kiv');
  const text = 'import { print } from "std/io"\nval total = 1\nval s = "\u{1F600}"\nt\n';
  await ed.open(uri, text);
  await ed.diagnosticsFor(uri, 0);
  const names = await complete(ed, uri, 3, 1);
  assertItems(names);
  const auto = names.find((i) => i.label === 'twice');
  assert.ok(auto, names.map((i) => i.label).join(','));
  const resolved = await ed.conn.sendRequest('completionItem/resolve', auto);
  assertItems([resolved]);
  assert.ok(MarkupContent.is(resolved.documentation));
  assert.match(resolved.documentation.value, /Doubles a number\./);
  return { ws, ed, uri, names, auto, resolved };
}

test('a client without resolveSupport gets the import edit in the completion reply', async () => {
  // As Neovim 0.7 and eglot 1.9 ask: snippets, but nothing resolved later.
  const { ed, uri, auto, resolved } = await autoImportSession({ snippetSupport: true });
  assert.deepEqual(auto.additionalTextEdits, importTwice);
  assert.deepEqual(resolved.additionalTextEdits, importTwice, 'resolve keeps the one edit');
  await ed.stop();
});

test('completion offers names, keywords, import paths and auto-imports; resolve adds the import', async () => {
  const { ws, ed, uri, names, auto, resolved } = await autoImportSession({
    snippetSupport: true,
    resolveSupport: { properties: ['documentation', 'detail', 'additionalTextEdits'] },
  });
  const labels = names.map((i) => i.label);
  assert.ok(labels.indexOf('total') < labels.indexOf('then'), labels.join(','));
  assert.deepEqual(names.find((i) => i.label === 'total'),
    { label: 'total', kind: 6, data: { uri, name: 'total' } });  // a failed check records no declaration types

  assert.equal(auto.kind, 3);
  assert.equal(auto.detail, '(Int32) => Int32  (from lib)');
  assert.equal(auto.documentation, 'from lib');
  assert.deepEqual([auto.insertText, auto.insertTextFormat], ['twice($0)', 2]);
  assert.deepEqual(auto.data, { uri, name: 'twice', module: 'lib', owner: ws.file('lib.kiv') });
  assert.equal(auto.additionalTextEdits, undefined, 'left to resolve');
  assert.deepEqual(resolved.additionalTextEdits, importTwice);

  // An item without data comes back as it was sent.
  const plain = await ed.conn.sendRequest('completionItem/resolve', { label: 'x', kind: 14 });
  assertItems([plain]);
  assert.deepEqual(plain, { label: 'x', kind: 14 });

  await ed.change(uri, 'import { x } from "std/st');
  const paths = await complete(ed, uri, 0, 25);
  assertItems(paths);
  assert.deepEqual(paths.map((i) => [i.label, i.kind, i.detail]),
    [['std/stream', 9, 'stdlib module'], ['std/string', 9, 'stdlib module']]);

  await ed.change(uri, 'val s = "abc', 3);
  assert.deepEqual(await complete(ed, uri, 0, 12), []);
  assert.equal(await complete(ed, ws.uri('never-opened.kiv'), 0, 0), null);
  await ed.stop();
});
