'use strict';
// The hand-written guards must reject what the protocol rejects, or the
// end-to-end checks that use them prove nothing.
const test = require('node:test');
const assert = require('node:assert/strict');
const { CompletionItem } = require('./guards');

const range = { start: { line: 0, character: 0 }, end: { line: 0, character: 1 } };

test('CompletionItem.is follows the protocol definition', () => {
  const cases = [
    [{ label: 'a' }, true],
    [{ label: 'a', kind: 3, detail: 'd', documentation: { kind: 'markdown', value: 'x' }, insertText: 'a($0)',
      insertTextFormat: 2, data: { uri: 'file:///a' } }, true],
    [{ label: 'a', documentation: 'plain' }, true],
    [{ label: 'a', textEdit: { newText: 'a', insert: range, replace: range } }, true],
    [{ label: 'a', additionalTextEdits: [{ range, newText: 'import' }] }, true],
    [null, false],
    [{ kind: 3 }, false],
    [{ label: 7 }, false],
    [{ label: 'a', kind: 0 }, false],
    [{ label: 'a', detail: 1 }, false],
    [{ label: 'a', documentation: { value: 'no kind' } }, false],
    [{ label: 'a', insertTextFormat: 3 }, false],
    [{ label: 'a', textEdit: { newText: 'a' } }, false],
    [{ label: 'a', additionalTextEdits: { range, newText: 'not a list' } }, false],
    [{ label: 'a', additionalTextEdits: [{ newText: 'no range' }] }, false],
  ];
  for (const [item, expected] of cases) assert.equal(CompletionItem.is(item), expected, JSON.stringify(item));
});
