// The runtime's text readers on arbitrary bytes: each gives a value or an error
// value without a fault. The first byte picks the entry; two-argument entries
// split the rest at its first 0xFF byte. JSON that parses prints to a text that
// parses and prints to the same text again.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "kiv/runtime.h"

namespace {

std::string_view text_of(const KivString* s) {
  return s ? std::string_view(reinterpret_cast<const char*>(s->bytes), s->length) : std::string_view();
}

void release(TaggedVal* v) {
  if (v) kiv_tagged_release(v);
}

void release(KivString* s) {
  if (s) kiv_string_release(s);
}

void check_json_round_trip(const KivString* text) {
  TaggedVal* parsed = kiv_parse_json(text);
  KivString* printed = kiv_to_json(parsed);
  TaggedVal* again = kiv_parse_json(printed);
  KivString* reprinted = kiv_to_json(again);
  // An error value prints as an object of its own; its text need not read back alike.
  bool error = text_of(printed).starts_with("{\"type\":\"error\"");
  if (!error && text_of(printed) != text_of(reprinted)) {
    std::fprintf(stderr, "JSON prints differently once read back:\n%.*s\n%.*s\n", int(text_of(printed).size()),
                 text_of(printed).data(), int(text_of(reprinted).size()), text_of(reprinted).data());
    std::abort();
  }
  release(parsed);
  release(printed);
  release(again);
  release(reprinted);
}

void match_pattern(const uint8_t selector, const KivString* pattern, const KivString* subject) {
  // A compiled pattern lives as long as the process, so only a few inputs compile one.
  if (selector % 120 != 10) return;
  TaggedVal* regex = kiv_regex_compile(pattern);
  if (regex && regex->tag == KIV_TAG_INT64) release(kiv_regex_find_all(regex, subject));
  release(regex);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t* rest = data + 1;
  const size_t n = size - 1;
  const size_t cut = std::find(rest, rest + n, 0xFF) - rest;
  KivString* all = kiv_string_from_bytes(rest, uint32_t(n));
  KivString* first = kiv_string_from_bytes(rest, uint32_t(cut));
  KivString* second = kiv_string_from_bytes(rest + std::min(cut + 1, n), uint32_t(n - std::min(cut + 1, n)));
  switch (data[0] % 12) {
    case 0: check_json_round_trip(all); break;
    case 1: {
      TaggedVal* doc = kiv_yaml_parse(all);
      release(kiv_yaml_stringify(doc));
      release(doc);
      break;
    }
    case 2: release(kiv_yaml_parse_all(all)); break;
    case 3: release(kiv_url_parse(all)); break;
    case 4: release(kiv_url_join(first, second)); break;
    case 5: release(kiv_time_from_iso(all)); break;
    case 6: release(kiv_time_parse(first, second)); break;
    case 7: {
      int64_t millis = 0;
      std::memcpy(&millis, rest, std::min<size_t>(n, sizeof millis));
      release(kiv_time_format(millis, second));
      release(kiv_time_to_iso(millis));
      release(kiv_time_components(millis));
      break;
    }
    case 8: {
      TaggedVal* d = kiv_decimal_parse(all);
      if (d && d->tag == KIV_TAG_DECIMAL) release(kiv_decimal_to_string(d));
      release(d);
      break;
    }
    case 9: {
      TaggedVal* b = kiv_bignum_parse(all);
      if (b && b->tag == KIV_TAG_BIGINT) release(kiv_bignum_to_string(b));
      release(b);
      break;
    }
    case 10: match_pattern(data[0], first, second); break;
    case 11: {
      TaggedVal* values = kiv_parse_json(second);
      release(kiv_template_render(first, values));
      release(values);
      break;
    }
  }
  release(kiv_try_parse_float64(all));
  release(kiv_try_parse_int64(all));
  release(all);
  release(first);
  release(second);
  return 0;
}
