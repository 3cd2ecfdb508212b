'use strict';
// The extension's activation against a stand-in for the `vscode` module: the
// client it starts, and the terminal command each test lens runs.
const test = require('node:test');
const assert = require('node:assert');
const Module = require('node:module');
const path = require('node:path');

const extensionPath = path.resolve(__dirname, '../../../editors/vscode/extension.js');

// Loads the extension with `vscode` and the language client replaced; returns
// what it did with them.
function loadExtension(settings) {
  const seen = { commands: new Map(), clients: [], sent: [], warnings: [] };
  const vscode = {
    workspace: {
      getConfiguration: () => ({ get: (key, fallback) => (key in settings ? settings[key] : fallback) }),
      getWorkspaceFolder: () => ({ uri: { fsPath: '/home/me/proj' } }),
      onDidChangeConfiguration: () => ({ dispose() {} }),
    },
    commands: {
      registerCommand: (name, fn) => {
        seen.commands.set(name, fn);
        return { dispose() {} };
      },
    },
    window: {
      activeTextEditor: { document: { uri: { toString: () => 'file:///home/me/proj/open.kiv' } } },
      createTerminal: (options) => ({ show() {}, sendText: (text) => seen.sent.push({ cwd: options.cwd, text }) }),
      showWarningMessage: (text) => seen.warnings.push(text),
      showErrorMessage: (text) => seen.warnings.push(text),
    },
    Uri: { parse: (uri) => ({ fsPath: new URL(uri).pathname }) },
  };
  class LanguageClient {
    constructor(id, name, serverOptions, clientOptions) {
      seen.clients.push({ id, serverOptions, clientOptions });
    }
    start() { return Promise.resolve(); }
    stop() { return Promise.resolve(); }
  }
  const load = Module._load;
  Module._load = function (request, ...rest) {
    if (request === 'vscode') return vscode;
    if (request === 'vscode-languageclient/node') return { LanguageClient };
    return load.call(this, request, ...rest);
  };
  try {
    delete require.cache[extensionPath];
    return { extension: require(extensionPath), seen };
  } finally {
    Module._load = load;
  }
}

test('the client starts kiv.serverPath, or kiv-lsp, with the inlay-hint settings', async () => {
  for (const [settings, command] of [[{}, 'kiv-lsp'], [{ serverPath: '/opt/kiv/bin/kiv-lsp' }, '/opt/kiv/bin/kiv-lsp']]) {
    const { extension, seen } = loadExtension({ ...settings, 'inlayHints.variableTypes': false });
    await extension.activate({ subscriptions: [] });
    const [client] = seen.clients;
    assert.strictEqual(client.serverOptions.run.command, command);
    assert.deepStrictEqual(client.clientOptions.initializationOptions, { inlayHints: { variableTypes: false, parameterTypes: true } });
    assert.strictEqual(client.clientOptions.synchronize.configurationSection, 'kiv');
    assert.deepStrictEqual([...seen.commands.keys()], ['kiv.testFile', 'kiv.runSuite', 'kiv.runTest']);
  }
});

test('the lens commands run kiv.testCommand in a terminal, and warn while it is unset', async () => {
  const { extension, seen } = loadExtension({ testCommand: 'run-kiv' });
  await extension.activate({ subscriptions: [] });
  seen.commands.get('kiv.runSuite')('file:///home/me/proj/calc.kiv', 'maths', ['adds']);
  seen.commands.get('kiv.testFile')();
  assert.deepStrictEqual(seen.sent, [
    { cwd: '/home/me/proj', text: 'run-kiv suite /home/me/proj/calc.kiv maths adds' },
    { cwd: '/home/me/proj', text: 'run-kiv file /home/me/proj/open.kiv' },
  ]);
  const unset = loadExtension({});
  await unset.extension.activate({ subscriptions: [] });
  unset.seen.commands.get('kiv.runTest')('file:///a.kiv', 't');
  assert.deepStrictEqual(unset.seen.sent, []);
  assert.match(unset.seen.warnings[0], /kiv\.testCommand/);
});
