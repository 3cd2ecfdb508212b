/*
 * Holds the table that the module tests compare the embedded standard library against. Each row
 * becomes one test parameter in stdlib_modules_test.cpp, where the exports, foreign declarations
 * and imports parsed from that module must equal it. The comparison works both ways: a name added
 * to a module without a change here fails just as a missing one does. Row order matters too, since
 * one test walks the table and STD_MODULES side by side by index.
 */
#pragma once
// What each standard-library module must export and declare. One entry per module,
// in catalogue order: the module's author corrects their own entry only.
#include <ostream>
#include <string>
#include <vector>

namespace kiv::lsp::testing {

// One exported name and how often it is declared. The constructors are not explicit, so a row can
// mix bare strings with braced pairs: in std/iter, "for" converts to a name with one declaration,
// while {"while", 2} gives a name with two.
struct ExpectedValue {
  // Takes const char* because a literal in a braced list would otherwise need two user-defined
  // conversions, first to std::string and then to this type, and the language allows only one in
  // an implicit conversion.
  ExpectedValue(const char* n) : name(n) {}
  // For names declared more than once. Such a name is listed a single time, at the place of its
  // first declaration: std/number has {"toInt32", 2} right after "parseFloat64", wherever the
  // second declaration stands.
  ExpectedValue(const char* n, int count) : name(n), overloads(count) {}
  std::string name;
  // An exported `var` adds to this count as well, because exports_of sends both kinds through the
  // same counter. A destructuring `val` adds nothing.
  int overloads = 1;  // `export val` declarations of the name
};

// Rows fill these members by position, path first and imports last, so reordering or inserting a
// member changes the meaning of every row. Both values and types accept bare strings, so swapping
// those two could still compile and show up only as failing tests.
struct ExpectedModule {
  // Must equal the STD_MODULES entry at the same index. The part after the slash names the test
  // instance, so it has to be unique in the table and use only letters, digits or underscores.
  std::string path;
  // Compared as a vector, so moving a first declaration past another one in the module means
  // moving its entry here too. A name starting with an underscore is rejected even when both sides
  // agree.
  std::vector<ExpectedValue> values;  // in source order
  // Only exported type declarations belong here. An empty list is a claim in itself: std/io fails
  // as soon as it exports a type.
  std::vector<std::string> types;     // in source order
  // Counts single bindings, not blocks: two blocks with three and two names give 5. Only the
  // number is compared here; the names are looked up in the runtime archive by another test.
  int foreign = 0;                    // declarations in `import foreign "kiv-runtime"` blocks
  // Turned into a std::set before the comparison, so order and repeats carry no meaning. Imports
  // of paths outside the catalogue are dropped on the parsed side and need no entry.
  std::vector<std::string> imports;   // standard-library modules imported, any order
};

// GoogleTest finds this by argument-dependent lookup when it prints a test parameter, so it must
// stay in the namespace of ExpectedModule. Printing the path alone keeps failure output short.
inline void PrintTo(const ExpectedModule& module, std::ostream* out) { *out << module.path; }

// clang-format off
inline const std::vector<ExpectedModule> EXPECTED_STD_MODULES = {

{"std/io",
 {"readLine", "readAll", "lines", "print", "printErr", "args", "prompt", "exit", "stdinStream"},
 {}, 5, {}},

{"std/json",
 {"fromJson", "toJsonString", "toJson"},
 {}, 1, {}},

{"std/string",
 {"trim", "trimStart", "trimEnd", "toUpper", "toLower", "substring", "indexOf", "lastIndexOf", "isBlank",
  "contains", "startsWith", "endsWith", "split", "join", "replace", "replaceAll", "repeat", "at", "charCode",
  "byteAt", "lengthBytes", "fromCharCode", "lines", "codePointAt", "fromCodePoints", "padStart", "padEnd",
  "fromUtf8", "toString"},
 {}, 24, {"std/iter"}},

{"std/number",
 {"MAX_UINT8", "MIN_INT8", "MAX_INT8", "MAX_UINT16", "MIN_INT16", "MAX_INT16", "MAX_UINT32", "MIN_INT32",
  "MAX_INT32", "MAX_UINT64", "MIN_INT64", "MAX_INT64", "parseInt32", "parseInt64", "parseUInt8", "parseUInt16",
  "parseUInt32", "parseUInt64", "parseFloat32", "parseFloat64", {"toInt32", 2}, "toFloat64", "toFloat32",
  {"toUInt8", 2}, {"toInt8", 2}, {"toUInt16", 2}, {"toInt16", 2}, {"toUInt32", 2}, "toInt64", {"toUInt64", 2},
  "isInt32", "isFloat64", "tryParseInt32", "tryParseInt64", "tryParseUInt8", "tryParseUInt16", "tryParseUInt32",
  "tryParseUInt64", "tryParseFloat32", "tryParseFloat64"},
 {}, 35, {}},

{"std/array",
 {"push", "slice", "arrayAllocate", "arrayAllocateFilled", "length", "indexOf", "reverse", "set", "at",
  "partition", "zip", "unique", "chunk", "compact", "sort", "sortBy", "lowerBound", "upperBound", "bisectLeft",
  "bisectRight", "binarySearch", "searchBy", "insertSorted", "countInRange", "sum", "product", "min", "max",
  "minBy", "maxBy", "append", "prepend", "scan", "groupBy", "countBy", "findIndex", "findLast", "findLastIndex",
  "dedupBy"},
 {}, 5, {"std/iter"}},

{"std/iter",
 {"for", {"while", 2}, {"range", 2}, "iterOf", "iter", "concat", "map", "filter", "reduce", "find", "some",
  "every", "findMap", "flatMap", "take", "drop", "takeWhile", "dropWhile", "flatten", "sliding", "pairwise",
  "zipWith", "intersperse", "dedup", "count", "repeat", "cycle"},
 {}, 6, {}},

{"std/object",
 {"keys", "values", {"entries", 2}, "fromEntries", "merge", "pick", "omit", "mapValues", "get", "isEmpty",
  "error", "isError", "isOk", "isNull", "unwrapOr"},
 {}, 3, {"std/array", "std/iter"}},

{"std/fs",
 {"readFile", "writeFile", "appendFile", "readLines", "readJson", "writeJson", "exists", "isFile", "isDir",
  "stat", "ls", "mkdir", "rm", "cp", "mv", "readFileBytes", "writeFileBytes", "writeLines", "glob", "tempFile",
  "tempDir", "withTempFile", "withTempDir", "chmod", "symlink", "readlink", "isSymlink", "lstat", "touch",
  "realpath", "openRead", "readChunk", "closeStream"},
 {"StatOpts", "LsOpts", "MkdirOpts", "RmOpts", "WriteJsonOpts", "TempFileOpts", "FileStat"}, 32, {}},

{"std/ffi",
 {"cstr", "withCstr", "alloc", "free", "peekU8", "peekU16", "peekU32", "peekU64", "peekI32", "peekI64",
  "peekF32", "peekF64", "peekPtr", "pokeU8", "pokeU16", "pokeU32", "pokeU64", "pokeI32", "pokeI64", "pokeF32",
  "pokeF64", "pokePtr"},
 {}, 21, {}},

{"std/http",
 {"fetch", "fetchWith", "fetchJson", "postJson", "json", "text", "redirect", "notFound", "badRequest",
  "parseBody", "matchPath", "serve", "parse", "build", "join", "withQuery", "withPath"},
 {"HttpRequest", "HttpResponse", "HttpOptions", "Url"}, 6, {}},

{"std/template",
 {"renderWith", "render"},
 {}, 2, {}},

{"std/async",
 {"async", "await", "parallel", "race", "timeout", "retry", "threadPool", "poolAsync", "worker", "request",
  "message", "close", "shared", "get", "set", "withLock", "frozen"},
 {}, 0, {}},

{"std/test",
 {"expect", "toBe", "toBeNull", "toSatisfy", "toSucceed", "toFail", "toFailWith", "test", "withFixture", "suite",
  "report", "run"},
 {}, 0, {"std/io", "std/string", "std/array", "std/iter", "std/env", "std/json", "std/time"}},

{"std/time",
 {"now", "sleep", "sleepMicros", "startTimer", "elapsed", "toIso", "format", "fromIso", "parse"},
 {}, 9, {}},

{"std/datetime",
 {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "isLeapYear", "daysInMonth", "toEpochDay", "fromEpochDay",
  "date", "time", "dateTime", "dateOf", "timeOf", "atTime", "atStartOfDay", "toTimestamp", "fromTimestamp", "now",
  "today", "withOffset", "offsetOf", "toInstant", "atOffset", "toOffset", "toUtc", "nowAt", "weekday", "dayOfYear",
  "addDays", "addMonths", "addYears", "addPeriod", "millis", "seconds", "minutes", "hours", "days", "plus",
  "minus", "scale", "toMillis", "toSeconds", "toMinutes", "toHours", "toDays", "between", "plusDuration",
  "minusDuration", "period", "compareDate", "compare", "isBefore", "isAfter", "toIsoDate", "toIsoTime", "toIso",
  "toIsoOffset", "toIsoOffsetDateTime", "parseIsoDate", "parseIsoTime", "parseIso", "parseIsoOffset",
  "parseIsoOffsetDateTime"},
 {"Date", "Time", "DateTime", "Duration", "Period", "OffsetDateTime", "Weekday"}, 0,
 {"std/string", "std/array", "std/number", "std/object", "std/time"}},

{"std/path",
 {"basename", "dirname", "extname", "stem", "isAbsolute", "normalize", "resolve", "join", "split", "relative"},
 {}, 9, {"std/iter"}},

{"std/math",
 {"PI", "E", "INFINITY", "NAN", "floor", "ceil", "round", "trunc", "sqrt", "pow", "exp", "log", "log2", "log10",
  "sin", "cos", "tan", "asin", "acos", "atan", "atan2", "abs", "min", "max", "clamp", "sign", "isNaN",
  "isFinite", "random", "toFixed"},
 {}, 30, {}},

{"std/env",
 {"getEnv", "setEnv", "unsetEnv", "environ"},
 {}, 4, {}},

{"std/bytes",
 {"slice", "u16FromBe", "u32FromBe", "u64FromBe", "u16FromLe", "u32FromLe", "u64FromLe", "u16ToBe", "u32ToBe",
  "u64ToBe", "u16ToLe", "u32ToLe", "u64ToLe", "f32ToBits", "f32FromBits", "f64ToBits", "f64FromBits", "f32ToBe",
  "f32FromBe", "f64ToBe", "f64FromBe", "f32ToLe", "f32FromLe", "f64ToLe", "f64FromLe"},
 {}, 4, {"std/array", "std/number"}},

{"std/regex",
 {"compile", "isMatch", "find", "findAll", "replace", "replaceAll", "split", "matches"},
 {"Match"}, 6, {}},

{"std/crypto",
 {"sha256", "sha256Hex", "sha512", "sha512Hex", "sha1", "sha1Hex", "md5", "md5Hex", "hashString", "hmacSha256",
  "hmacSha256Hex", "randomBytes", "uuidV4", "uuidV7", "constantTimeEqual", "toBytes", "toHex", "fromHex",
  "newHasher", "update", "digest", "digestHex"},
 {"Hasher"}, 12, {"std/string", "std/encoding"}},

{"std/csv",
 {"parse", "parseWithHeader", "stringify", "stringifyRecords", "rows", "recordRows"},
 {"CsvOptions"}, 3, {"std/array", "std/iter", "std/object", "std/string"}},

{"std/encoding",
 {"utf8Bytes", "base64Encode", "base64UrlEncode", "base64Decode", "base64UrlDecode", "hexEncode", "hexDecode",
  "urlEncode", "urlDecode", "parseQuery", "buildQuery", "base64EncodeString", "base64DecodeString", "hash"},
 {}, 1, {"std/string", "std/array", "std/object", "std/iter"}},

{"std/random",
 {"seed", "fromEntropy", "nextInt", "float", "randInt", "boolean", "choice", "shuffle", "shuffleInPlace",
  "sample", "reseed", "next", "int", "real", "flip", "pick", "shuffled"},
 {"Rng", "IntDraw", "FloatDraw", "BoolDraw", "Draw"}, 4, {"std/array", "std/iter"}},

{"std/bignum",
 {"bigInt", "parseBigInt", "zero", "one", "add", "sub", "mul", "div", "mod", "pow", "modPow", "neg", "abs", "cmp",
  "eq", "lt", "lte", "gt", "gte", "toString", "toInt64", "toFloat64", "sign"},
 {}, 18, {}},

{"std/decimal",
 {"RoundHalfUp", "RoundHalfEven", "RoundFloor", "RoundCeil", "RoundDown", "decimal", "fromInt", "fromFloat",
  "zero", "one", "add", "sub", "mul", "div", "pow", "neg", "abs", "cmp", "eq", "lt", "lte", "gt", "gte", "round",
  "setScale", "scale", "toString", "toInt64", "toFloat64"},
 {"RoundingMode"}, 19, {}},

{"std/net",
 {"udpBind", "udpRecv", "udpRecvFrom", "udpSendTo", "udpSetNonblocking", "udpClose", "tcpListen", "tcpAccept",
  "tcpConnect", "tcpRecv", "tcpSend", "tcpSetNonblocking", "tcpClose", "tcpStream"},
 {"Datagram", "TcpPeer"}, 13, {}},

{"std/process",
 {"exec", "shell", "cwd", "chdir", "spawn", "readStdout", "kill", "wait", "stdoutStream", "hostname", "platform",
  "arch", "cpuCount", "pid", "ppid", "username", "homeDir", "tempDir", "uptime", "loadAverage", "memInfo"},
 {"ExecResult", "ProcessHandle", "MemInfo"}, 20, {}},

{"std/tty",
 {"rawMode", "readKey"},
 {}, 2, {}},

{"std/signal",
 {"waitSignal"},
 {}, 1, {}},

{"std/yaml",
 {"parse", "parseAll", "stringify", "stringifyAll"},
 {}, 4, {}},

{"std/jq",
 {"jq", "jqFirst"},
 {}, 1, {"std/array"}},

{"std/stream",
 {"readStream", "lines", "linesMax", "chunks", "writeStream", "writeLines", "drain", "collect", "readText",
  "close", "promise"},
 {}, 0, {}},

{"std/compress",
 {"gunzip", "gzip", "inflate", "deflate"},
 {}, 0, {}},

{"std/archive",
 {"untar", "manifest", "files", "entries", "header", "body"},
 {"TarHeader", "TarFile"}, 0, {}},

{"std/event",
 {"emitter", "send", "request", "drain", "stop", "bus", "on", "once", "off", "emit", "listenerCount"},
 {"Listener", "Bus", "Sub"}, 0, {"std/array", "std/iter", "std/async"}},

};
// clang-format on

}  // namespace kiv::lsp::testing
