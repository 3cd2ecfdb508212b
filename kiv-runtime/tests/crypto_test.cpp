/*
 * Checks digests, keyed digests, incremental hashers, random bytes, UUIDs and buffer comparison
 * against published vectors, command-line tools or required properties. Inputs are built by
 * bytes_box and stay with the test, which releases them. Results go to hex_of or error_message,
 * which release the value they read, so such calls can be nested directly. An incremental hasher
 * is known only by a number: it is created, fed by updates and ended by its digest, after which
 * the number yields an empty result.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "kiv/runtime.h"
#include "rt/map.hpp"
#include "rt/string.hpp"

namespace {

using kiv::rt::OwnedString;

// Goes by the string's size, so zero bytes inside it are kept. The caller releases the box.
TaggedVal* bytes_box(const std::string& bytes) {
  ArrayHeader* a = kiv_flat_array_alloc_u8(bytes.size());
  for (char c : bytes) kiv_flat_array_push_u8(a, static_cast<uint8_t>(c));
  return kiv_box_array(a);
}

// Consumes box. The text is built in full before the release because a points into the boxed
// array.
std::string hex_of(TaggedVal* box) {
  const ArrayHeader* a = static_cast<const ArrayHeader*>(kiv_unbox_ptr(box));
  EXPECT_EQ(a->elem_kind, KIV_TAG_UINT8);
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (uint64_t i = 0; i < a->length; ++i) {
    uint8_t b = static_cast<const uint8_t*>(a->data)[i];
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  kiv_tagged_release(box);
  return out;
}

// Test vectors of the digests' own standards (the empty input and "abc").
TEST(CryptoDigest, StandardVectors) {
  const struct {
    TaggedVal* (*fn)(const void*);
    std::string input;
    const char* hex;
  } cases[] = {
      {kiv_crypto_md5, "", "d41d8cd98f00b204e9800998ecf8427e"},
      {kiv_crypto_md5, "abc", "900150983cd24fb0d6963f7d28e17f72"},
      {kiv_crypto_sha1, "abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {kiv_crypto_sha256, "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {kiv_crypto_sha256, "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {kiv_crypto_sha512, "abc",
       "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd"
       "454d4423643ce80e2a9ac94fa54ca49f"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hex);
    TaggedVal* data = bytes_box(c.input);
    EXPECT_EQ(hex_of(c.fn(data)), c.hex);
    kiv_tagged_release(data);
  }
  // Null counts as empty input, so the result equals the SHA-256 of "" in cases[3].
  EXPECT_EQ(hex_of(kiv_crypto_sha256(nullptr)), cases[3].hex);
}

TEST(CryptoDigest, NonByteArraysContributeTheLowByte) {
  ArrayHeader* ints = kiv_flat_array_alloc_i32(3);
  for (int32_t v : {1, 256, 511}) kiv_flat_array_push_i32(ints, v);
  // The low bytes of 1, 256 (0x100) and 511 (0x1ff) are 01, 00 and ff. The explicit length 3 is
  // needed because the zero byte would otherwise end the string early.
  TaggedVal* expected_input = bytes_box(std::string("\x01\x00\xff", 3));
  // The left call passes the bare array and the right one a box; the digest functions accept both.
  EXPECT_EQ(hex_of(kiv_crypto_sha256(ints)), hex_of(kiv_crypto_sha256(expected_input)));
  kiv_tagged_release(expected_input);
  kiv_flat_array_free_i32(ints);
}

// A larger buffer against the command-line digest tools, block boundaries and all.
TEST(CryptoDigest, AgreesWithCommandLineTools) {
  std::string data;
  // The largest product, 100002 * 7919, is about 792 million and fits an int. The total of 100003
  // bytes leaves 35 over for both 64-byte and 128-byte blocks, so the last block is a partial one.
  for (int i = 0; i < 100003; ++i) data += static_cast<char>((i * 7919) >> 3);
  // The process id keeps test processes running side by side from overwriting each other's file.
  std::string path = testing::TempDir() + "kiv_crypto_digest_input." + std::to_string(getpid());
  {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(data.data(), 1, data.size(), f);
    std::fclose(f);
  }
  const struct {
    const char* tool;
    TaggedVal* (*fn)(const void*);
  } tools[] = {{"md5sum", kiv_crypto_md5},
               {"sha1sum", kiv_crypto_sha1},
               {"sha256sum", kiv_crypto_sha256},
               {"sha512sum", kiv_crypto_sha512}};
  TaggedVal* box = bytes_box(data);
  for (const auto& t : tools) {
    std::string cmd = std::string(t.tool) + " " + path + " 2>/dev/null";
    std::FILE* p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    char line[256] = {};
    bool got = std::fgets(line, sizeof line, p) != nullptr;
    pclose(p);
    if (!got) GTEST_SKIP() << t.tool << " is not available";
    std::string expected(line);
    // The tools print the digest, then spaces and the path; only the part before the first space
    // is compared.
    expected = expected.substr(0, expected.find(' '));
    EXPECT_EQ(hex_of(t.fn(box)), expected) << t.tool;
  }
  kiv_tagged_release(box);
  std::remove(path.c_str());
}

TEST(CryptoHmac, Rfc4231Vectors) {
  // The 131-byte key is longer than the 64-byte SHA-256 block, which makes HMAC hash the key
  // first. The other two keys are shorter than a block.
  const struct {
    std::string key, data;
    const char* hex;
  } cases[] = {
      {std::string(20, '\x0b'), "Hi There", "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
      {"Jefe", "what do ya want for nothing?", "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
      {std::string(131, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First",
       "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
  };
  for (const auto& c : cases) {
    TaggedVal* key = bytes_box(c.key);
    TaggedVal* data = bytes_box(c.data);
    EXPECT_EQ(hex_of(kiv_crypto_hmac_sha256(key, data)), c.hex);
    kiv_tagged_release(key);
    kiv_tagged_release(data);
  }
}

// Consumes v. The message is copied out first, since its bytes go with the value.
std::string error_message(TaggedVal* v) {
  EXPECT_TRUE(kiv::rt::is_error_value(v));
  const TaggedVal* slot =
      kiv_map_get_bytes(static_cast<const KivMap*>(kiv_unbox_ptr(v)), reinterpret_cast<const uint8_t*>("message"), 7);
  std::string out(kiv::rt::string_view_of(reinterpret_cast<const KivString*>(slot->payload)));
  kiv_tagged_release(v);
  return out;
}

TEST(CryptoHasher, LifecycleAndErrors) {
  // The upper-case name shows that case does not matter here, as the next test uses lower-case
  // names.
  OwnedString name("SHA1");
  TaggedVal* id_box = kiv_crypto_hasher_new(name.get());
  ASSERT_EQ(kiv_get_tag(id_box), KIV_TAG_INT64);
  int64_t id = kiv_unbox_int64(id_box);
  kiv_tagged_release(id_box);
  TaggedVal* ab = bytes_box("ab");
  TaggedVal* c = bytes_box("c");
  TaggedVal* abc = bytes_box("abc");
  EXPECT_EQ(kiv_crypto_hasher_update(id, ab), id);
  EXPECT_EQ(kiv_crypto_hasher_update(id, c), id);
  // Feeding "ab" and then "c" must equal hashing "abc" at once, so the split between updates
  // leaves no trace.
  EXPECT_EQ(hex_of(kiv_crypto_hasher_digest(id)), hex_of(kiv_crypto_sha1(abc)));
  EXPECT_EQ(hex_of(kiv_crypto_hasher_digest(id)), "") << "a finished id gives an empty digest";
  // A successful update returns its id, so 0 for the id 0 signals that no hasher was fed.
  EXPECT_EQ(kiv_crypto_hasher_update(0, ab), 0);
  for (TaggedVal* v : {ab, c, abc}) kiv_tagged_release(v);

  OwnedString sha3("Sha3");
  // The message repeats the name in the caller's own spelling, not in a lower-case form.
  EXPECT_EQ(error_message(kiv_crypto_hasher_new(sha3.get())), "unknown hash algorithm: Sha3");
  EXPECT_EQ(error_message(kiv_crypto_hasher_new(nullptr)), "invalid algorithm name");
}

TEST(CryptoHasher, IdsGrowByOneAcrossAlgorithms) {
  OwnedString md5("md5"), sha512("sha512");
  TaggedVal* a = kiv_crypto_hasher_new(md5.get());
  TaggedVal* b = kiv_crypto_hasher_new(sha512.get());
  // Only the difference is checked, because earlier tests in the same process may already have
  // used up ids.
  EXPECT_EQ(kiv_unbox_int64(b), kiv_unbox_int64(a) + 1);
  EXPECT_EQ(hex_of(kiv_crypto_hasher_digest(kiv_unbox_int64(a))), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(hex_of(kiv_crypto_hasher_digest(kiv_unbox_int64(b))).size(), 128u);
  kiv_tagged_release(a);
  kiv_tagged_release(b);
}

TEST(CryptoRandom, CountsAndFreshness) {
  for (int32_t n : {0, -5}) {
    TaggedVal* v = kiv_crypto_random_bytes(n);
    EXPECT_EQ(static_cast<const ArrayHeader*>(kiv_unbox_ptr(v))->length, 0u);
    kiv_tagged_release(v);
  }
  std::string first = hex_of(kiv_crypto_random_bytes(16));
  std::string second = hex_of(kiv_crypto_random_bytes(16));
  EXPECT_EQ(first.size(), 32u);
  // Two honest draws of 16 bytes are equal with a chance of 2^-128.
  EXPECT_NE(first, second);
}

void expect_uuid_shape(const std::string& u, char version) {
  // The assertion returns from this helper on a wrong size, which keeps the fixed indexes below
  // within the string.
  ASSERT_EQ(u.size(), 36u);
  for (size_t i : {8u, 13u, 18u, 23u}) EXPECT_EQ(u[i], '-');
  EXPECT_EQ(u[14], version);
  // Position 19 opens the fourth group and holds the variant: its top bits are 10, which leaves
  // only 8, 9, a or b.
  EXPECT_NE(std::string("89ab").find(u[19]), std::string::npos);
  for (size_t i = 0; i < u.size(); ++i) {
    if (u[i] != '-') {
      EXPECT_NE(std::string("0123456789abcdef").find(u[i]), std::string::npos) << u;
    }
  }
}

TEST(CryptoUuid, VersionsVariantAndOrder) {
  std::set<std::string> seen;
  std::string previous;
  for (int i = 0; i < 200; ++i) {
    OwnedString v4(kiv_crypto_uuid_v4());
    OwnedString v7(kiv_crypto_uuid_v7());
    expect_uuid_shape(std::string(v4.view()), '4');
    expect_uuid_shape(std::string(v7.view()), '7');
    EXPECT_TRUE(seen.insert(std::string(v4.view())).second);
    std::string now(v7.view());
    // previous starts empty and so sorts before the first value. The order is strict, so values
    // made within the same millisecond must rise too.
    EXPECT_LT(previous, now) << "v7 values sort in creation order";
    previous = now;
  }
}

TEST(CryptoCtEq, ComparesWholeBuffers) {
  TaggedVal* a = bytes_box(std::string(32, 'x'));
  TaggedVal* b = bytes_box(std::string(32, 'x'));
  TaggedVal* c = bytes_box(std::string(31, 'x'));
  // Differs from a in the last byte only, so a comparison that stopped early would call them
  // equal; c is a shorter prefix and tests the length.
  TaggedVal* d = bytes_box(std::string(31, 'x') + "y");
  TaggedVal* empty = bytes_box("");
  EXPECT_TRUE(kiv_crypto_ct_eq(a, b));
  EXPECT_FALSE(kiv_crypto_ct_eq(c, a));
  EXPECT_FALSE(kiv_crypto_ct_eq(a, d));
  EXPECT_TRUE(kiv_crypto_ct_eq(empty, empty));
  // Null compares as an empty buffer, as it does for the digests.
  EXPECT_TRUE(kiv_crypto_ct_eq(nullptr, empty));
  for (TaggedVal* v : {a, b, c, d, empty}) kiv_tagged_release(v);
}

}  // namespace
