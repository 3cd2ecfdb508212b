/*
 * Feeds scripted byte chunks to the CSV row and record streams and compares what comes out,
 * flattened to text, with expected lists. A source is built from a text and cut positions, wrapped
 * by the stream under test, then drained to its end. Errors are kept in the same list as data,
 * marked with "!", so the tests also fix where in the sequence a failure appears. The later tests
 * compare string addresses to check interning, and run the csv-spectrum fixtures whole, split in
 * two at each byte boundary, and byte by byte.
 */
#include <nlohmann/json.hpp>

#include <filesystem>
#include <thread>

#include "stream_test_support.hpp"

using namespace kiv::rt;
using namespace kiv::rt::test;

namespace {

using Strings = std::vector<std::string>;
using Record = std::vector<std::pair<std::string, std::string>>;

// A byte stream delivering `data` in the given chunks (sizes; the rest last).
TaggedVal* chunked(const std::string& data, std::vector<size_t> cuts) {
  // Each cut is an offset from the start of data, not a chunk length: "a,b\r\nc" with {4} gives
  // "a,b\r" and "\nc". A cut that does not advance or lies past the end is skipped, so no chunk is
  // empty.
  std::vector<Step> steps;
  size_t at = 0;
  for (size_t cut : cuts) {
    if (cut <= at || cut > data.size()) continue;
    std::string part = data.substr(at, cut - at);
    steps.push_back(B(part));
    at = cut;
  }
  // A cut equal to the data size leaves no rest, and empty data gives a script without steps.
  if (at < data.size()) steps.push_back(B(data.substr(at)));
  return script(steps);
}

// Rows as "[f1|f2]", errors as "!message".
Strings rows_of(const std::string& data, std::vector<size_t> cuts = {}, int64_t delimiter = 0) {
  OwnedVal src(chunked(data, std::move(cuts)));
  OwnedVal rows(kiv_stream_csv_rows(src.get(), delimiter));
  Strings out;
  StreamBox* box = stream_box_of(rows.get());
  // An error does not end the loop, because the stream may go on to yield more errors. The guard
  // bounds a stream that never reports its end.
  for (int guard = 0; guard < 1000; ++guard) {
    ReadOutcome o = pull_tagged(box);
    if (o.is_end()) break;
    if (o.is_error()) {
      out.push_back("!" + o.error);
      continue;
    }
    std::string row = "[";
    const auto* a = payload_ptr<ArrayHeader>(o.item);
    for (uint64_t i = 0; i < a->length; ++i) {
      // The separator precedes each field but the first, so "[]" stands for a row with one empty
      // field and would look the same for a row with none.
      if (i) row += "|";
      row += string_view_of(payload_ptr<KivString>(&static_cast<TaggedVal*>(a->data)[i]));
    }
    out.push_back(row + "]");
    kiv_tagged_release(o.item);
  }
  return out;
}

// Drains the stream into name and value pairs in the order the map visits its slots, so comparing
// records also checks column order. An error becomes a record with the single key "!". The texts
// are copied before the item is released.
std::vector<Record> records_of(const TaggedVal* stream) {
  std::vector<Record> out;
  StreamBox* box = stream_box_of(stream);
  for (;;) {
    ReadOutcome o = pull_tagged(box);
    if (o.is_end()) break;
    if (o.is_error()) {
      out.push_back({{"!", o.error}});
      continue;
    }
    Record r;
    map_for_each_slot(payload_ptr<KivMap>(o.item), [&](uint64_t key, const TaggedVal& slot) {
      r.emplace_back(string_view_of(reinterpret_cast<const KivString*>(key)),
                     string_view_of(payload_ptr<KivString>(&slot)));
    });
    out.push_back(r);
    kiv_tagged_release(o.item);
  }
  return out;
}

const std::string Q = "\"";
// The "!" matches the prefix rows_of adds. The record tests strip it with substr(1), because
// records_of puts "!" in the key instead.
const std::string MALFORMED = "!csv: malformed input (stray quote in an unquoted field)";
const std::string UNTERMINATED = "!csv: unterminated quoted field at end of input";

TEST(CsvRows, Dialect) {
  struct Case {
    std::string input;
    std::vector<size_t> cuts;
    Strings expected;
  };
  // A line end closes a row, and one at the very end opens no further row: "a,b\n" is one row,
  // while "a\r\rb" has an empty row in the middle. With the cut at 4, the LF that begins the
  // second chunk must still pair with the CR before it, or an extra "[]" would appear. The last
  // case spreads one quoted field over four chunks and keeps its CR LF as text.
  const Case cases[] = {
      {"a,b\r\nc,d", {}, {"[a|b]", "[c|d]"}},
      {"a,b\r\nc", {4}, {"[a|b]", "[c]"}},  // CR LF across chunks
      {"a\r\rb", {}, {"[a]", "[]", "[b]"}},
      {"a\rb\nc", {}, {"[a]", "[b]", "[c]"}},
      {Q + "x,y" + Q + ",z", {}, {"[x,y|z]"}},
      {Q + "a" + Q + Q + "b" + Q, {}, {"[a\"b]"}},
      {Q + Q, {}, {"[]"}},
      {Q + "ab" + Q + "cd,e", {}, {"[abcd|e]"}},
      {"ab" + Q + "c", {}, {MALFORMED}},
      {"a,b\nok\nab" + Q + "c\nlater", {}, {"[a|b]", "[ok]", MALFORMED}},
      {"a,b\n\nc", {}, {"[a|b]", "[]", "[c]"}},
      {"a,b\n", {}, {"[a|b]"}},
      {Q + "abc", {}, {UNTERMINATED}},
      {"", {}, {}},
      {",", {}, {"[|]"}},
      {Q + "multi\r\nline" + Q + ",x\n", {3, 8, 9}, {"[multi\r\nline|x]"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(rows_of(c.input, c.cuts), c.expected);
  }
}

TEST(CsvRows, DelimiterUsesTheLowByte) {
  // 59 is ';'. 300 is 256 + 44, and its low byte 44 is ','. The other tests pass 0, which also
  // splits at commas.
  EXPECT_EQ(rows_of("a;b,c", {}, 59), Strings{"[a|b,c]"});
  EXPECT_EQ(rows_of("a;b,c", {}, 300), Strings{"[a;b|c]"});
  EXPECT_EQ(rows_of("a\tb", {}, '\t'), Strings{"[a|b]"});
  // A delimiter that is also a line end or the quote keeps the meaning the
  // dialect checks first: LF separates fields, the quote opens or misplaces one.
  EXPECT_EQ(rows_of("a\nb", {}, '\n'), Strings{"[a|b]"});
  EXPECT_EQ(rows_of("a" + Q + "b", {}, '"'), Strings{MALFORMED});
}

// The cuts give the chunks a"b, then LF c, then LF d. The parser does not recover at the next line
// end, so c and d yield errors instead of rows.
TEST(CsvRows, MalformedInputKeepsFailingForLaterChunks) {
  // One error per chunk: the chunk that meets the quote and each after it.
  EXPECT_EQ(rows_of("a" + Q + "b\nc\nd", {3, 5}), (Strings{MALFORMED, MALFORMED, MALFORMED}));
}

// The same text sent as bytes gives the row [a|b]. Sent as a string item it gives neither a row
// nor an error.
TEST(CsvRows, StringItemsAreNotParsed) {
  OwnedVal src(script({S("a,b\n")}));
  OwnedVal rows(kiv_stream_csv_rows(src.get(), 0));
  EXPECT_TRUE(pull_all(rows.get()).empty());
}

TEST(CsvRows, RecordSizeLimit) {
  std::string big(67108864 + 1, 'x');
  const std::string limit =
      "!csv: a single record exceeded 67108864 bytes without a terminator \xE2\x80\x94 refusing to buffer unbounded "
      "input";
  std::vector<size_t> cuts;
  // The last cut falls at 67108864, so the unquoted input stays at the limit through 1024 full
  // chunks and passes it with the single byte of the final chunk.
  for (size_t at = 65536; at < big.size(); at += 65536) cuts.push_back(at);
  Strings got = rows_of(big, cuts);
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(got[0], limit);
  EXPECT_EQ(rows_of(Q + big + Q, cuts)[0], limit);
  // With the same cuts this text ends exactly at the last one. A record of just the limit gives
  // one outcome.
  std::string exact(67108864, 'y');
  EXPECT_EQ(rows_of(exact, cuts).size(), 1u);
}

TEST(CsvRecords, HeaderKeysAndProjection) {
  // Without columns the plain record stream is used, otherwise the projected one. cols is declared
  // before r, so the name array outlives the stream built from it.
  auto recs = [](const std::string& data, std::vector<std::string> columns = {}) {
    OwnedVal src(chunked(data, {}));
    OwnedVal cols(nullptr);
    if (!columns.empty()) {
      std::vector<TaggedVal*> names;
      for (auto& c : columns) names.push_back(str(c));
      names.push_back(i32(5));  // non-strings are skipped
      cols = OwnedVal(tagged_array(names));
    }
    OwnedVal r(columns.empty() ? kiv_stream_csv_records(src.get(), 0)
                               : kiv_stream_csv_records_projected(src.get(), 0, payload_ptr<ArrayHeader>(cols.get())));
    return records_of(r.get());
  };
  // A short row leaves out the keys it has no field for, and a field beyond the header is dropped.
  EXPECT_EQ(recs("id,name\n1"), (std::vector<Record>{{{"id", "1"}}}));
  EXPECT_EQ(recs("id,name\n1,x,extra"), (std::vector<Record>{{{"id", "1"}, {"name", "x"}}}));
  EXPECT_EQ(recs("k,k\n1,2"), (std::vector<Record>{{{"k", "2"}}}));
  // A repeated name keeps its first place and the last of its columns the row has.
  EXPECT_EQ(recs("a,b,a\n1,2,3\n4,5\n6"),
            (std::vector<Record>{{{"a", "3"}, {"b", "2"}}, {{"a", "4"}, {"b", "5"}}, {{"a", "6"}}}));
  EXPECT_EQ(recs("a,b,a\n1,2,3\n4", {"a", "a"}), (std::vector<Record>{{{"a", "3"}}, {{"a", "4"}}}));
  EXPECT_EQ(recs("id,name\n1,x\n", {"name", "missing"}), (std::vector<Record>{{{"name", "x"}}}));
  EXPECT_EQ(recs(""), std::vector<Record>{});
  // The lone quote fails while the header is still being read, and the error comes through as the
  // stream's only outcome.
  EXPECT_EQ(recs(Q), (std::vector<Record>{{{"!", UNTERMINATED.substr(1)}}}));
}

TEST(CsvRecords, FieldTextsAreInternedAndEqualTextsShareAString) {
  OwnedVal src(chunked("c\nsame\nsame\n", {}));
  OwnedVal r(kiv_stream_csv_records(src.get(), 0));
  StreamBox* box = stream_box_of(r.get());
  // Both records stay alive until the end of the test, so equal addresses mean a shared string and
  // not memory that was freed and reused.
  ReadOutcome a = pull_tagged(box), b = pull_tagged(box);
  const TaggedVal* va = kiv_map_get_bytes(payload_ptr<KivMap>(a.item), reinterpret_cast<const uint8_t*>("c"), 1);
  uint64_t pa = va->payload;
  const TaggedVal* vb = kiv_map_get_bytes(payload_ptr<KivMap>(b.item), reinterpret_cast<const uint8_t*>("c"), 1);
  EXPECT_EQ(pa, vb->payload);
  EXPECT_TRUE(string_is_immortal(reinterpret_cast<KivString*>(pa)));
  // So are the header's names: every record's key is the one immortal string.
  uint64_t key_a = payload_ptr<KivMap>(a.item)->keys[0];
  EXPECT_EQ(key_a, payload_ptr<KivMap>(b.item)->keys[0]);
  EXPECT_TRUE(string_is_immortal(reinterpret_cast<KivString*>(key_a)));
  kiv_tagged_release(a.item);
  kiv_tagged_release(b.item);
}

// Once the thread's intern table is full, texts that recur in a column still
// come from it, while texts that never recur (ids) are ordinary strings.
TEST(CsvRecords, RecurringTextsStayInternedPastTheInternBound) {
  const size_t rows = 100000 + 5000;
  std::string data = "id,city\n";
  static const char* cities[] = {"Lyon", "Oslo", "Quito"};
  for (size_t i = 0; i < rows; ++i) data += std::to_string(1000000 + i) + "," + cities[i % 3] + "\n";
  bool texts_ok = true;
  // These pointers are kept after their records are released. That relies on the city strings
  // being immortal; an ordinary string could be gone by then.
  const KivString* first_city[3] = {};
  const KivString* last_city[3] = {};
  bool last_id_immortal = true;
  const KivString* late_lyon = nullptr;
  // A thread of its own starts with an empty table.
  std::thread([&] {
    OwnedVal src(chunked(data, {}));
    OwnedVal r(kiv_stream_csv_records(src.get(), 0));
    StreamBox* box = stream_box_of(r.get());
    for (size_t i = 0; i < rows; ++i) {
      ReadOutcome o = pull_tagged(box);
      if (o.is_end() || o.is_error()) {
        texts_ok = false;
        break;
      }
      const auto* m = payload_ptr<KivMap>(o.item);
      const TaggedVal* id = kiv_map_get_bytes(m, reinterpret_cast<const uint8_t*>("id"), 2);
      const TaggedVal* city = kiv_map_get_bytes(m, reinterpret_cast<const uint8_t*>("city"), 4);
      const auto* id_s = payload_ptr<KivString>(id);
      const auto* city_s = payload_ptr<KivString>(city);
      texts_ok =
          texts_ok && string_view_of(id_s) == std::to_string(1000000 + i) && string_view_of(city_s) == cities[i % 3];
      if (i < 3) first_city[i] = city_s;
      // The last three rows cover the three cities once each, since i % 3 picks the slot. Row
      // 104997 fills the one for Lyon.
      if (i + 3 >= rows) last_city[i % 3] = city_s;
      // Asked before the release, because an ordinary id string may not outlive its record.
      if (i + 1 == rows) last_id_immortal = string_is_immortal(id_s);
      kiv_tagged_release(o.item);
    }
    // A stream begun after the table filled finds the recurring texts too.
    OwnedVal again(chunked("id,city\n1,Lyon\n2,Oslo\n3,Lyon\n4,Lyon\n", {}));
    OwnedVal r2(kiv_stream_csv_records(again.get(), 0));
    StreamBox* box2 = stream_box_of(r2.get());
    // late_lyon is overwritten by each record, so the fourth one counts. The test thus demands the
    // interned string by the third Lyon of the new stream, not at the first.
    for (ReadOutcome o = pull_tagged(box2); !o.is_end() && !o.is_error(); o = pull_tagged(box2)) {
      const auto* m = payload_ptr<KivMap>(o.item);
      late_lyon = payload_ptr<KivString>(kiv_map_get_bytes(m, reinterpret_cast<const uint8_t*>("city"), 4));
      kiv_tagged_release(o.item);
    }
  }).join();
  EXPECT_TRUE(texts_ok);
  for (int k = 0; k < 3; ++k) EXPECT_EQ(first_city[k], last_city[k]) << cities[k];
  EXPECT_EQ(late_lyon, first_city[0]);
  EXPECT_TRUE(string_is_immortal(last_city[0]));
  EXPECT_FALSE(last_id_immortal);
}

// ---- the csv-spectrum suite ----------------------------------------------------------

std::filesystem::path spectrum_dir() {
  std::filesystem::path base = std::filesystem::path(KIV_TEST_DATA_DIR) / "csv";
  std::filesystem::path dir = base / "node_modules" / "csv-spectrum";
  if (!std::filesystem::exists(dir / "csvs")) {
    // Installed from the committed lock file on first use; the lock
    // serialises test processes that start together.
    std::string cmd = "cd '" + base.string() +
                      "' && flock .npm-lock sh -c 'test -d node_modules/csv-spectrum/csvs || npm ci --silent "
                      "--no-audit --no-fund' >/dev/null 2>&1";
    (void)std::system(cmd.c_str());
  }
  return dir;
}

std::vector<Record> expected_records(const std::filesystem::path& json_file) {
  // ordered_json keeps members in file order, where the plain json type would sort them by key.
  // Records compare in order, so sorting would break the match.
  auto doc = nlohmann::ordered_json::parse(read_file(json_file.string()));
  std::vector<Record> out;
  for (const auto& obj : doc) {
    Record r;
    for (const auto& [k, v] : obj.items()) r.emplace_back(k, v.get<std::string>());
    out.push_back(r);
  }
  return out;
}

TEST(CsvSpectrum, EveryCaseGivesItsRowsInEveryChunking) {
  auto dir = spectrum_dir();
  ASSERT_TRUE(std::filesystem::exists(dir / "csvs")) << "npm ci of csv-spectrum failed";
  int cases = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir / "csvs")) {
    std::string name = entry.path().stem().string();
    SCOPED_TRACE(name);
    std::string data = read_file(entry.path().string());
    // This fixture has a quote inside an unquoted field, which the dialect
    // rejects (and its JSON does not even match its own phone number).
    auto expected = name == "location_coordinates" ? std::vector<Record>{{{"!", MALFORMED.substr(1)}}}
                                                   : expected_records(dir / "json" / (name + ".json"));
    ++cases;
    OwnedVal whole(chunked(data, {}));
    OwnedVal recs(kiv_stream_csv_records(whole.get(), 0));
    EXPECT_EQ(records_of(recs.get()), expected);
    if (name == "location_coordinates") continue;  // later chunks repeat the error
    // Split at every byte boundary, and byte by byte.
    for (size_t cut = 1; cut < data.size(); ++cut) {
      OwnedVal src(chunked(data, {cut}));
      OwnedVal split(kiv_stream_csv_records(src.get(), 0));
      ASSERT_EQ(records_of(split.get()), expected) << "split at " << cut;
    }
    std::vector<size_t> every;
    for (size_t i = 1; i < data.size(); ++i) every.push_back(i);
    OwnedVal bytewise(chunked(data, every));
    OwnedVal recs2(kiv_stream_csv_records(bytewise.get(), 0));
    EXPECT_EQ(records_of(recs2.get()), expected);
  }
  // An empty fixture directory would otherwise pass without testing anything.
  EXPECT_GT(cases, 0);
}

}  // namespace
