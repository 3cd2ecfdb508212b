// Tar manifest (headers only) and files (whole bodies buffered) sources.
#include "kiv/runtime/maps.h"
#include "kiv/runtime/streams.h"
#include "rt/map.hpp"
#include "rt/tagged.hpp"
#include "stream/stream_core.hpp"
#include "codec/tar_format.hpp"
#include "codec/tar_meta.hpp"

namespace kiv::rt {

namespace {

// Shared base of the two sources below. Each source has its own buffer and upstream and hands out
// finished values, so no counted state or lock is used here.
class TarBlockReader : public StreamSource {
 public:
  explicit TarBlockReader(const TaggedVal* s) : up_(s) {}
  void close() override { up_.close(); }

 protected:
  // Up to n bytes from the front, fewer only at the end of the input; an
  // upstream error ends the take and leaves the pending bytes in place.
  bool take_front(uint64_t n, std::vector<uint8_t>& out, std::string& error) {
    while (pending_.size() < n && !ended_) {
      ReadOutcome o = up_.pull();
      if (o.is_end()) {
        ended_ = true;
      } else if (o.is_error()) {
        // The end flag stays unset, so a later take pulls from upstream again, with the pending
        // bytes still in front.
        error = std::move(o.error);
        return false;
      } else {
        const uint8_t* bytes = nullptr;
        size_t len = 0;
        if (byte_chunk_of(o.item, bytes, len)) pending_.append(bytes, len);
        kiv_tagged_release(o.item);
      }
    }
    // Bytes beyond n stay pending: a first chunk of 1500 bytes gives a 512-byte header and leaves
    // 988 for the body.
    size_t k = static_cast<size_t>(std::min<uint64_t>(n, pending_.size()));
    out.assign(pending_.data(), pending_.data() + k);
    pending_.consume(k);
    return true;
  }

  // The next header, or the end / an error outcome in `stop`.
  std::optional<tar::EntryMeta> next_header(ReadOutcome& stop) {
    std::vector<uint8_t> block;
    std::string error;
    if (!take_front(tar::BLOCK, block, error)) {
      stop = ReadOutcome::failure(std::move(error));
      return std::nullopt;
    }
    auto meta = tar::parse_header(block.data(), block.size());
    if (!meta) stop = ReadOutcome::end();
    return meta;
  }

  PendingBytes pending_;
  Upstream up_;
  bool ended_ = false;
};

class ManifestSource : public TarBlockReader {
 public:
  using TarBlockReader::TarBlockReader;
  ReadOutcome read_tagged() override {
    ReadOutcome stop;
    auto meta = next_header(stop);
    if (!meta) return stop;
    TaggedVal* object = tar::make_meta_object(*meta);
    std::vector<uint8_t> skipped;
    std::string error;
    // Body and padding are taken in one go to leave the reader at the next header. Input that ends
    // early still counts as success here; only an upstream error fails.
    if (!take_front(meta->size + tar::padding(meta->size), skipped, error)) {
      // The object was built before the skip and has not been handed out, so it must be released
      // on this path.
      kiv_tagged_release(object);
      return ReadOutcome::failure(std::move(error));
    }
    return ReadOutcome::of(object);
  }
};

class FilesSource : public TarBlockReader {
 public:
  using TarBlockReader::TarBlockReader;
  ReadOutcome read_tagged() override {
    ReadOutcome stop;
    auto meta = next_header(stop);
    if (!meta) return stop;
    std::vector<uint8_t> body, padding;
    std::string error;
    // The body is taken first and the padding after it, so that `body` holds exactly the entry's
    // bytes. The map is built only once both takes succeed, which leaves no value to release on
    // failure.
    if (!take_front(meta->size, body, error) || !take_front(tar::padding(meta->size), padding, error))
      return ReadOutcome::failure(std::move(error));
    KivMap* map = kiv_map_alloc_mixed(8, 0);
    map_set_text(map, "name", meta->name);
    // The array is handed over to the map, so it is not released separately here.
    map_set_owned(map, "data", TaggedVal{KIV_TAG_ARRAY, {}, ptr_payload(new_u8_array(body.data(), body.size()))});
    tar::fill_meta_tail(map, meta->size, meta->typeflag, meta->link_target);
    return ReadOutcome::of(alloc_tagged(KIV_TAG_MAP, ptr_payload(map)));
  }
};

}  // namespace

}  // namespace kiv::rt

using namespace kiv::rt;

extern "C" {

TaggedVal* kiv_stream_manifest(const TaggedVal* s) { return new_stream<ManifestSource>(s); }
TaggedVal* kiv_stream_files(const TaggedVal* s) { return new_stream<FilesSource>(s); }

}  // extern "C"
