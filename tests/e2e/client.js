// A small editor: starts the server, speaks LSP through vscode-jsonrpc and keeps
// every notification the server sends.
'use strict';
const { spawn } = require('node:child_process');
const { after } = require('node:test');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { pathToFileURL } = require('node:url');
const rpc = require('vscode-jsonrpc/node');
const lsp = require('vscode-languageserver-protocol');

const SERVER = process.env.KIV_LSP || path.join(__dirname, '..', '..', 'build', 'bin', 'kiv-lsp');

// A test that fails before it stops its editor leaves that server running, and
// the server's pipes would keep this file's process alive until the run times out.
const running = new Set();
after(() => { for (const proc of running) proc.kill('SIGKILL'); });

class Editor {
  constructor() {
    this.proc = spawn(SERVER, [], { stdio: ['pipe', 'pipe', 'pipe'] });
    running.add(this.proc);
    this.stderr = '';
    this.proc.stderr.on('data', (d) => { this.stderr += d; });
    this.exited = new Promise((resolve) => this.proc.on('exit', (code, signal) => {
      running.delete(this.proc);
      resolve({ code, signal });
    }));
    this.conn = rpc.createMessageConnection(
      new rpc.StreamMessageReader(this.proc.stdout), new rpc.StreamMessageWriter(this.proc.stdin));
    this.published = [];
    this.logs = [];
    this.waiters = [];
    this.conn.onNotification(lsp.PublishDiagnosticsNotification.type, (p) => { this.published.push(p); this.wake(); });
    this.conn.onNotification(lsp.LogMessageNotification.type, (p) => { this.logs.push(p); this.wake(); });
    this.conn.onError(() => {});
    this.conn.listen();
  }

  wake() { for (const w of this.waiters.splice(0)) w(); }

  // Resolves once `pred` holds, checked after every notification.
  async until(pred, what, ms = 10000) {
    const deadline = Date.now() + ms;
    while (!pred()) {
      const left = deadline - Date.now();
      if (left <= 0) throw new Error(`timed out waiting for ${what}`);
      await new Promise((resolve) => { this.waiters.push(resolve); setTimeout(resolve, Math.min(left, 200)); });
    }
  }

  // The next diagnostics published for `uri` after `seen` earlier publications.
  async diagnosticsFor(uri, seen = 0) {
    let matches;
    await this.until(() => (matches = this.published.filter((p) => p.uri === uri)).length > seen, `diagnostics for ${uri}`);
    return matches[seen];
  }
  countFor(uri) { return this.published.filter((p) => p.uri === uri).length; }

  async initialize(rootDir, extra = {}) {
    const params = {
      processId: process.pid,
      rootUri: rootDir ? pathToFileURL(rootDir).href : null,
      capabilities: {},
      ...extra,
    };
    const result = await this.conn.sendRequest(lsp.InitializeRequest.type, params);
    await this.conn.sendNotification(lsp.InitializedNotification.type, {});
    return result;
  }

  open(uri, text) {
    return this.conn.sendNotification(lsp.DidOpenTextDocumentNotification.type,
      { textDocument: { uri, languageId: 'kiv', version: 1, text } });
  }
  change(uri, text, version = 2) {
    return this.conn.sendNotification(lsp.DidChangeTextDocumentNotification.type,
      { textDocument: { uri, version }, contentChanges: [{ text }] });
  }
  save(uri, text) {
    return this.conn.sendNotification(lsp.DidSaveTextDocumentNotification.type, { textDocument: { uri }, text });
  }
  close(uri) {
    return this.conn.sendNotification(lsp.DidCloseTextDocumentNotification.type, { textDocument: { uri } });
  }
  format(uri) {
    return this.conn.sendRequest(lsp.DocumentFormattingRequest.type,
      { textDocument: { uri }, options: { tabSize: 2, insertSpaces: true } });
  }
  links(uri) { return this.conn.sendRequest(lsp.DocumentLinkRequest.type, { textDocument: { uri } }); }

  // Ends the session the way an editor does, or by closing the input only.
  async stop({ polite = true } = {}) {
    if (polite) {
      await this.conn.sendRequest(lsp.ShutdownRequest.type);
      await this.conn.sendNotification(lsp.ExitNotification.type);
    }
    this.proc.stdin.end();
    const status = await this.exited;
    this.conn.dispose();
    return status;
  }
}

// A throw-away workspace holding `files` (relative path to text).
function workspace(files) {
  const dir = fs.realpathSync(fs.mkdtempSync(path.join(os.tmpdir(), 'kiv-e2e-')));
  for (const [rel, text] of Object.entries(files)) {
    fs.mkdirSync(path.dirname(path.join(dir, rel)), { recursive: true });
    fs.writeFileSync(path.join(dir, rel), text);
  }
  return { dir, uri: (rel) => pathToFileURL(path.join(dir, rel)).href, file: (rel) => path.join(dir, rel) };
}

module.exports = { Editor, workspace };
