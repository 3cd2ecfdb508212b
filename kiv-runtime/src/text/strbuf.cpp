// String buffers: compiled code assembles interpolated text here.
#include <cstring>

#include "rt/alloc.hpp"
#include "rt/display.hpp"
#include "rt/string.hpp"
#include "text/utf8.hpp"

// Builds text in one growing heap buffer and copies it into a string at the end. kiv_strbuf_new
// starts with 64 bytes, the pushes go through strbuf_append, and kiv_strbuf_finish frees both the
// data and the StrBuf, so the pointer is dead afterwards. The 64-bit length meets the string size
// limit only at that last step. StackBuf::append_char is separate and encodes one code point as
// UTF-8.
struct StrBuf {
  std::uint64_t capacity;
  std::uint8_t* data;
  std::uint64_t length;
};

namespace kiv::rt {
namespace {

void strbuf_append(StrBuf* buf, const void* bytes, std::size_t n) {
  if (n == 0) return;
  std::uint64_t need = buf->length + n;
  if (need > buf->capacity) {
    // Doubling keeps repeated small appends cheap, and a large piece gets exactly what it needs:
    // at capacity 64 and length 60, 100 more bytes need 160, which beats 128.
    std::uint64_t grown = buf->capacity * 2;
    if (grown < need) grown = need;
    if (grown < 8) grown = 8;
    buf->data = static_cast<std::uint8_t*>(mem_realloc(buf->data, grown, 8));
    buf->capacity = grown;
  }
  std::memcpy(buf->data + buf->length, bytes, n);
  buf->length = need;
}

}  // namespace

void StackBuf::append_char(char32_t c) {
  uint8_t out[4];
  std::size_t n = utf8::encode(c, out);
  append({reinterpret_cast<const char*>(out), n});
}

}  // namespace kiv::rt

using namespace kiv::rt;

extern "C" {

StrBuf* kiv_strbuf_new(void) {
  auto* buf = static_cast<StrBuf*>(mem_alloc_zeroed(sizeof(StrBuf), 8));
  buf->capacity = 64;
  buf->data = static_cast<std::uint8_t*>(mem_alloc(64, 8));
  return buf;
}

void kiv_strbuf_push_bool(StrBuf* buf, bool b) {
  if (b) {
    strbuf_append(buf, "true", 4);
  } else {
    strbuf_append(buf, "false", 5);
  }
}

void kiv_strbuf_push_i64(StrBuf* buf, int64_t v) {
  StackBuf text;
  format_int(text, v);
  strbuf_append(buf, text.bytes, text.length);
}

void kiv_strbuf_push_borrow(StrBuf* buf, const KivString* s) {
  if (s != nullptr) strbuf_append(buf, s->bytes, s->length);
}

void kiv_strbuf_push_owned(StrBuf* buf, KivString* s) {
  if (s == nullptr) return;
  // The bytes must be copied before the release, which may free them.
  strbuf_append(buf, s->bytes, s->length);
  kiv_string_release(s);
}

KivString* kiv_strbuf_finish(StrBuf* buf) {
  // The buffer goes also when an over-long text faults.
  struct Consumed {
    StrBuf* buf;
    ~Consumed() {
      mem_free(buf->data);
      mem_free(buf);
    }
  } consumed{buf};
  return make_string({reinterpret_cast<const char*>(buf->data), buf->length});
}

}  // extern "C"
