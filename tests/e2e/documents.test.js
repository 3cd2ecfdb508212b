'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const { Editor, workspace } = require('./client');

const summary = (p) => p.diagnostics.map((d) => [d.severity, d.range.start.line, d.message, d.tags ?? null]);

test('didOpen, didChange and didSave publish the analysis of the new text', async () => {
  const ws = workspace({});
  const ed = new Editor();
  await ed.initialize(ws.dir);
  const uri = ws.uri('main.kiv');
  await ed.open(uri, 'import { readAll } from "std/io"\nval = 5\n');
  const opened = await ed.diagnosticsFor(uri, 0);
  assert.equal(opened.diagnostics.length, 2);
  assert.equal(opened.diagnostics[0].severity, 1);
  assert.equal(opened.diagnostics[0].source, 'kiv');
  assert.equal(opened.diagnostics[0].range.start.line, 1);
  assert.deepEqual(opened.diagnostics[1], {
    range: { start: { line: 0, character: 9 }, end: { line: 0, character: 16 } },
    severity: 4, source: 'kiv', message: "'readAll' is imported but never used", tags: [1],
  });

  // Only the last content change counts, whatever its range says.
  await ed.conn.sendNotification('textDocument/didChange', {
    textDocument: { uri, version: 2 },
    contentChanges: [{ text: 'val = 1\n' },
      { range: { start: { line: 0, character: 0 }, end: { line: 0, character: 1 } }, text: 'import { readAll } from "std/io"\nval x = readAll\n' }],
  });
  assert.deepEqual((await ed.diagnosticsFor(uri, 1)).diagnostics, []);

  // An empty change list does nothing; a save without text does nothing.
  await ed.conn.sendNotification('textDocument/didChange', { textDocument: { uri, version: 3 }, contentChanges: [] });
  await ed.conn.sendNotification('textDocument/didSave', { textDocument: { uri } });
  await ed.save(uri, 'val = 2\n');
  const saved = await ed.diagnosticsFor(uri, 2);
  assert.deepEqual(summary(saved).map((d) => d[0]), [1]);
  assert.equal(ed.countFor(uri), 3);
  await ed.stop();
});

test('an open importer is analysed again after its import changes; indirect importers are not', async () => {
  const ws = workspace({
    'b.kiv': 'export val b = 1\n',
    'a.kiv': 'import { b } from "b"\nval x = b\n',
    'c.kiv': 'import { a } from "a"\nval y = a\n',
  });
  const ed = new Editor();
  await ed.initialize(ws.dir);
  await ed.open(ws.uri('a.kiv'), fs.readFileSync(ws.file('a.kiv'), 'utf8'));
  await ed.open(ws.uri('c.kiv'), fs.readFileSync(ws.file('c.kiv'), 'utf8'));
  await ed.diagnosticsFor(ws.uri('c.kiv'), 0);
  const before = ed.published.length;
  await ed.open(ws.uri('b.kiv'), 'export val b = 2\n');
  await ed.diagnosticsFor(ws.uri('a.kiv'), 1);
  // Published for b first, then for its importer a; c imports a only and is left alone.
  assert.deepEqual(ed.published.slice(before).map((p) => p.uri), [ws.uri('b.kiv'), ws.uri('a.kiv')]);
  await ed.change(ws.uri('c.kiv'), 'import { a } from "a"\n');
  await ed.diagnosticsFor(ws.uri('c.kiv'), 1);
  assert.equal(ed.countFor(ws.uri('a.kiv')), 2, 'a changed nothing that c imports from');
  await ed.stop();
});

test('an untitled document gets diagnostics and formatting of broken text is null', async () => {
  const ed = new Editor();
  await ed.initialize(null);
  const uri = 'untitled:Untitled-1';
  await ed.open(uri, 'val = 1\n');
  const p = await ed.diagnosticsFor(uri, 0);
  assert.equal(p.diagnostics[0].severity, 1);
  assert.equal(await ed.format(uri), null);
  assert.deepEqual(await ed.links(uri), []);
  await ed.stop();
});

test('formatting a text the formatter cannot print faithfully is null', async () => {
  const ed = new Editor();
  await ed.initialize(null);
  const uri = 'untitled:Untitled-3';
  // It parses, but printed, the newline inside the open hole would regroup its statements.
  await ed.open(uri, 'v="${()=>\n  & "u\x01~"\n');
  await ed.diagnosticsFor(uri);
  assert.equal(await ed.format(uri), null);
  await ed.stop();
});

test('formatting replaces the whole document with the formatted text', async () => {
  const ed = new Editor();
  await ed.initialize(null);
  const uri = 'untitled:Untitled-2';
  const text = 'val x=1\nval longer  =  [1,2]\n';
  await ed.open(uri, text);
  const edits = await ed.format(uri);
  assert.equal(edits.length, 1);
  assert.deepEqual(edits[0].range, { start: { line: 0, character: 0 }, end: { line: 2, character: 0 } });
  assert.equal(edits[0].newText, 'val x      = 1\nval longer = [1, 2]\n');
  await ed.stop();
});

test('document links point at the files that relative imports name', async () => {
  const ws = workspace({ 'util.kiv': 'export val tool = 1\n' });
  const ed = new Editor();
  await ed.initialize(ws.dir);
  const uri = ws.uri('main.kiv');
  await ed.open(uri, 'import { tool } from "./util"\nimport { gone } from "./gone"\nimport { print } from "std/io"\nval x = tool\n');
  assert.deepEqual(await ed.links(uri), [
    { range: { start: { line: 0, character: 22 }, end: { line: 0, character: 28 } }, target: ws.uri('util.kiv') },
  ]);
  await ed.stop();
});
