// jq queries: results and error stages, the empty-match guard, the jq thread,
// and agreement with the jq command-line tool on a table of filters.
#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "json_test_support.hpp"
#include "record_fixture.hpp"
#include "rt/record.hpp"

using namespace kiv::rt;
using namespace kiv::rt::test;

// The jq library itself leaks a few bytes in `index`/`indices` on arrays; the
// leak checker of sanitised builds is told to leave the library's own
// allocations alone.
extern "C" const char* __lsan_default_suppressions() { return "leak:libjq.so\n"; }

namespace {

// Runs filters through kiv_jq_query and checks what comes back: an array value holding the outputs
// in order, or an error value with a message. The usual path is parse, then query, then compact or
// error_message, so that expectations can be written as plain text. Inputs that JSON text cannot
// give, such as maps, bigints and strings that are not UTF-8, are built by hand in stack boxes,
// and their payloads are released by hand. The last test stores no expected results: it gives the
// same input and filter to the jq tool and compares outputs, or the wording of the error. Tests
// share no state but the process itself, whose threads one of them inspects.
OwnedVal parse(std::string_view text) { return OwnedVal(kiv_parse_json(str(text).get())); }

// The runtime string made from the filter is a temporary that lives until the call returns. The
// result has one box around however many outputs there are, so a filter with one output still
// gives an array of length 1.
OwnedVal query(const TaggedVal* input, std::string_view filter) {
  return OwnedVal(kiv_jq_query(input, str(filter).get()));
}

TEST(Jq, OutputsComeBackAsValues) {
  OwnedVal rec = parse("{\"a\":1}");
  OwnedVal r = query(rec.get(), ".");
  // ASSERT rather than EXPECT, because the lines below read the payload as an array header and
  // would misread any other kind.
  ASSERT_EQ(r.get()->tag, KIV_TAG_ARRAY);
  const ArrayHeader* a = array_of_box(r.get());
  ASSERT_EQ(a->length, 1u);
  EXPECT_EQ(static_cast<const TaggedVal*>(a->data)[0].tag, KIV_TAG_RECORD);
  EXPECT_EQ(compact(r.get()), "[{\"a\":1}]");

  OwnedVal nums = parse("[1,2,3]");
  // A filter with no outputs gives an empty array, which is neither null nor an error.
  EXPECT_EQ(compact(query(nums.get(), "empty").get()), "[]");
  OwnedVal each = query(nums.get(), ".[]");
  // The third output is 3. The tag is checked as well as the text, since an INT64 holding 3 would
  // print the same.
  EXPECT_EQ(static_cast<const TaggedVal*>(array_of_box(each.get())->data)[2].tag, KIV_TAG_INT32);
  EXPECT_EQ(compact(query(nums.get(), ".[] | select(. > 1)").get()), "[2,3]");
  EXPECT_EQ(compact(query(nums.get(), ".[] | null").get()), "[null,null,null]");

  KivMap* m = kiv_map_alloc(0, 0);
  map_set_text(m, "a", "text");
  // The box lives on the stack and only points at the map. The map's reference stays with m and is
  // given up by kiv_map_release below.
  TaggedVal map_box{KIV_TAG_MAP, {}, ptr_payload(m)};
  OwnedVal s = query(&map_box, ".a");
  EXPECT_EQ(static_cast<const TaggedVal*>(array_of_box(s.get())->data)[0].tag, KIV_TAG_STRING);
  EXPECT_EQ(compact(s.get()), "[\"text\"]");
  EXPECT_EQ(compact(&map_box), "{\"a\":\"text\"}");  // input untouched
  kiv_map_release(m);

  // A bigint box with a zero payload enters the filter as null, matching what the JSON writer
  // prints for it.
  TaggedVal big{KIV_TAG_BIGINT, {}, 0};
  EXPECT_EQ(compact(query(&big, ".").get()), "[null]");
}

// Values that the library gets or gives back outside the plain cases: numbers
// whose text decides their kind, nesting past a hundred levels both ways, and
// input text that is not UTF-8. Each must come back as it would through JSON
// text.
TEST(Jq, ValuesAtTheEdgesOfTheirTextComeBackAsThroughText) {
  // Two of these have already changed or will change on the way: 18446744073709551615 is past the
  // int64 range, so parsing makes it the double 2^64, while 9007199254740993 parses as an exact
  // INT64 but becomes 9007199254740992 once it is a double.
  OwnedVal nums = parse("[0.5,-3,18446744073709551615,9007199254740993,1e300]");
  const struct {
    const char* filter;
    const char* expected;
  } cases[] = {
      {"[nan, infinite, -infinite]", "[[null,1.7976931348623157e+308,-1.7976931348623157e+308]]"},
      {"[1e15 - 1, 1e15, 1e16, 1e17, -0, -(1e15 - 1), 0.1 + 0.2]",
       "[[999999999999999,1000000000000000,1e+16,1e+17,0,-999999999999999,0.30000000000000004]]"},
      {".", "[[0.5,-3,18446744073709551616.0,9007199254740992,1e+300]]"},
      {"[.[] / 7]",
       "[[0.07142857142857142,-0.42857142857142855,2635249153387078700,1286742750677284.5,1.4285714285714286e+299]]"},
      {"reduce range(120) as $i (0; [.]) | [paths] | length", "[120]"},
  };
  // The text of an output decides its kind. 1e15 returns as an integer, as a double would print
  // with ".0", but 1e16 is spelled with an exponent and returns as a double. 2^64 / 7 returns as
  // the integer 2635249153387078700: 17 significant digits padded with zeros, which is not itself
  // a double. NaN turns into null and the infinities into the largest finite doubles.
  for (const auto& c : cases) EXPECT_EQ(compact(query(nums.get(), c.filter).get()), c.expected) << c.filter;
  // 130 arrays are past the 127 levels the JSON reader accepts. The filter itself runs to its end,
  // so the message speaks of reading the output and not of the filter.
  std::string too_deep = error_message(query(nums.get(), "reduce range(130) as $i (0; [.])").get());
  EXPECT_EQ(too_deep.rfind("jq: cannot read output: ", 0), 0u) << too_deep;

  // 120 levels lie between the hundred named above and the limit of 127. The identity filter must
  // return them all, inside the one extra array that holds the outputs.
  std::string deep = std::string(120, '[') + "1" + std::string(120, ']');
  OwnedVal nested = parse(deep);
  EXPECT_EQ(compact(query(nested.get(), "[paths] | length").get()), "[120]");
  EXPECT_EQ(compact(query(nested.get(), ".").get()), "[" + deep + "]");

  // A string that is not UTF-8 reaches the library as its text would.
  TaggedVal bad{KIV_TAG_STRING,
                {},
                ptr_payload(make_string("a\xff"
                                        "b\xc3"))};
  // Each bad byte becomes one U+FFFD, code point 65533, so the string has four characters: a,
  // 65533, b, 65533. The literals are split before "b" because b is a hex digit and would
  // otherwise be read as part of the \x escape.
  EXPECT_EQ(compact(query(&bad, "[., length, explode]").get()),
            "[[\"a\xEF\xBF\xBD"
            "b\xEF\xBF\xBD\",4,[97,65533,98,65533]]]");
  release_tagged_payload(bad.tag, bad.payload);
}

// Members reach the filter in the order of their names, as the value's JSON
// text lists them, whatever order a record's layout or a map's insertions
// have; records of one layout share its names.
TEST(Jq, MembersReachTheFilterInNameOrder) {
  // Ages 3 and 7 tell the two records apart, so the 7 expected from .age must come from the outer
  // one. Only outer is released at the end; inner is handed over to it here.
  SealedRecord* inner = new_person(make_string("in"), 3, nullptr, false);
  SealedRecord* outer = new_person(make_string("out"), 7, nullptr, true, inner);
  TaggedVal person{KIV_TAG_RECORD, {}, ptr_payload(outer)};
  // Both records have the same layout, so the same five sorted names are expected at both levels.
  // inner.inner was never set and reads as null.
  EXPECT_EQ(
      compact(query(&person, "[keys_unsorted, (.inner | keys_unsorted), .inner.name, .inner.inner, .age]").get()),
      "[[[\"age\",\"inner\",\"name\",\"ok\",\"tags\"],[\"age\",\"inner\",\"name\",\"ok\",\"tags\"],\"in\",null,7]]");
  record_release(outer);

  KivMap* m = kiv_map_alloc(0, 0);
  // Integer keys become text and are sorted as text: "-1", "10", "2", since '-' comes before '1'
  // and '1' before '2'. Numeric order would put 2 ahead of 10. The value under "2" is 2 * 100 =
  // 200.
  for (int64_t k : {10, 2, -1}) {
    TaggedVal v{KIV_TAG_INT32, {}, static_cast<uint64_t>(k * 100)};
    kiv_map_set_int(m, k, &v);
  }
  TaggedVal map_box{KIV_TAG_MAP, {}, ptr_payload(m)};
  EXPECT_EQ(compact(query(&map_box, "[keys_unsorted, .[\"2\"]]").get()), "[[[\"-1\",\"10\",\"2\"],200]]");
  kiv_map_release(m);

  // A layout naming a field twice: the later one is the member.
  static const NamedDesc* twice = NamedDescBuilder()
                                      .field("a", 24, KIV_FIELD_INT64)
                                      .field("b", 32, KIV_FIELD_INT64)
                                      .field("a", 40, KIV_FIELD_INT64)
                                      .build();
  // A name that is not UTF-8 reaches the library as the value's text would.
  static const NamedDesc* odd = NamedDescBuilder().field("k\xff", 24, KIV_FIELD_INT64).build();
  // Builds a record by hand: 24 bytes of header, then 8 bytes per field, matching the offsets 24,
  // 32 and 40 in the layouts above. The memory comes zeroed, so header fields not set here are
  // zero. The record keeps a bare pointer to its layout, which is why the layouts are static.
  auto record_of = [](const NamedDesc* desc, std::vector<int64_t> fields) {
    auto* r = static_cast<SealedRecord*>(mem_alloc_zeroed(24 + 8 * fields.size()));
    // One reference, which goes with the returned box into the array; no record is released on its
    // own.
    r->count = 1;
    r->size = static_cast<uint32_t>(24 + 8 * fields.size());
    r->named_desc = desc;
    std::memcpy(reinterpret_cast<uint8_t*>(r) + 24, fields.data(), 8 * fields.size());
    return TaggedVal{KIV_TAG_RECORD, {}, ptr_payload(r)};
  };
  // Two records of the same layout come first, so that the names prepared for one are used for the
  // other as well. Field values 1, 2, 3 give a = 3 from offset 40, not 1 from offset 24, and 4, 5,
  // 6 give a = 6.
  ArrayHeader* both = kiv_array_alloc(3);
  for (TaggedVal r : {record_of(twice, {1, 2, 3}), record_of(twice, {4, 5, 6}), record_of(odd, {9})})
    kiv_array_push_tagged(both, &r);
  TaggedVal array_box{KIV_TAG_ARRAY, {}, ptr_payload(both)};
  EXPECT_EQ(compact(query(&array_box, "[.[0], .[1].a, (.[2] | keys_unsorted)]").get()),
            "[[{\"a\":3,\"b\":2},6,[\"k\xEF\xBF\xBD\"]]]");
  release_tagged_payload(KIV_TAG_ARRAY, ptr_payload(both));
}

// An output that only its text can carry, met after other members and
// elements were already made: those are let go and the text gives the value.
TEST(Jq, OutputsTakenThroughTextPartWayComeBackWhole) {
  // 55296 is 0xD800, a lone surrogate, which has no UTF-8 form and is expected back as U+FFFD. The
  // first filter has it as a key after finished members, the second as a value inside an object
  // that follows a finished element.
  OwnedVal one = parse("1");
  const struct {
    const char* filter;
    const char* expected;
  } cases[] = {
      {"{a: \"x\", b: [1, {c: 2}], ([55296] | implode): 1}", "[{\"a\":\"x\",\"b\":[1,{\"c\":2}],\"\xEF\xBF\xBD\":1}]"},
      {"[\"s\", {k: [55296] | implode}]", "[[\"s\",{\"k\":\"\xEF\xBF\xBD\"}]]"},
  };
  for (const auto& c : cases) EXPECT_EQ(compact(query(one.get(), c.filter).get()), c.expected) << c.filter;
  // The same switch to text, caused by depth: "a" is made first, then 110 nested arrays follow.
  // With the object around them they stay under the reader's limit of 127, so the text can still
  // be read.
  std::string nested = std::string(110, '[') + "0" + std::string(110, ']');
  EXPECT_EQ(compact(query(one.get(), "{a: \"x\", d: (reduce range(110) as $i (0; [.]))}").get()),
            "[{\"a\":\"x\",\"d\":" + nested + "}]");
}

TEST(Jq, ErrorsNameTheirStage) {
  // Parse and compile failures name their stage, while a failure at run time has only "jq: "
  // before its own message. The "boom" filter fails on the third element, after 1 and 2 were
  // output: those are dropped and the error alone is the result.
  OwnedVal nums = parse("[1,2,3]");
  struct Case {
    const char* filter;
    const char* prefix;
  } cases[] = {
      {".[", "jq: parse error: "},
      {"{a:", "jq: parse error: "},
      {"nosuchfn(1)", "jq: compile error: "},
      {"$undefined_var", "jq: compile error: "},
      {".[] | if . == 3 then error(\"boom\") else . end", "jq: boom"},
      {".a", "jq: Cannot index array with"},
      {"{} | error", "jq: (not a string): {}"},
  };
  for (const Case& c : cases) {
    std::string msg = error_message(query(nums.get(), c.filter).get());
    // rfind with position 0 can match only at the start, so this is a prefix test. The rest of the
    // message is the library's wording and is left open.
    EXPECT_EQ(msg.rfind(c.prefix, 0), 0u) << c.filter << " gave " << msg;
    EXPECT_EQ(msg.find("_kiv_"), std::string::npos) << msg;
  }
  // A null filter and one that is not UTF-8 share a message without the "jq: " prefix, which sets
  // them apart from errors about a filter's content.
  EXPECT_EQ(error_message(OwnedVal(kiv_jq_query(nums.get(), nullptr)).get()), "invalid jq filter string");
  EXPECT_EQ(error_message(query(nums.get(), "\"\xff\"").get()), "invalid jq filter string");
}

TEST(Jq, EmptyMatchGlobalSubstitutionIsRefusedNotHung) {
  OwnedVal s = parse("\"abc\"");
  // Each of these matches the empty string at offset 0, where a global replacement that moves on
  // by the length of the match would never advance. "b*" does so because "abc" starts with a. The
  // "g" flag makes sub global, so it needs the same guard as gsub.
  for (const char* f :
       {"gsub(\"\"; \"x\")", "gsub(\"b*\"; \"-\")", "gsub(\"^\"; \">\"; \"x\")", "sub(\"\"; \"x\"; \"g\")"}) {
    EXPECT_EQ(error_message(query(s.get(), f).get()).rfind("jq: empty regular expression match", 0), 0u) << f;
  }
  // Empty matches only at the very end do not loop, and still work.
  EXPECT_EQ(compact(query(s.get(), "gsub(\"$\"; \"!\")").get()), "[\"abc!\"]");
  EXPECT_EQ(compact(query(s.get(), "gsub(\"b\"; \"B\")").get()), "[\"aBc\"]");
  // Without the "g" flag an empty match is replaced once, at the start, so the guard must let this
  // through.
  EXPECT_EQ(compact(query(s.get(), "sub(\"\"; \"x\")").get()), "[\"xabc\"]");
}

// Reads the hexadecimal SigBlk mask from the text of a /proc status file. Signal n is bit n - 1,
// so SIGTERM, 15, is bit 14. A missing line gives false, which the checks for blocked signals then
// report.
bool has_signal_blocked(const std::string& status, int sig) {
  auto pos = status.find("SigBlk:");
  if (pos == std::string::npos) return false;
  unsigned long long mask = std::strtoull(status.c_str() + pos + 7, nullptr, 16);
  return (mask >> (sig - 1)) & 1;
}

TEST(Jq, RunsOnOneThreadWithAsyncSignalsBlocked) {
  OwnedVal one = parse("1");
  // A query has to run first, so that the thread exists even when this test is run alone.
  EXPECT_EQ(compact(query(one.get(), ". + 1").get()), "[2]");
  int found = 0;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    std::getline(comm, name);
    // comm holds the thread's name, which is how the jq thread is told from the test's own and any
    // others.
    if (name != "kiv-jq") continue;
    ++found;
    std::stringstream status;
    status << std::ifstream(task.path() / "status").rdbuf();
    EXPECT_TRUE(has_signal_blocked(status.str(), SIGTERM));
    EXPECT_TRUE(has_signal_blocked(status.str(), SIGINT));
    // SIGSEGV is raised by the faulting thread itself. Were it blocked there, the kernel would end
    // the process without running a handler.
    EXPECT_FALSE(has_signal_blocked(status.str(), SIGSEGV));
  }
  // Exactly one, however many queries ran before: a thread per query, or none, would fail here.
  EXPECT_EQ(found, 1);
}

// ---- Against the jq command-line tool -------------------------------------

struct RefCase {
  const char* input;
  const char* filter;
};

// No results are stored, so a new row needs only an input and a filter. The rows at the end are
// meant to fail: first at run time, then in parsing, then in compiling.
const RefCase kRefCases[] = {
    {"{\"a\":{\"b\":[1,2,3]},\"c\":\"x\"}", ".a.b"},
    {"{\"a\":{\"b\":[1,2,3]}}", ".a.b[0], .a.b[-1], .a.b[1:3], .a.b[5]"},
    {"[1,[2,[3]],{\"k\":4}]", "[..]"},
    {"[1,[2,[3]],{\"k\":4}]", "[.. | numbers]"},
    {"[1,\"a\",null]", "[.[] | .x?]"},
    {"[1,\"a\",null]", "[.[] | tonumber?]"},
    {"{\"a\":null,\"b\":false,\"c\":0}", "[.a // \"d\", .b // \"d\", .c // \"d\", (empty // 5)]"},
    {"{\"a\":1,\"b\":[2,3]}", "[paths]"},
    {"{\"a\":1,\"b\":[2,3]}", "[paths(type == \"number\")], [leaf_paths]"},
    {"{\"a\":1,\"b\":[2,3]}", "getpath([\"b\",1]), setpath([\"b\",0]; 9), delpaths([[\"a\"]])"},
    {"{\"a\":1,\"b\":[2,3]}", "path(..)"},
    {"[{\"n\":\"x\",\"v\":3},{\"n\":\"y\",\"v\":1},{\"n\":\"x\",\"v\":2}]", "map(select(.v > 1))"},
    {"[{\"n\":\"x\",\"v\":3},{\"n\":\"y\",\"v\":1},{\"n\":\"x\",\"v\":2}]", "sort_by(.v), group_by(.n), unique_by(.n)"},
    {"[{\"n\":\"x\",\"v\":3},{\"n\":\"y\",\"v\":1}]", "map(.v) | add, length, (map(.n) | join(\"-\"))"},
    {"{\"b\":2,\"a\":1}", "keys, to_entries, (to_entries | from_entries), has(\"a\"), has(\"z\")"},
    {"{\"b\":2,\"a\":1}", "with_entries(.value += 10), length, map_values(. * 2)"},
    {"[3,1,[2,[1]],1]", "flatten, flatten(1), (flatten | unique), (flatten | sort), length"},
    {"\"a,b, c\"", "split(\",\"), split(\", *\"; null), test(\"B\"; \"i\"), test(\"^a\")"},
    {"\"hello world\"", "length, ascii_upcase, ltrimstr(\"hello \"), startswith(\"he\"), [scan(\"o\")]"},
    {"\"hello world\"",
     "sub(\"o\"; \"0\"), gsub(\"o\"; \"0\"), [match(\"o\"; \"g\").offset], capture(\"(?<w>w\\\\w+)\")"},
    {"null", "1 + 2 * 3, 7 / 2, 7 % 3, -(4), (1 == 1.0), (\"a\" < \"b\"), ([1] + [2]), ({a:1} + {b:2})"},
    {"null", "[true and false, true or false, (null | not), (1 | not)]"},
    {"{\"x\":5}", "{y: .x, \"z\": [.x, .x + 1], (\"k\" + \"2\"): null}"},
    {"[1,2]", "[.[] | {v: .}] , [range(3)], [limit(2; range(10))], first(range(5;9))"},
    {"[1,2]", "reduce .[] as $x (0; . + $x), ([foreach .[] as $x (0; . + $x)]), (. as [$a, $b] | $a - $b)"},
    {"[1,2,3]", "if length > 2 then \"big\" elif length > 1 then \"mid\" else \"small\" end"},
    {"[1,null,\"s\",[],{},true]", "map(type), map(tostring), (.[0] | tojson), (\"[1]\" | fromjson)"},
    {"{\"a\":[{\"b\":1},{\"b\":2}]}",
     ".a[].b, [.a[] | .b] == [1,2], (.a | map(.b) | min, max), any(.a[]; .b == 2), all(.a[]; .b > 1)"},
    {"[1,2,3]", "try error(\"x\") catch ., (.[] | try (if . == 2 then error(\"two\") else . end) catch \"caught\")"},
    {"0.1", ". + 0.2, 1e300 * 1e10, 3.0, 100000000000000000000, -0.5, (1 / 3)"},
    {"[\"b\",\"a\",\"c\"]",
     "sort, reverse, index(\"a\"), indices(\"c\"), contains([\"a\"]), inside([\"a\",\"b\",\"c\",\"d\"])"},
    {"{\"a\":{\"b\":{\"c\":1}}}", "[paths], [.. | objects | keys[]], del(.a.b), to_entries[0].key, (.a.b.c |= . + 1)"},
    {"\"2015-03-05T23:51:47Z\"",
     "fromdate, (fromdate | todate), (\"10\" | tonumber), @base64, @uri, @html, @csv \"\\([1,\"a\"])\""},
    {"[1,2]", "error"},
    {"{}", ".[0]"},
    {"[1]", ".[] | keys"},
    {"[1,2]", ".[] | (if . == 2 then error(\"late\") else . end)"},
    {"null", "{"},
    {"null", "[1,2"},
    {"null", "undefined_function"},
    {"null", "1 as $x | $y"},
};

// Returns the command's standard output and puts the raw wait status into status: 0 only for a
// clean exit with code 0, -1 when no process could be started. Error output is not captured, so
// callers redirect it in cmd.
std::string run_command(const std::string& cmd, int& status) {
  std::FILE* p = popen(cmd.c_str(), "r");
  std::string out;
  if (p == nullptr) {
    status = -1;
    return out;
  }
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  status = pclose(p);
  return out;
}

// A file that cannot be opened gives an empty string, not a failure.
std::string read_text(const std::filesystem::path& p) {
  std::stringstream s;
  s << std::ifstream(p).rdbuf();
  return s.str();
}

// Output lines of the tool, each normalised through our reader and writer so
// that number spelling and key order compare equal.
std::string normalised_lines(const std::string& out) {
  // With -c the tool prints one output per line, so "1\n2\n" becomes "[1,2]" and no output becomes
  // "[]", the same shape as the array from query.
  std::stringstream lines(out);
  std::string line, joined = "[";
  bool first = true;
  while (std::getline(lines, line)) {
    json::ReadResult r = json::read_json(line);
    std::string w;
    if (r.ok) {
      json::write_compact(r.doc, w);
    } else {
      // The marker cannot equal any output of ours, so the comparison fails and shows the line.
      w = "<unreadable " + line + ">";
    }
    joined += (first ? "" : ",") + w;
    first = false;
  }
  return joined + "]";
}

TEST(JqReference, AgreesWithTheCommandLineTool) {
  int status = 0;
  // A shell that cannot find jq exits with a non-zero status, which skips the test instead of
  // failing it.
  run_command("jq --version 2>/dev/null", status);
  if (status != 0) GTEST_SKIP() << "jq command-line tool not available";
  // The process id keeps test processes running at the same time out of each other's files.
  auto dir = std::filesystem::temp_directory_path() / ("kiv-jq-ref-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  for (const RefCase& c : kRefCases) {
    OwnedVal input = parse(c.input);
    ASSERT_FALSE(is_error_value(input.get())) << c.input;
    // The tool gets our rewritten text, so both sides start from the same value and member order.
    // The stream is a temporary, closed at the end of the statement, so the file is complete
    // before the tool reads it.
    std::ofstream(dir / "in.json") << compact(input.get());
    std::ofstream(dir / "filter.jq") << c.filter;
    // The filter goes through a file because many filters hold quotes, $ and backslashes that a
    // shell would change. -S sorts keys as our writer does.
    std::string cmd = "jq -c -S -f '" + (dir / "filter.jq").string() + "' '" + (dir / "in.json").string() + "' 2>'" +
                      (dir / "err.txt").string() + "'";
    std::string out = run_command(cmd, status);
    std::string err = read_text(dir / "err.txt");
    OwnedVal ours = query(input.get(), c.filter);
    std::string our_error = error_message(ours.get());
    if (status == 0) {
      EXPECT_EQ(our_error, "") << c.filter;
      EXPECT_EQ(compact(ours.get()), normalised_lines(out)) << c.filter;
      continue;
    }
    // The tool's output is not compared here. For the "late" row it has already printed 1 before
    // failing, while ours gives the error alone.
    ASSERT_NE(our_error, "") << c.filter << ": the tool failed with " << err;
    if (our_error.rfind("jq: parse error: ", 0) == 0) {
      EXPECT_NE(err.find("syntax error"), std::string::npos) << c.filter << ": " << err;
    } else if (our_error.rfind("jq: compile error: ", 0) == 0) {
      EXPECT_NE(err.find("is not defined"), std::string::npos) << c.filter << ": " << err;
    } else {
      // Drops our "jq: " and looks for the rest anywhere in the tool's message, which puts words
      // of its own in front.
      EXPECT_NE(err.find(our_error.substr(4)), std::string::npos) << c.filter << ": " << our_error << " vs " << err;
    }
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
