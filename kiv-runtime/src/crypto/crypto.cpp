// Digests, HMAC and incremental hashers over byte buffers, on OpenSSL's EVP.
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "collection/array_ops.hpp"
#include "crypto/crypto_bytes.hpp"
#include "kiv/runtime/arrays.h"
#include "kiv/runtime/crypto.h"
#include "rt/fault.hpp"
#include "rt/map.hpp"
#include "rt/string.hpp"
#include "text/text_arg.hpp"

namespace kiv::rt {

// Turns runtime arrays into bytes, hashes them and boxes each digest as a new byte array. One-shot
// digests borrow the input's storage where they can and copy it otherwise. Incremental hashing
// goes through integer ids: creating a hasher stores an OpenSSL context in a locked registry,
// updates look it up there, and asking for the digest removes it, so an id yields its digest once.
std::vector<std::uint8_t> read_byte_buf(const void* arg) {
  if (arg == nullptr) return {};
  const ArrayHeader* a = array_arg(arg);
  if (a == nullptr) return {};
  std::vector<std::uint8_t> out(a->length);
  if (a->elem_kind == KIV_TAG_UINT8 || a->elem_kind == KIV_TAG_INT8) {
    if (a->length != 0) std::memcpy(out.data(), a->data, a->length);
    return out;
  }
  for (std::uint64_t i = 0; i < a->length; ++i) {
    TaggedVal* v = kiv_array_get_tagged(a, static_cast<std::int64_t>(i));
    // Only the low byte survives: an integer element of 300 (0x12C) gives 44 (0x2C), and -1 gives
    // 255.
    out[i] = v == nullptr ? 0 : static_cast<std::uint8_t>(v->payload & 0xFF);
    kiv_tagged_release(v);
  }
  return out;
}

// The view borrows either the array's storage or scratch, so both must outlive it and stay
// unchanged while it is in use. An empty array gives a view with a null pointer.
std::span<const std::uint8_t> byte_buf_view(const void* arg, std::vector<std::uint8_t>& scratch) {
  const ArrayHeader* a = arg == nullptr ? nullptr : array_arg(arg);
  if (a == nullptr || a->length == 0) return {};
  if (a->elem_kind == KIV_TAG_UINT8 || a->elem_kind == KIV_TAG_INT8)
    return {static_cast<const std::uint8_t*>(a->data), static_cast<std::size_t>(a->length)};
  scratch = read_byte_buf(arg);
  return scratch;
}

// A length of 0 skips the copy, which is why bytes may be null then.
TaggedVal* box_byte_array(const std::uint8_t* bytes, std::size_t len) {
  ArrayHeader* a = kiv_flat_array_alloc_u8(len);
  if (len != 0) std::memcpy(a->data, bytes, len);
  a->length = len;
  return kiv_box_array(a);
}

namespace {

// Hashes the array's own bytes in place: no copy of the input.
TaggedVal* one_shot(const EVP_MD* md, const void* data) {
  std::vector<std::uint8_t> scratch;
  std::span<const std::uint8_t> bytes = byte_buf_view(data, scratch);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  // EVP_Digest sets len to the digest's real size, for example 32 for SHA-256, so the rest of the
  // buffer is not returned.
  if (EVP_Digest(bytes.data(), bytes.size(), digest, &len, md, nullptr) != 1) {
    runtime_fault("digest: hashing failed");
  }
  return box_byte_array(digest, len);
}

struct MdCtxFree {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};
using HasherState = std::unique_ptr<EVP_MD_CTX, MdCtxFree>;

// The mutex guards the map and also the contexts in it, as updates run while it is held.
struct HasherRegistry {
  std::mutex mutex;
  std::unordered_map<std::int64_t, HasherState> live;
};

HasherRegistry& hashers() {
  static HasherRegistry* registry = new HasherRegistry();  // outlives every thread
  return *registry;
}

// Ids rise from 1 and are not reused, so an id whose hasher is finished cannot reach a later one.
std::atomic<std::int64_t> next_hasher_id{1};

// Matches lower-case names only, so the caller must lower the name first; anything else gives
// null.
const EVP_MD* algorithm_named(std::string_view lowered) {
  if (lowered == "sha256") return EVP_sha256();
  if (lowered == "sha512") return EVP_sha512();
  if (lowered == "sha1") return EVP_sha1();
  if (lowered == "md5") return EVP_md5();
  return nullptr;
}

}  // namespace
}  // namespace kiv::rt

using namespace kiv::rt;

extern "C" {

TaggedVal* kiv_crypto_md5(const void* data) { return one_shot(EVP_md5(), data); }
TaggedVal* kiv_crypto_sha1(const void* data) { return one_shot(EVP_sha1(), data); }
TaggedVal* kiv_crypto_sha256(const void* data) { return one_shot(EVP_sha256(), data); }
TaggedVal* kiv_crypto_sha512(const void* data) { return one_shot(EVP_sha512(), data); }

TaggedVal* kiv_crypto_hmac_sha256(const void* key, const void* message) {
  std::vector<std::uint8_t> k = read_byte_buf(key);
  std::vector<std::uint8_t> scratch;
  std::span<const std::uint8_t> m = byte_buf_view(message, scratch);
  unsigned char tag[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  // OpenSSL rejects a null key pointer even with length 0.
  static const unsigned char empty = 0;
  if (HMAC(EVP_sha256(), k.empty() ? &empty : k.data(), static_cast<int>(k.size()), m.data(), m.size(), tag, &len) ==
      nullptr) {
    runtime_fault("hmac: hashing failed");
  }
  return box_byte_array(tag, len);
}

// A bad name comes back as an error value, but a failure inside OpenSSL is a runtime fault.
TaggedVal* kiv_crypto_hasher_new(const void* algorithm) {
  std::optional<std::string_view> name = valid_text_arg(algorithm);
  if (!name) return make_error_tagged("invalid algorithm name");
  std::string_view given = *name;
  const EVP_MD* md = algorithm_named(ascii_lower(given));
  // The message quotes the name as the caller spelled it, not the lowered form.
  if (md == nullptr) return make_error_tagged("unknown hash algorithm: " + std::string(given));
  HasherState state(EVP_MD_CTX_new());
  if (!state || EVP_DigestInit_ex(state.get(), md, nullptr) != 1) runtime_fault("hasher: initialisation failed");
  std::int64_t id = next_hasher_id.fetch_add(1);
  HasherRegistry& registry = hashers();
  {
    std::lock_guard<std::mutex> lock(registry.mutex);
    registry.live.emplace(id, std::move(state));
  }
  return kiv_box_int64(id);
}

// An unknown or finished id is ignored, and the id is returned in either case.
int64_t kiv_crypto_hasher_update(int64_t id, const void* data) {
  std::vector<std::uint8_t> scratch;
  // Converting the input happens before the lock is taken, so a slow conversion does not hold up
  // other hashers.
  std::span<const std::uint8_t> bytes = byte_buf_view(data, scratch);
  HasherRegistry& registry = hashers();
  std::lock_guard<std::mutex> lock(registry.mutex);
  auto it = registry.live.find(id);
  if (it != registry.live.end()) EVP_DigestUpdate(it->second.get(), bytes.data(), bytes.size());
  return id;
}

TaggedVal* kiv_crypto_hasher_digest(int64_t id) {
  HasherState state;
  HasherRegistry& registry = hashers();
  {
    std::lock_guard<std::mutex> lock(registry.mutex);
    auto it = registry.live.find(id);
    if (it != registry.live.end()) {
      // Moving the context out under the lock leaves this call as its sole owner, so finishing
      // needs no lock and a second call with the same id finds nothing.
      state = std::move(it->second);
      registry.live.erase(it);
    }
  }
  // An unknown or already finished id gives an empty array, not an error.
  if (!state) return box_byte_array(nullptr, 0);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (EVP_DigestFinal_ex(state.get(), digest, &len) != 1) runtime_fault("hasher: finishing failed");
  return box_byte_array(digest, len);
}

}  // extern "C"
