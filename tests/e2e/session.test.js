'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { Editor, workspace } = require('./client');

const CAPABILITIES = {
  textDocumentSync: 1,
  selectionRangeProvider: true,
  hoverProvider: true,
  completionProvider: { resolveProvider: true, triggerCharacters: ['.', ' ', '"', '/'] },
  signatureHelpProvider: { triggerCharacters: ['(', ','], retriggerCharacters: [','] },
  definitionProvider: true,
  typeDefinitionProvider: true,
  referencesProvider: true,
  documentHighlightProvider: true,
  documentSymbolProvider: true,
  workspaceSymbolProvider: true,
  codeActionProvider: { codeActionKinds: ['quickfix', 'source.organizeImports'], resolveProvider: false },
  codeLensProvider: { resolveProvider: false },
  documentFormattingProvider: true,
  renameProvider: true,
  documentLinkProvider: { resolveProvider: false },
  foldingRangeProvider: true,
  semanticTokensProvider: {
    legend: { tokenTypes: ['variable', 'parameter', 'function', 'type', 'namespace'], tokenModifiers: [] },
    range: false,
    full: true,
  },
  inlayHintProvider: true,
};

test('initialize answers the fixed capabilities and server info, then logs ready', async () => {
  const ed = new Editor();
  const result = await ed.initialize(null, { capabilities: { textDocument: { completion: { completionItem: { snippetSupport: true } } } } });
  assert.deepEqual(result, { capabilities: CAPABILITIES, serverInfo: { name: 'kiv-lsp', version: '1.1.0' } });
  await ed.until(() => ed.logs.length > 0, 'the log message');
  assert.deepEqual(ed.logs, [{ type: 3, message: 'kiv-lsp ready' }]);
  assert.deepEqual(await ed.stop(), { code: 0, signal: null });
  assert.equal(ed.stderr, '');
});

test('didClose publishes an empty list, also for a document never opened', async () => {
  const ws = workspace({ 'a.kiv': 'val x = 1\n' });
  const ed = new Editor();
  await ed.initialize(ws.dir);
  await ed.open(ws.uri('a.kiv'), 'val x = 1\n');
  await ed.diagnosticsFor(ws.uri('a.kiv'), 0);
  await ed.close(ws.uri('a.kiv'));
  assert.deepEqual(await ed.diagnosticsFor(ws.uri('a.kiv'), 1), { uri: ws.uri('a.kiv'), diagnostics: [] });
  await ed.close('untitled:Never-opened');
  assert.deepEqual(await ed.diagnosticsFor('untitled:Never-opened', 0), { uri: 'untitled:Never-opened', diagnostics: [] });
  // A closed document is no longer served.
  assert.equal(await ed.format(ws.uri('a.kiv')), null);
  assert.equal(await ed.links(ws.uri('a.kiv')), null);
  await ed.stop();
});

test('publications carry no version', async () => {
  const ws = workspace({});
  const ed = new Editor();
  await ed.initialize(ws.dir);
  const uri = ws.uri('v.kiv');
  await ed.open(uri, 'val a = 1\n');
  await ed.change(uri, 'val a = 2\n', 7);
  await ed.save(uri, 'val a = 3\n');
  await ed.until(() => ed.countFor(uri) === 3, 'three publications');
  for (const p of ed.published) assert.ok(!('version' in p), JSON.stringify(p));
  await ed.stop();
});

test('exit status is 0 at the end of input, with or without shutdown', async () => {
  for (const polite of [true, false]) {
    const ed = new Editor();
    await ed.initialize(null);
    assert.deepEqual(await ed.stop({ polite }), { code: 0, signal: null }, `polite=${polite}`);
  }
});

test('a request before initialize is refused with -32002', async () => {
  const ed = new Editor();
  await assert.rejects(ed.format('file:///x.kiv'), (e) => e.code === -32002);
  await ed.initialize(null);
  await assert.rejects(ed.conn.sendRequest('kiv/unknown', {}), (e) => e.code === -32601);
  await ed.stop();
});

