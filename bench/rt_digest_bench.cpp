// Digests of a 100 MB byte array against OpenSSL hashing the same bytes
// itself in the same run (medians of five). The runtime hashes the array in
// place, so the ratio should stay near 1. Size: KIV_BENCH_MB (default 100).
#include <openssl/evp.h>

#include <cstring>
#include <string>

#include "kiv/runtime.h"
#include "rt_bench_inputs.hpp"
#include "rt_peer_timing.hpp"

int main() {
  using namespace kiv::bench_timing;
  size_t n = env_mb("KIV_BENCH_MB", 100) << 20;
  std::vector<uint8_t> data = kiv::bench_inputs::digest_bytes(n);
  ArrayHeader* a = kiv_flat_array_alloc_u8(n);
  std::memcpy(a->data, data.data(), n);
  a->length = n;
  TaggedVal* boxed = kiv_box_array(a);
  const struct {
    const char* name;
    TaggedVal* (*ours)(const void*);
    const EVP_MD* (*md)();
  } digests[] = {{"sha256", kiv_crypto_sha256, EVP_sha256},
                 {"sha512", kiv_crypto_sha512, EVP_sha512},
                 {"sha1", kiv_crypto_sha1, EVP_sha1},
                 {"md5", kiv_crypto_md5, EVP_md5}};
  for (const auto& d : digests) {
    double ours = median_seconds([&] { kiv_tagged_release(d.ours(boxed)); });
    double peer = median_seconds([&] {
      unsigned char out[EVP_MAX_MD_SIZE];
      unsigned int len = 0;
      EVP_Digest(data.data(), data.size(), out, &len, d.md(), nullptr);
    });
    report(std::string(d.name) + " of " + std::to_string(n >> 20) + " MB", ours, "OpenSSL EVP_Digest", peer);
  }
  kiv_tagged_release(boxed);
}
