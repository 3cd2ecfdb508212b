'use strict';
// The command line that a test code lens runs. Free of the `vscode` module so
// that it is tested with plain node.
const { fileURLToPath } = require('url');

const TEST_COMMANDS = ['kiv.testFile', 'kiv.runSuite', 'kiv.runTest'];

// Words that need no quotes stay bare, so the line reads as typed.
function shellQuote(word) {
  return /^[A-Za-z0-9_\/.,:=+@%-]+$/.test(word) ? word : "'" + word.replace(/'/g, "'\\''") + "'";
}

function expectString(value, what) {
  if (typeof value !== 'string') throw new TypeError(`${what} is not a string`);
  return value;
}

// The server's arguments: [uri], [uri, suite, [test, ...]] and [uri, test].
function lensWords(command, args) {
  const file = fileURLToPath(expectString(args[0], 'the document URI'));
  switch (command) {
    case 'kiv.testFile':
      return ['file', file];
    case 'kiv.runSuite': {
      const tests = Array.isArray(args[2]) ? args[2] : [];
      return ['suite', file, expectString(args[1], 'the suite name'), ...tests.map((t) => expectString(t, 'a test name'))];
    }
    case 'kiv.runTest':
      return ['test', file, expectString(args[1], 'the test name')];
    default:
      throw new Error(`not a Kiv test command: ${command}`);
  }
}

function testCommandLine(template, command, args) {
  return [template.trim(), ...lensWords(command, args).map(shellQuote)].join(' ');
}

module.exports = { TEST_COMMANDS, shellQuote, testCommandLine };
