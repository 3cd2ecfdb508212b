'use strict';
// The service and data modules of the standard library as a user file sees them.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { Editor, workspace } = require('./client');

// Every exported value and type name, by module.
const EXPORTS = {
  'http': { values: ['fetch', 'fetchWith', 'fetchJson', 'postJson', 'json', 'text', 'redirect', 'notFound', 'badRequest', 'parseBody', 'matchPath', 'serve', 'parse', 'build', 'join', 'withQuery', 'withPath'], types: ['HttpRequest', 'HttpResponse', 'HttpOptions', 'Url'] },
  'template': { values: ['renderWith', 'render'], types: [] },
  'async': { values: ['async', 'await', 'parallel', 'race', 'timeout', 'retry', 'threadPool', 'poolAsync', 'worker', 'request', 'message', 'close', 'shared', 'get', 'set', 'withLock', 'frozen'], types: [] },
  'event': { values: ['emitter', 'send', 'request', 'drain', 'stop', 'bus', 'on', 'once', 'off', 'emit', 'listenerCount'], types: ['Listener', 'Bus', 'Sub'] },
  'regex': { values: ['compile', 'isMatch', 'find', 'findAll', 'replace', 'replaceAll', 'split', 'matches'], types: ['Match'] },
  'crypto': { values: ['sha256', 'sha256Hex', 'sha512', 'sha512Hex', 'sha1', 'sha1Hex', 'md5', 'md5Hex', 'hashString', 'hmacSha256', 'hmacSha256Hex', 'randomBytes', 'uuidV4', 'uuidV7', 'constantTimeEqual', 'toBytes', 'toHex', 'fromHex', 'newHasher', 'update', 'digest', 'digestHex'], types: ['Hasher'] },
  'csv': { values: ['parse', 'parseWithHeader', 'stringify', 'stringifyRecords', 'rows', 'recordRows'], types: ['CsvOptions'] },
  'encoding': { values: ['utf8Bytes', 'base64Encode', 'base64UrlEncode', 'base64Decode', 'base64UrlDecode', 'hexEncode', 'hexDecode', 'urlEncode', 'urlDecode', 'parseQuery', 'buildQuery', 'base64EncodeString', 'base64DecodeString', 'hash'], types: [] },
  'random': { values: ['seed', 'fromEntropy', 'nextInt', 'float', 'randInt', 'boolean', 'choice', 'shuffle', 'shuffleInPlace', 'sample', 'reseed', 'next', 'int', 'real', 'flip', 'pick', 'shuffled'], types: ['Rng', 'IntDraw', 'FloatDraw', 'BoolDraw', 'Draw'] },
  'bignum': { values: ['bigInt', 'parseBigInt', 'zero', 'one', 'add', 'sub', 'mul', 'div', 'mod', 'pow', 'modPow', 'neg', 'abs', 'cmp', 'eq', 'lt', 'lte', 'gt', 'gte', 'toString', 'toInt64', 'toFloat64', 'sign'], types: [] },
  'decimal': { values: ['RoundHalfUp', 'RoundHalfEven', 'RoundFloor', 'RoundCeil', 'RoundDown', 'decimal', 'fromInt', 'fromFloat', 'zero', 'one', 'add', 'sub', 'mul', 'div', 'pow', 'neg', 'abs', 'cmp', 'eq', 'lt', 'lte', 'gt', 'gte', 'round', 'setScale', 'scale', 'toString', 'toInt64', 'toFloat64'], types: ['RoundingMode'] },
  'yaml': { values: ['parse', 'parseAll', 'stringify', 'stringifyAll'], types: [] },
  'jq': { values: ['jq', 'jqFirst'], types: [] },
  'bytes': { values: ['slice', 'u16FromBe', 'u32FromBe', 'u64FromBe', 'u16FromLe', 'u32FromLe', 'u64FromLe', 'u16ToBe', 'u32ToBe', 'u64ToBe', 'u16ToLe', 'u32ToLe', 'u64ToLe', 'f32ToBits', 'f32FromBits', 'f64ToBits', 'f64FromBits', 'f32ToBe', 'f32FromBe', 'f64ToBe', 'f64FromBe', 'f32ToLe', 'f32FromLe', 'f64ToLe', 'f64FromLe'], types: [] },
  'datetime': { values: ['Sun', 'Mon', 'Tue', 'Wed', 'Thu', 'Fri', 'Sat', 'isLeapYear', 'daysInMonth', 'toEpochDay', 'fromEpochDay', 'date', 'time', 'dateTime', 'dateOf', 'timeOf', 'atTime', 'atStartOfDay', 'toTimestamp', 'fromTimestamp', 'now', 'today', 'withOffset', 'offsetOf', 'toInstant', 'atOffset', 'toOffset', 'toUtc', 'nowAt', 'weekday', 'dayOfYear', 'addDays', 'addMonths', 'addYears', 'addPeriod', 'millis', 'seconds', 'minutes', 'hours', 'days', 'plus', 'minus', 'scale', 'toMillis', 'toSeconds', 'toMinutes', 'toHours', 'toDays', 'between', 'plusDuration', 'minusDuration', 'period', 'compareDate', 'compare', 'isBefore', 'isAfter', 'toIsoDate', 'toIsoTime', 'toIso', 'toIsoOffset', 'toIsoOffsetDateTime', 'parseIsoDate', 'parseIsoTime', 'parseIso', 'parseIsoOffset', 'parseIsoOffsetDateTime'], types: ['Date', 'Time', 'DateTime', 'Duration', 'Period', 'OffsetDateTime', 'Weekday'] },
  'test': { values: ['expect', 'toBe', 'toBeNull', 'toSatisfy', 'toSucceed', 'toFail', 'toFailWith', 'test', 'withFixture', 'suite', 'report', 'run'], types: [] },
};

// One import line per module, every name under an alias of its own so that
// names shared by several modules (parse, toString, ...) do not clash.
function importEverything() {
  return Object.entries(EXPORTS).map(([module, { values, types }]) => {
    const names = [...values, ...types].map((n) => `${n} as ${module}_${n}`);
    return `import { ${names.join(', ')} } from "std/${module}"`;
  }).join('\n') + '\n';
}

test('a file importing every export of the service and data modules gets only unused-import hints', async () => {
  const ws = workspace({});
  const ed = new Editor();
  await ed.initialize(ws.dir);
  const uri = ws.uri('everything.kiv');
  await ed.open(uri, importEverything());
  const published = await ed.diagnosticsFor(uri, 0);
  const names = Object.values(EXPORTS).reduce((n, m) => n + m.values.length + m.types.length, 0);
  assert.deepEqual(published.diagnostics.filter((d) => d.severity !== 4).map((d) => d.message), []);
  assert.equal(published.diagnostics.length, names, 'one hint per imported name');
  await ed.stop();
});

test('a program using datetime, csv, http and test together checks clean', async () => {
  const program = fs.readFileSync(path.join(__dirname, 'fixtures', 'orders_service.kiv'), 'utf8');
  assert.ok(program.split('\n').length >= 200);
  const ws = workspace({ 'orders.kiv': program });
  const ed = new Editor();
  await ed.initialize(ws.dir);
  const uri = ws.uri('orders.kiv');
  await ed.open(uri, program);
  const published = await ed.diagnosticsFor(uri, 0);
  assert.deepEqual(published.diagnostics.map((d) => [d.range.start.line + 1, d.message]), []);
  // The same program with one wrong use of a datetime function is refused.
  await ed.change(uri, program.replace('addMonths(order["placed"], 1)', 'addMonths(order["placed"], "one")'));
  const broken = await ed.diagnosticsFor(uri, 1);
  assert.equal(broken.diagnostics.filter((d) => d.severity === 1).length, 1);
  await ed.stop();
});
