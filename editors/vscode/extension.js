'use strict';
// Starts kiv-lsp for Kiv files and runs the test code lenses' commands, which
// the server leaves to the editor.
const path = require('path');
const vscode = require('vscode');
const { LanguageClient } = require('vscode-languageclient/node');
const { TEST_COMMANDS, testCommandLine } = require('./commands');

let client;
let testTerminal;

function settings() {
  return vscode.workspace.getConfiguration('kiv');
}

function inlayHintOptions() {
  return {
    variableTypes: settings().get('inlayHints.variableTypes', true),
    parameterTypes: settings().get('inlayHints.parameterTypes', true),
  };
}

function startClient() {
  const server = { command: settings().get('serverPath') || 'kiv-lsp' };
  client = new LanguageClient('kiv', 'Kiv', { run: server, debug: server }, {
    documentSelector: [{ scheme: 'file', language: 'kiv' }],
    initializationOptions: { inlayHints: inlayHintOptions() },
    // The server reads `inlayHints` under `kiv` in each configuration change.
    synchronize: { configurationSection: 'kiv' },
  });
  return client.start();
}

function runTests(command, args) {
  if (args.length === 0 && vscode.window.activeTextEditor) {
    args = [vscode.window.activeTextEditor.document.uri.toString()];
  }
  const template = settings().get('testCommand', '');
  if (!template.trim()) {
    vscode.window.showWarningMessage('Set kiv.testCommand to the shell command that runs Kiv tests.');
    return;
  }
  let line;
  try {
    line = testCommandLine(template, command, args);
  } catch (e) {
    vscode.window.showErrorMessage(`${command}: ${e.message}`);
    return;
  }
  const uri = vscode.Uri.parse(args[0]);
  const folder = vscode.workspace.getWorkspaceFolder(uri);
  const cwd = folder ? folder.uri.fsPath : path.dirname(uri.fsPath);
  if (!testTerminal || testTerminal.exitStatus !== undefined) {
    testTerminal = vscode.window.createTerminal({ name: 'Kiv tests', cwd });
  }
  testTerminal.show(true);
  testTerminal.sendText(line);
}

async function activate(context) {
  for (const command of TEST_COMMANDS) {
    context.subscriptions.push(vscode.commands.registerCommand(command, (...args) => runTests(command, args)));
  }
  context.subscriptions.push(vscode.workspace.onDidChangeConfiguration(async (event) => {
    if (event.affectsConfiguration('kiv.serverPath') && client) {
      await client.stop();
      await startClient();
    }
  }));
  await startClient();
}

function deactivate() {
  return client ? client.stop() : undefined;
}

module.exports = { activate, deactivate };
