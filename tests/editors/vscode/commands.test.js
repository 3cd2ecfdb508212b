'use strict';
// The shell command lines that the VS Code extension's test lenses run.
const test = require('node:test');
const assert = require('node:assert');
const path = require('node:path');
const { TEST_COMMANDS, testCommandLine } = require(path.resolve(__dirname, '../../../editors/vscode/commands.js'));

test('each lens command passes its kind and arguments, quoted for the shell', () => {
  const uri = 'file:///home/me/my%20tests/calc.kiv';
  const cases = [
    ['kiv.testFile', [uri], "run-kiv file '/home/me/my tests/calc.kiv'"],
    ['kiv.runTest', [uri, "adds it's 2"], "run-kiv test '/home/me/my tests/calc.kiv' 'adds it'\\''s 2'"],
    ['kiv.runSuite', [uri, 'maths', ['adds', 'sub tracts']], "run-kiv suite '/home/me/my tests/calc.kiv' maths adds 'sub tracts'"],
    ['kiv.runSuite', [uri, 'empty', []], "run-kiv suite '/home/me/my tests/calc.kiv' empty"],
  ];
  for (const [command, args, want] of cases) assert.strictEqual(testCommandLine(' run-kiv ', command, args), want);
  assert.deepStrictEqual(TEST_COMMANDS, ['kiv.testFile', 'kiv.runSuite', 'kiv.runTest']);
});

test('malformed lens arguments are refused, not run', () => {
  assert.throws(() => testCommandLine('run-kiv', 'kiv.runTest', ['file:///a.kiv']), /test name/);
  assert.throws(() => testCommandLine('run-kiv', 'kiv.testFile', [42]), /document URI/);
  assert.throws(() => testCommandLine('run-kiv', 'kiv.runSuite', ['file:///a.kiv', 's', [1]]), /test name/);
  assert.throws(() => testCommandLine('run-kiv', 'kiv.other', ['file:///a.kiv']), /not a Kiv test command/);
});
