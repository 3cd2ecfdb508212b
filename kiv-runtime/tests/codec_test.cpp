/*
 * Runs the gzip and deflate stream stages on scripted input and compares the bytes that come out.
 * Most tests go through the helper through, which cuts the data into chunks, puts one stage over
 * them and pulls the stage to its end. Failures show up in that same text as "!" and the message,
 * so a test can check both what was decoded and where the error came. Tests that care about item
 * boundaries script their items and pull them directly.
 */
#include "stream_test_support.hpp"

using namespace kiv::rt;
using namespace kiv::rt::test;

namespace {

// Compressible and incompressible parts, larger than one chunk.
std::string sample(size_t n) {
  // The fixed seed makes the data the same on every run. About one step in three adds a repeated
  // phrase and the others add a single noisy byte.
  std::string s;
  uint32_t x = 12345;
  while (s.size() < n) {
    x = x * 1103515245u + 12345u;
    if ((x >> 16) % 3 == 0) s += "the quick brown fox " + std::to_string(x % 97) + "\n";
    else s.push_back(static_cast<char>(x >> 24));
  }
  // The last phrase may overshoot, so the excess is cut to give exactly n bytes.
  s.resize(n);
  return s;
}

// `data` as a byte stream of 65,536-byte chunks.
TaggedVal* chunks_of(const std::string& data, size_t size = 65536) {
  std::vector<Step> steps;
  for (size_t at = 0; at < data.size(); at += size) steps.push_back(B(data.substr(at, size)));
  return script(steps);
}

std::string through(TaggedVal* (*stage)(const TaggedVal*), const std::string& data, size_t chunk = 65536) {
  OwnedVal src(chunks_of(data, chunk));
  OwnedVal s(stage(src.get()));
  return pull_bytes(s.get());
}

// The window argument -15 selects raw deflate, with no zlib header or checksum, to match what the
// stage reads and writes.
const char* PY_DEFLATE =
    "import sys,zlib; c=zlib.compressobj(6, zlib.DEFLATED, -15); "
    "sys.stdout.buffer.write(c.compress(sys.stdin.buffer.read())+c.flush())";
const char* PY_INFLATE = "import sys,zlib; sys.stdout.buffer.write(zlib.decompress(sys.stdin.buffer.read(), -15))";

TEST(Codecs, RoundTripsAgainstGzipAndZlib) {
  const std::string data = sample(300000);
  const std::string plain = temp_path("plain"), packed = temp_path("packed");
  write_file(plain, data);

  struct Case {
    const char* name;
    TaggedVal* (*encode)(const TaggedVal*);
    TaggedVal* (*decode)(const TaggedVal*);
    std::string reference_encode;  // shell command reading `plain`
    std::string reference_decode;  // reading `packed`
  };
  const Case cases[] = {
      {"gzip", kiv_stream_gzip, kiv_stream_gunzip, "gzip -c '" + plain + "'", "gzip -dc '" + packed + "'"},
      {"deflate", kiv_stream_deflate, kiv_stream_inflate,
       "python3 -c '" + std::string(PY_DEFLATE) + "' < '" + plain + "'",
       "python3 -c '" + std::string(PY_INFLATE) + "' < '" + packed + "'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Both directions are checked against an outside tool, since an encoder and decoder sharing
    // one mistake would still agree with each other.
    std::string ours = through(c.encode, data);
    write_file(packed, ours);
    EXPECT_EQ(sh(c.reference_decode), data) << "the reference cannot read our output";
    std::string theirs = sh(c.reference_encode);
    ASSERT_FALSE(theirs.empty());
    EXPECT_EQ(through(c.decode, theirs), data);
    EXPECT_EQ(through(c.decode, theirs, 1000), data);
    // Chunks of 7 bytes split even the 10-byte gzip header over two items, so the decoder has to
    // carry its state from item to item.
    EXPECT_EQ(through(c.decode, ours, 7), data);
  }
  std::remove(plain.c_str());
  std::remove(packed.c_str());
}

TEST(Codecs, GzipOfEmptyIsOneEmptyMember) {
  OwnedVal empty(script({}));
  OwnedVal z(kiv_stream_gzip(empty.get()));
  auto items = pull_all(z.get());
  // No input items must still give one output item, because an empty gzip file needs its header
  // and trailer.
  ASSERT_EQ(items.size(), 1u);
  std::string member = through(kiv_stream_gzip, "");
  // The smallest member has a 10-byte header and an 8-byte trailer, 18 bytes before any block
  // data.
  ASSERT_GE(member.size(), 18u);
  EXPECT_EQ(member.substr(member.size() - 8), std::string(8, '\0'));  // CRC-32 0, length 0
  OwnedVal src(script({B(member)}));
  OwnedVal back(kiv_stream_gunzip(src.get()));
  EXPECT_TRUE(pull_all(back.get()).empty());
}

TEST(Codecs, ConcatenatedGzipMembersDecodeAsOneStream) {
  std::string a = sh("printf 'first\\n' | gzip -c"), b = sh("printf 'second\\n' | gzip -c");
  EXPECT_EQ(through(kiv_stream_gunzip, a + b), "first\nsecond\n");
  EXPECT_EQ(through(kiv_stream_gunzip, a + b, 3), "first\nsecond\n");
}

TEST(Codecs, TruncatedAndCorruptInput) {
  const std::string data = sample(100000);
  std::string gz = through(kiv_stream_gzip, data);
  // Dropping one byte damages only the length field at the very end, so all the data comes out
  // before the error.
  std::string cut = gz.substr(0, gz.size() - 1);
  std::string got = through(kiv_stream_gunzip, cut);
  EXPECT_EQ(got.substr(0, data.size()), data);
  EXPECT_EQ(got.substr(data.size()), "!unexpected end of gzip stream");

  std::string bad_crc = gz;
  // The trailer is four CRC bytes and then four length bytes, so the sixth byte from the end lies
  // in the CRC.
  bad_crc[bad_crc.size() - 6] ^= 0x55;
  std::string crc_result = through(kiv_stream_gunzip, bad_crc);
  EXPECT_NE(crc_result.find("!gzip: incorrect data check"), std::string::npos) << crc_result.substr(0, 40);

  // The low three bits of 0xff mark a final block of type 3, which deflate reserves, so decoding
  // fails at once.
  EXPECT_EQ(through(kiv_stream_inflate, "\xff\xff\xff\xff garbage"), "!corrupt deflate stream");
  EXPECT_EQ(through(kiv_stream_gunzip, "not gzip at all").substr(0, 7), "!gzip: ");

  std::string raw = through(kiv_stream_deflate, "hello hello hello");
  EXPECT_EQ(through(kiv_stream_inflate, raw + "x"), "hello hello hello!failed to write whole buffer");
  // The same stray byte as an item of its own must fail too, although the stream had already ended
  // in the item before.
  OwnedVal split(script({B(raw), B("x")}));
  OwnedVal inflated(kiv_stream_inflate(split.get()));
  EXPECT_EQ(pull_bytes(inflated.get()), "hello hello hello!failed to write whole buffer");
  // A raw stream cut short is a failure, not a quiet short result.
  std::string long_raw = through(kiv_stream_deflate, data);
  std::string short_result = through(kiv_stream_inflate, long_raw.substr(0, long_raw.size() / 2));
  // 23 is the length of the expected ending; whatever was decoded earlier may stand before it.
  EXPECT_EQ(short_result.substr(short_result.size() - 23), "!corrupt deflate stream");
}

TEST(Codecs, UpstreamErrorsPassThroughAndDecodingContinues) {
  std::string gz = through(kiv_stream_gzip, "abcdef");
  OwnedVal src(script({B(gz.substr(0, 5)), E("hiccup"), B(gz.substr(5))}));
  OwnedVal s(kiv_stream_gunzip(src.get()));
  // The first five bytes lie inside the gzip header, so nothing is decoded before the error
  // appears.
  EXPECT_EQ(pull_bytes(s.get()), "!hiccupabcdef");
}

// Each upstream item is decoded in bounded pieces, so memory stays bounded
// whatever the ratio, through nested layers too.
TEST(Codecs, HighRatioInputDecodesInBoundedItems) {
  const std::string zeros(16 << 20, '\0');
  std::string once = through(kiv_stream_gzip, zeros);
  std::string twice = through(kiv_stream_gzip, once);
  ASSERT_LT(twice.size(), 65536u);  // one upstream item
  for (auto [layers, packed] : {std::pair{1, once}, std::pair{2, twice}}) {
    SCOPED_TRACE(layers);
    OwnedVal src(script({B(packed)}));
    OwnedVal outer(kiv_stream_gunzip(src.get()));
    // With two layers the inner stage pulls from the outer one, so the limit has to hold for the
    // data passed between them as well.
    OwnedVal inner(layers == 2 ? kiv_stream_gunzip(outer.get()) : nullptr);
    StreamBox* box = stream_box_of(layers == 2 ? inner.get() : outer.get());
    size_t total = 0, largest = 0, items = 0;
    for (;;) {
      ReadOutcome o = pull_tagged(box);
      ASSERT_FALSE(o.is_error()) << o.error;
      if (o.is_end()) break;
      size_t n = payload_ptr<ArrayHeader>(o.item)->length;
      total += n;
      largest = std::max(largest, n);
      ++items;
      kiv_tagged_release(o.item);
    }
    EXPECT_EQ(total, zeros.size());
    EXPECT_LE(largest, 65536u);
    // 16 MiB in items of at most 65,536 bytes takes at least 256 items.
    EXPECT_GE(items, zeros.size() / 65536);
  }
}

TEST(Codecs, StringItemsGiveNoInput) {
  OwnedVal src(script({S("text")}));
  OwnedVal z(kiv_stream_gzip(src.get()));
  // The text item is left out, not compressed, so the result unpacks to nothing.
  EXPECT_EQ(through(kiv_stream_gunzip, pull_bytes(z.get())), "");
}

}  // namespace
