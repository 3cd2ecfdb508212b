// The results of the benchmarked operations on the benchmarks' own inputs,
// pinned as digests of their JSON renderings: speed work on CSV, regex,
// digests and jq must leave every result byte for byte as it was.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <string>
#include <vector>

#include "rt_bench_inputs.hpp"
#include "stream_test_support.hpp"

using namespace kiv::rt;
using namespace kiv::rt::test;
namespace in = kiv::bench_inputs;

namespace {

// FNV-1a: independent of the digests under test.
struct Fnv {
  uint64_t h = 0xcbf29ce484222325ull;
  void add(std::string_view s) {
    // Read as unsigned char so that bytes from 0x80 up enter the hash as 128 to 255 and are not
    // sign-extended.
    for (unsigned char c : s) h = (h ^ c) * 0x100000001b3ull;
    // 0xFF does not occur in UTF-8 text, so adding "ab" then "c" hashes differently from "a" then
    // "bc".
    h = (h ^ 0xFF) * 0x100000001b3ull;  // separator
  }
  void add_json(const TaggedVal* v) {
    OwnedString s(kiv_to_json(v));
    add(s.view());
  }
  std::string hex() const {
    // Sixteen zero-padded hex digits and the terminator.
    char buf[17];
    std::snprintf(buf, sizeof buf, "%016" PRIx64, h);
    return buf;
  }
};

KivString* kiv_text(std::string_view s) { return make_string(s); }

// The stream's items rendered one by one; error items as "!message".
void add_stream(Fnv& f, TaggedVal* stream) {
  StreamBox* box = stream_box_of(stream);
  for (;;) {
    ReadOutcome o = pull_tagged(box);
    if (o.is_end()) break;
    EXPECT_FALSE(o.is_error()) << o.error;
    if (o.is_error()) break;
    f.add_json(o.item);
    // Each pulled item belongs to this loop and is released once it is rendered; the stream itself
    // stays with the caller.
    kiv_tagged_release(o.item);
  }
}

TaggedVal* chunks_of(const std::string& data, size_t size) {
  std::vector<Step> steps;
  // The last piece may be shorter than size, and empty data gives a script without steps.
  for (size_t at = 0; at < data.size(); at += size) steps.push_back(B(data.substr(at, size)));
  return script(steps);
}

TEST(BenchResults, CsvRecordsAndRowsAreUnchanged) {
  const std::string csv = in::csv_text(1 << 20);
  Fnv f;
  // The two sizes cut the same text at different places, so records are split differently between
  // chunks. Both runs feed one digest, which makes the order of these calls part of the pinned
  // value.
  for (size_t chunk : {size_t(65536), size_t(4093)}) {
    // The source's temporary owner releases it at the end of this statement, so the returned
    // stream has to keep its source alive for the reads that follow.
    OwnedVal records(kiv_stream_csv_records(OwnedVal(chunks_of(csv, chunk)).get(), 0));
    add_stream(f, records.get());
    OwnedVal rows(kiv_stream_csv_rows(OwnedVal(chunks_of(csv, chunk)).get(), 0));
    add_stream(f, rows.get());
  }
  OwnedVal names(tagged_array({str("score"), str("nope"), str("city")}));
  OwnedVal projected(kiv_stream_csv_records_projected(OwnedVal(chunks_of(csv, 65536)).get(), 0,
                                                      payload_ptr<ArrayHeader>(names.get())));
  add_stream(f, projected.get());
  EXPECT_EQ(f.hex(), "add5b38ec99f96a0");
}

TEST(BenchResults, RegexFindAllReplaceAndSplitAreUnchanged) {
  Fnv f;
  for (bool ascii : {true, false}) {
    OwnedString subject(kiv_text(in::regex_text(256 << 10, ascii)));
    for (const std::string& p : in::regex_patterns()) {
      OwnedString pattern(kiv_text(p));
      OwnedVal re(kiv_regex_compile(pattern.get()));
      OwnedVal all(kiv_regex_find_all(re.get(), subject.get()));
      f.add_json(all.get());
      OwnedVal first(kiv_regex_find(re.get(), subject.get()));
      f.add_json(first.get());
      // Plain text, references by number and by name, a doubled dollar and an empty replacement,
      // each with the flag both ways: eight outputs for each pattern and subject.
      for (const char* rep : {"#", "<$0>", "[$2|${second}|$1]$$", ""}) {
        OwnedString r(kiv_text(rep));
        for (bool every : {true, false}) {
          OwnedString out(kiv_regex_replace(re.get(), subject.get(), r.get(), every));
          f.add(out.view());
        }
      }
      OwnedVal pieces(kiv_regex_split(re.get(), subject.get()));
      f.add_json(pieces.get());
    }
  }
  EXPECT_EQ(f.hex(), "1e017cd458162864");
}

TEST(BenchResults, DigestsOfByteAndOtherArraysAreUnchanged) {
  // The size is a multiple of 64 and of 128 plus 17 bytes, so each digest ends on a partly filled
  // block and has to pad it.
  std::vector<uint8_t> data = in::digest_bytes((1 << 20) + 17);
  OwnedVal bytes(bytes_to_u8_array(data.data(), data.size()));
  // Elements outside 0 to 255 pin how values that do not fit a byte enter a digest.
  OwnedVal wide(ints({1, 256, 511, -1, 65537}));
  Fnv f;
  // The null argument is pinned too; the cast gives the braced list a single element type.
  for (TaggedVal* arg : {bytes.get(), wide.get(), static_cast<TaggedVal*>(nullptr)}) {
    for (auto digest : {kiv_crypto_md5, kiv_crypto_sha1, kiv_crypto_sha256, kiv_crypto_sha512}) {
      OwnedVal d(digest(arg));
      f.add_json(d.get());
    }
    OwnedVal mac(kiv_crypto_hmac_sha256(wide.get(), arg));
    f.add_json(mac.get());
  }
  OwnedString name(kiv_text("SHA256"));
  OwnedVal h(kiv_crypto_hasher_new(name.get()));
  // The hasher calls take the number in the box's payload, not the box. The two updates feed bytes
  // and then wide into one running digest.
  int64_t id = static_cast<int64_t>(h.get()->payload);
  kiv_crypto_hasher_update(id, bytes.get());
  kiv_crypto_hasher_update(id, wide.get());
  OwnedVal streamed(kiv_crypto_hasher_digest(id));
  f.add_json(streamed.get());
  EXPECT_EQ(f.hex(), "9800d9725c78bf9d");
}

TEST(BenchResults, JqOutputsAreUnchanged) {
  OwnedString text(kiv_text(in::jq_json(400)));
  OwnedVal input(kiv_parse_json(text.get()));
  Fnv f;
  for (const std::string& filter : in::jq_filters()) {
    OwnedString fs(kiv_text(filter));
    OwnedVal out(kiv_jq_query(input.get(), fs.get()));
    // Checked before hashing, so a failing filter is reported by name and not just as a changed
    // digest.
    ASSERT_EQ(kiv_get_tag(out.get()), KIV_TAG_ARRAY) << filter << ": " << show(out.get());
    f.add_json(out.get());
  }
  EXPECT_EQ(f.hex(), "20378f32f3de7475");
}

}  // namespace
