// Type guards that vscode-languageserver-types 3.17.5 lacks, written from the
// protocol's definitions in the style of its own `X.is`.
'use strict';
const types = require('vscode-languageserver-types');

const optional = (value, test) => value === undefined || test(value);
const isString = (v) => typeof v === 'string';
const isBoolean = (v) => typeof v === 'boolean';
const isArrayOf = (test) => (v) => Array.isArray(v) && v.every(test);
const among = (namespace) => {
  const values = Object.values(namespace).filter((v) => typeof v === 'number');
  return (v) => values.includes(v);
};

// LSP 3.17 CompletionItem: only `label` is required.
const CompletionItem = {
  is(value) {
    const c = value;
    return c !== null && typeof c === 'object' && isString(c.label) &&
      optional(c.labelDetails, types.CompletionItemLabelDetails.is) &&
      optional(c.kind, among(types.CompletionItemKind)) &&
      optional(c.tags, isArrayOf(among(types.CompletionItemTag))) &&
      optional(c.detail, isString) &&
      optional(c.documentation, (d) => isString(d) || types.MarkupContent.is(d)) &&
      optional(c.deprecated, isBoolean) &&
      optional(c.preselect, isBoolean) &&
      optional(c.sortText, isString) &&
      optional(c.filterText, isString) &&
      optional(c.insertText, isString) &&
      optional(c.insertTextFormat, among(types.InsertTextFormat)) &&
      optional(c.insertTextMode, among(types.InsertTextMode)) &&
      optional(c.textEdit, (e) => types.TextEdit.is(e) || types.InsertReplaceEdit.is(e)) &&
      optional(c.textEditText, isString) &&
      optional(c.additionalTextEdits, isArrayOf(types.TextEdit.is)) &&
      optional(c.commitCharacters, isArrayOf(isString)) &&
      optional(c.command, types.Command.is);
    // `data` is any LSP value: nothing to check.
  },
};

module.exports = { CompletionItem };
