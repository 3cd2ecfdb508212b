'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { Editor, workspace } = require('./client');

const fixture = (name) => fs.readFileSync(path.join(__dirname, 'std_system', name), 'utf8');

test('a file that imports and uses every export of the system modules publishes no diagnostic', async () => {
  const ws = workspace({ 'main.kiv': fixture('every_export.kiv') });
  const ed = new Editor();
  try {
    await ed.initialize(ws.dir);
    await ed.open(ws.uri('main.kiv'), fs.readFileSync(ws.file('main.kiv'), 'utf8'));
    const published = await ed.diagnosticsFor(ws.uri('main.kiv'), 0);
    assert.deepEqual(published.diagnostics.map((d) => [d.range.start.line, d.message]), []);
  } finally {
    await ed.stop();
  }
});

test('the system modules hand their real signatures to the importing file', async () => {
  // Were a module to fail its own check, its names would import untyped and
  // none of these lines would be an error.
  const ws = workspace({ 'bad.kiv': fixture('misuses.kiv') });
  const ed = new Editor();
  try {
    await ed.initialize(ws.dir);
    await ed.open(ws.uri('bad.kiv'), fs.readFileSync(ws.file('bad.kiv'), 'utf8'));
    const published = await ed.diagnosticsFor(ws.uri('bad.kiv'), 0);
    // The first line of each message; explanations may follow on further lines.
    const firstLines = published.diagnostics.map((d) => [d.severity, d.range.start.line, d.message.split('\n')[0]]);
    assert.deepEqual(firstLines, [
      [1, 14, 'Expected type String, got Boolean'],
      [1, 15, 'Expected type String, got UInt8'],
      [1, 16, 'Expected type Int32, got String'],
      [1, 17, 'Expected type String, got { String: String }'],
      [1, 18, 'Expected type String, got Int32'],
      [1, 19, 'Expected type Int32, got String | Null | { "type": String, "message": String }'],
      [1, 20, 'Expected type String, got Int32'],
      [1, 21, 'Expected type String, got Null'],
      [1, 22, 'Argument 1 has type Int32, expected Stream<UInt8[]>'],
      [1, 23, 'Argument 1 has type Int32, expected Stream<UInt8[]>'],
      [1, 24, 'Argument 1 has type Int32, expected TarEntry'],
      [1, 25, 'Expected type String, got Int64'],
    ]);
  } finally {
    await ed.stop();
  }
});
