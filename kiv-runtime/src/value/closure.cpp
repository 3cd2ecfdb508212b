// Closures and their environments.
#include <cstring>

#include "rt/alloc.hpp"
#include "rt/counters.hpp"
#include "rt/record.hpp"
#include "rt/tagged.hpp"
#include "rt/transfer.hpp"

namespace kiv::rt {

namespace {

// Checks, copies and releases the environments that closures capture, and frees a closure once its
// count reaches zero. An environment is an 8-byte header followed by one 64-bit word per capture,
// and the EnvDesc gives each word's kind: a pointer to a boxed value, a payload of the given tag,
// or 0 for a plain word that needs no release. The loops over the words must agree on these kinds,
// or a copy and its release would not match.
std::uint64_t* env_words(const void* env) {
  return reinterpret_cast<std::uint64_t*>(static_cast<std::uint8_t*>(const_cast<void*>(env)) + 8);
}

void release_env_words(void* env, const EnvDesc* desc) {
  if (env == nullptr || desc == nullptr) return;
  std::uint64_t* words = env_words(env);
  for (std::uint32_t i = 0; i < desc->n; ++i) {
    std::uint8_t kind = desc->kinds[i];
    if (kind == KIV_ENV_BOXED) {
      kiv_tagged_release(reinterpret_cast<TaggedVal*>(static_cast<std::uintptr_t>(words[i])));
    } else if (kind != 0) {
      release_tagged_payload(kind, words[i]);
    }
  }
}

}  // namespace

// Promises belong to the one await that consumes them, so an environment
// holding one cannot be handed to another thread.
bool env_is_transferable(const void* env, const EnvDesc* desc) {
  if (env == nullptr) return true;
  // Without a descriptor the kinds are unknown, so a promise could not be ruled out.
  if (desc == nullptr) return false;
  const std::uint64_t* words = env_words(env);
  for (std::uint32_t i = 0; i < desc->n; ++i) {
    std::uint8_t kind = desc->kinds[i];
    if (kind == KIV_TAG_PROMISE) return false;
    // The descriptor only says that the word is boxed, so the box itself has to be asked for its
    // tag.
    if (kind == KIV_ENV_BOXED && words[i] != 0 &&
        reinterpret_cast<const TaggedVal*>(static_cast<std::uintptr_t>(words[i]))->tag == KIV_TAG_PROMISE)
      return false;
  }
  return true;
}

void* transfer_clone_env(const void* env, const EnvDesc* desc) {
  if (env == nullptr || desc == nullptr) return nullptr;
  std::size_t size = 8 + 8 * static_cast<std::size_t>(desc->n);
  auto* copy = static_cast<std::uint8_t*>(mem_alloc(size, 8));
  std::memcpy(copy, env, 8);
  const std::uint64_t* from = env_words(env);
  std::uint64_t* to = env_words(copy);
  TransferMemo memo;
  for (std::uint32_t i = 0; i < desc->n; ++i) {
    std::uint8_t kind = desc->kinds[i];
    if (kind == KIV_ENV_BOXED) {
      to[i] = ptr_payload(kiv_transfer_clone(reinterpret_cast<const TaggedVal*>(static_cast<std::uintptr_t>(from[i]))));
    } else if (kind != 0) {
      to[i] = transfer_payload(kind, from[i], memo);
    } else {
      to[i] = from[i];
    }
  }
  return copy;
}

void release_env_copy(void* copy, const EnvDesc* desc, std::uint64_t size) {
  if (copy == nullptr || size == 0) return;
  release_env_words(copy, desc);
  mem_free(copy);
}

void closure_free(Closure* c) {
  // The words are read out of env, so they must be released before its block is freed.
  release_env_words(c->env, c->env_desc);
  mem_free(c->env);
  mem_free(c);
}

}  // namespace kiv::rt

extern "C" void kiv_closure_release(Closure* c) {
  using namespace kiv::rt;
  // A count with its top bit set reads as negative and marks a closure that is not counted; it
  // returns before the statistics too.
  if (c == nullptr || static_cast<std::int32_t>(c->count) < 0) return;
  rc_count(RC_RELEASE_COUNT);
  if (c->count == 0 || --c->count != 0) return;
  closure_free(c);
}
