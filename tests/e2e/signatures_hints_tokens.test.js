'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const lsp = require('vscode-languageserver-protocol');
const types = require('vscode-languageserver-types');
const { Editor, workspace } = require('./client');

const text = [
  '// Adds two numbers.',
  '// @param a the first',
  'val add = (a: Int32, b: Int32): Int32 => a + b',
  'val each = (xs: Int32[], f: (Int32) => Int32): Int32[] => xs',
  'val total = add(1, 2)',
  'val items = [1].each((x) => x + 1)',
  'val s = "😀"',
  '',
].join('\n');

async function session(initializationOptions) {
  const ws = workspace({});
  const ed = new Editor();
  await ed.initialize(ws.dir, initializationOptions ? { initializationOptions } : {});
  const uri = ws.uri('main.kiv');
  await ed.open(uri, text);
  await ed.diagnosticsFor(uri, 0);
  return { ed, uri, missing: ws.uri('missing.kiv') };
}

test('signature help: the callee\'s labels, documentation and the parameter after the comma', async () => {
  const { ed, uri, missing } = await session();
  const at = (line, character) => ed.conn.sendRequest(lsp.SignatureHelpRequest.type,
    { textDocument: { uri }, position: { line, character } });
  const help = await at(4, 19);
  assert.equal(help.signatures.length, 1);
  const [sig] = help.signatures;
  assert.ok(types.MarkupContent.is(sig.documentation));
  assert.ok(sig.parameters.every((p) => typeof p.label === 'string'));
  assert.deepEqual(help, {
    signatures: [{
      label: '(a: Int32, b: Int32) => Int32',
      documentation: { kind: 'markdown', value: 'Adds two numbers.' },
      parameters: [
        { label: 'a: Int32', documentation: { kind: 'markdown', value: 'the first' } },
        { label: 'b: Int32' },
      ],
      activeParameter: 1,
    }],
    activeSignature: 0,
    activeParameter: 1,
  });
  assert.equal(await at(4, 8), null);  // on the name, outside every call
  assert.equal(await ed.conn.sendRequest(lsp.SignatureHelpRequest.type,
    { textDocument: { uri: missing }, position: { line: 0, character: 0 } }), null);
  await ed.stop();
});

test('inlay hints: both kinds by default, each switched off by its option, null for a document not open', async () => {
  const range = { start: { line: 0, character: 0 }, end: { line: 7, character: 0 } };
  const hints = async (options) => {
    const { ed, uri, missing } = await session(options);
    const got = await ed.conn.sendRequest(lsp.InlayHintRequest.type, { textDocument: { uri }, range });
    assert.ok(got.every((h) => types.InlayHint.is(h)));
    assert.equal(await ed.conn.sendRequest(lsp.InlayHintRequest.type, { textDocument: { uri: missing }, range }), null);
    await ed.stop();
    return got.map((h) => [h.position.line, h.position.character, h.label, h.kind, h.paddingLeft, h.paddingRight]);
  };
  const add = [2, 7, ': (Int32, Int32) => Int32', 1, false, false];
  const each = [3, 8, ': (Int32[], (Int32) => Int32) => Int32[]', 1, false, false];
  const total = [4, 9, ': Int32', 1, false, false];
  const items = [5, 9, ': Int32[]', 1, false, false];
  const s = [6, 5, ': String', 1, false, false];
  const x = [5, 23, ': Int32', 1, false, false];
  assert.deepEqual(await hints(undefined), [add, each, total, items, s, x]);
  assert.deepEqual(await hints({ inlayHints: { variableTypes: true, parameterTypes: true } }), [add, each, total, items, s, x]);
  assert.deepEqual(await hints({ inlayHints: { variableTypes: false } }), [x]);
  assert.deepEqual(await hints({ inlayHints: { variableTypes: false, parameterTypes: false } }), []);
});

test('semantic tokens: the legend of initialize, decoded tokens after an emoji', async () => {
  const ws = workspace({});
  const ed = new Editor();
  const init = await ed.initialize(ws.dir);
  const legend = init.capabilities.semanticTokensProvider.legend;
  assert.deepEqual(legend, { tokenTypes: ['variable', 'parameter', 'function', 'type', 'namespace'], tokenModifiers: [] });
  const uri = ws.uri('main.kiv');
  await ed.open(uri, 'val e = ["😀", "x"].each((v) => v)\nval each = (xs: String[], f: (String) => String): String[] => xs\n');
  await ed.diagnosticsFor(uri, 0);
  const tokens = await ed.conn.sendRequest(lsp.SemanticTokensRequest.type, { textDocument: { uri } });
  assert.ok(types.SemanticTokens.is(tokens));
  const decoded = [];
  for (let i = 0, line = 0, ch = 0; i < tokens.data.length; i += 5) {
    const [dl, ds, len, type, mods] = tokens.data.slice(i, i + 5);
    ch = dl === 0 ? ch + ds : ds;
    line += dl;
    decoded.push([line, ch, len, legend.tokenTypes[type], mods]);
  }
  assert.deepEqual(decoded, [
    [0, 4, 1, 'variable', 0],
    [0, 20, 4, 'function', 0],
    [0, 26, 1, 'parameter', 0],
    [0, 32, 1, 'parameter', 0],
    [1, 4, 4, 'function', 0],
    [1, 12, 2, 'parameter', 0],
    [1, 16, 6, 'type', 0],
    [1, 26, 1, 'parameter', 0],
    [1, 30, 6, 'type', 0],
    [1, 41, 6, 'type', 0],
    [1, 50, 6, 'type', 0],
    [1, 62, 2, 'parameter', 0],
  ]);
  assert.equal(await ed.conn.sendRequest(lsp.SemanticTokensRequest.type, { textDocument: { uri: ws.uri('missing.kiv') } }), null);
  await ed.stop();
});
