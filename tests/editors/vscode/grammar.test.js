'use strict';
// The VS Code extension's TextMate grammar, run by the same engine as VS Code:
// every example and standard-library file tokenises and closes every string
// and hole it opens, and chosen tokens get the expected scopes.
const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const path = require('node:path');
const oniguruma = require('vscode-oniguruma');
const textmate = require('vscode-textmate');

const repo = path.resolve(__dirname, '../../..');
const grammarPath = path.join(repo, 'editors/vscode/syntaxes/kiv.tmLanguage.json');

async function loadGrammar() {
  const wasm = fs.readFileSync(require.resolve('vscode-oniguruma/release/onig.wasm'));
  await oniguruma.loadWASM(wasm.buffer.slice(wasm.byteOffset, wasm.byteOffset + wasm.byteLength));
  const registry = new textmate.Registry({
    onigLib: Promise.resolve({
      createOnigScanner: (patterns) => new oniguruma.OnigScanner(patterns),
      createOnigString: (text) => new oniguruma.OnigString(text),
    }),
    loadGrammar: async (scope) =>
      scope === 'source.kiv' ? textmate.parseRawGrammar(fs.readFileSync(grammarPath, 'utf8'), grammarPath) : null,
  });
  return registry.loadGrammar('source.kiv');
}

// Lines with their tokens, and the rule stack after the last line.
function tokenize(grammar, text) {
  let stack = textmate.INITIAL;
  const lines = text.split('\n').map((line) => {
    const result = grammar.tokenizeLine(line, stack);
    stack = result.ruleStack;
    return { line, tokens: result.tokens };
  });
  return { lines, stack };
}

function kivFiles() {
  const dirs = [path.join(repo, 'examples'), path.join(repo, 'kiv-lsp/stdlib/std')];
  return dirs.flatMap((dir) => fs.readdirSync(dir).filter((f) => f.endsWith('.kiv')).map((f) => path.join(dir, f)));
}

// The scopes of the token that starts `word` within the first line holding `context`.
function scopesAt(tokenized, context, word) {
  for (const { line, tokens } of tokenized.lines) {
    const at = line.indexOf(context);
    if (at < 0) continue;
    const inner = context.indexOf(word);
    assert.ok(inner >= 0, `"${word}" is not part of "${context}"`);
    const column = at + inner;
    const token = tokens.find((t) => t.startIndex <= column && column < t.endIndex);
    return token.scopes;
  }
  assert.fail(`no line holds "${context}"`);
}

test('every example and standard-library file tokenises back to the top level', async () => {
  const grammar = await loadGrammar();
  const files = kivFiles();
  assert.ok(files.length > 30, `only ${files.length} Kiv files found`);
  for (const file of files) {
    const { stack } = tokenize(grammar, fs.readFileSync(file, 'utf8'));
    // Depth 1 is the grammar's root: a string, hole or brace left open would sit above it.
    assert.strictEqual(stack.depth, 1, `${path.relative(repo, file)} ends inside an open string, hole or brace`);
  }
});

// [file, line context, word, scope the word's token must carry]
const scopeCases = [
  ['examples/greet.kiv', '// Greetings shared', 'Greetings', 'comment.line.double-slash.kiv'],
  ['examples/greet.kiv', 'import { print } from "std/io"', 'import', 'keyword.control.import.kiv'],
  ['examples/greet.kiv', 'import { print } from "std/io"', 'from', 'keyword.control.import.kiv'],
  ['examples/greet.kiv', 'import { print } from "std/io"', 'std/io', 'string.quoted.double.kiv'],
  ['examples/greet.kiv', 'export val greeting', 'val', 'storage.type.kiv'],
  ['examples/greet.kiv', '(name: String)', 'String', 'entity.name.type.kiv'],
  ['examples/greet.kiv', ') => print', '=>', 'storage.type.function.arrow.kiv'],
  ['examples/greet.kiv', '"${greeting}, ${name}!"', '${', 'punctuation.section.embedded.begin.kiv'],
  ['examples/greet.kiv', '"${greeting}, ${name}!"', ', ', 'string.quoted.double.kiv'],
  ['examples/greet.kiv', '"${greeting}, ${name}!"', '}!', 'punctuation.section.embedded.end.kiv'],
  ['examples/main.kiv', 'val names = ["Ada"', '=', 'keyword.operator.kiv'],
  ['kiv-lsp/stdlib/std/crypto.kiv', 'match toLower(algorithm)', 'match', 'keyword.control.kiv'],
  ['kiv-lsp/stdlib/std/crypto.kiv', 'is "sha256" =>', 'is', 'keyword.operator.word.kiv'],
  ['kiv-lsp/stdlib/std/csv.kiv', 'got \\"${delimiter}\\""', '\\"', 'constant.character.escape.kiv'],
  ['kiv-lsp/stdlib/std/datetime.kiv', 'val _msPerSecond: Int64 = 1000', '1000', 'constant.numeric.decimal.kiv'],
  ['kiv-lsp/stdlib/std/array.kiv', 'then null else', 'null', 'constant.language.null.kiv'],
  ['kiv-lsp/stdlib/std/array.kiv', 'then null else', 'then', 'keyword.control.kiv'],
  ['kiv-lsp/stdlib/std/bytes.kiv', '_read(bytes, offset, 2, true)', 'true', 'constant.language.boolean.kiv'],
  ['kiv-lsp/stdlib/std/archive.kiv', 'export type TarHeader', 'TarHeader', 'entity.name.type.kiv'],
];

test('chosen tokens of the examples and the standard library get their scopes', async () => {
  const grammar = await loadGrammar();
  const cache = new Map();
  for (const [file, context, word, scope] of scopeCases) {
    if (!cache.has(file)) cache.set(file, tokenize(grammar, fs.readFileSync(path.join(repo, file), 'utf8')));
    const scopes = scopesAt(cache.get(file), context, word);
    assert.ok(scopes.includes(scope), `${file}: "${word}" in "${context}" has ${scopes.join(' ')}, not ${scope}`);
  }
});

test('code inside a hole is not string, and braces inside it do not close it', async () => {
  const grammar = await loadGrammar();
  // From std/bytes: a call inside a hole; then an object literal and a nested string in one.
  const bytes = tokenize(grammar, fs.readFileSync(path.join(repo, 'kiv-lsp/stdlib/std/bytes.kiv'), 'utf8'));
  const call = scopesAt(bytes, '${length(bytes)}-byte', 'length');
  assert.strictEqual(call.at(-1), 'source.kiv', `length inside the hole has ${call.join(' ')}`);
  const nested = tokenize(grammar, 'val s = "a${ {k: "}"}.k } Count"\nval t = 1');
  const scopes = (word) => scopesAt(nested, 'val s = "a${ {k: "}"}.k } Count"', word);
  assert.ok(scopes('"}"').includes('string.quoted.double.kiv'));
  assert.strictEqual(scopes('.k').at(-1), 'source.kiv', 'the hole goes on after the object literal');
  assert.ok(scopes('} Count').includes('punctuation.section.embedded.end.kiv'), scopes('} Count').join(' '));
  assert.ok(!scopes(' Count').includes('entity.name.type.kiv'), 'text after the hole is not code');
  assert.strictEqual(nested.stack.depth, 1);
  assert.ok(scopesAt(nested, 'val t = 1', 'val').includes('storage.type.kiv'));
});

test('a comment inside braces that span lines is a comment', async () => {
  const grammar = await loadGrammar();
  const record = tokenize(grammar, 'type Row = {\n  // the "name" field\n  "name": String\n}\nval n = 1');
  assert.ok(scopesAt(record, '// the "name" field', 'name').includes('comment.line.double-slash.kiv'));
  assert.ok(scopesAt(record, '"name": String', 'String').includes('entity.name.type.kiv'));
  assert.strictEqual(record.stack.depth, 1);
});
