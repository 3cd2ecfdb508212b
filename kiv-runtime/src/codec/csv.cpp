// CSV rows and records over byte streams.
#include <memory>
#include <unordered_map>

#include "codec/csv_assembler.hpp"
#include "codec/csv_field_cache.hpp"
#include "kiv/runtime/streams.h"
#include "rt/alloc.hpp"
#include "rt/map.hpp"
#include "rt/peers.hpp"
#include "rt/string.hpp"
#include "rt/string_block.hpp"
#include "rt/tagged.hpp"
#include "stream/stream_core.hpp"

namespace kiv::rt {

namespace {

// Interning is bounded per thread so high-cardinality input cannot grow the
// immortal table without limit; past the bound fields are ordinary strings.
constexpr size_t INTERN_MAX_DISTINCT = 100000;
constexpr uint64_t INTERN_MAX_BYTES = 32u << 20;
constexpr size_t INTERN_MAX_FIELD = 256;
thread_local uint64_t INTERNED_BYTES = 0;
thread_local bool TABLE_FULL = false;  // for good: the table only grows

bool table_has_room(const CsvInternTable& table) {
  if (TABLE_FULL) return false;
  TABLE_FULL = INTERNED_BYTES >= INTERN_MAX_BYTES || csv_intern_table_size(table) >= INTERN_MAX_DISTINCT;
  return !TABLE_FULL;
}

// A new string (count 1) with the field's bytes; the record limit keeps
// every field far below the longest string.
KivString* string_of_field(std::string_view field) {
  KivString* s = take_string_block(static_cast<uint32_t>(field.size()));
  csv::copy_bytes(reinterpret_cast<char*>(s->bytes), reinterpret_cast<const uint8_t*>(field.data()), field.size());
  return s;
}

// Kept out of line: it runs only while the table has room.
[[gnu::noinline]] KivString* interned_field(CsvInternTable& table, std::string_view field) {
  size_t before = csv_intern_table_size(table);
  KivString* s =
      intern_csv_field_in(table, reinterpret_cast<const uint8_t*>(field.data()), static_cast<uint32_t>(field.size()));
  if (csv_intern_table_size(table) != before) INTERNED_BYTES += field.size();
  return s;
}

// Past the bound fields are ordinary strings, except the recurring texts a
// column finds through its cache: a full table is slow to search (most of it
// is out of the processor's caches), slower than making a short string. Inline,
// for once the table is full this is the path of every such field.
inline KivString* field_string(CsvInternTable& table, std::string_view field) {
  if (field.size() > INTERN_MAX_FIELD || !table_has_room(table)) return string_of_field(field);
  return interned_field(table, field);
}

// Header names are interned like field texts, and found in a full table, so
// that the keys of most records are immortal and cost them no counting.
KivString* header_key(CsvInternTable& table, std::string_view name) {
  if (name.size() <= INTERN_MAX_FIELD && !table_has_room(table))
    if (KivString* s =
            find_csv_field_in(table, reinterpret_cast<const uint8_t*>(name.data()), static_cast<uint32_t>(name.size())))
      return s;
  return field_string(table, name);
}

// Columns past this many read their texts from the intern table alone, so
// that a very wide header does not cost a cache per column.
constexpr size_t CACHED_COLUMNS = 1024;

uint32_t map_capacity_for(size_t keys) {
  uint32_t c = 8;
  while (c < keys) c <<= 1;
  return c;
}

uint8_t delimiter_byte(int64_t d) {
  uint8_t b = static_cast<uint8_t>(d & 0xFF);
  return b == 0 ? ',' : b;
}

// Pulls byte chunks and cuts records from them as they are asked for; the
// chunk being read is held until it is used up.
class CsvReader {
 public:
  enum class Next { Record, End, Error };

  CsvReader(const TaggedVal* s, uint8_t delimiter) : assembler_(delimiter), up_(s) {}
  ~CsvReader() { drop_chunk(); }
  CsvReader(const CsvReader&) = delete;
  CsvReader& operator=(const CsvReader&) = delete;

  // A record stays valid until the next call.
  Next next_raw(const csv::Record*& out, std::string& error) {
    for (;;) {
      if (chunk_ != nullptr) {
        bool had_error = assembler_.error().has_value();
        if (assembler_.next()) {
          out = &assembler_.record();
          return Next::Record;
        }
        drop_chunk();
        if (!had_error && assembler_.error()) {
          error = *assembler_.error();
          return Next::Error;
        }
      }
      if (finished_) return Next::End;
      if (input_ended_) {
        finished_ = true;
        bool had_error = assembler_.error().has_value();
        if (assembler_.finish()) {
          out = &assembler_.record();
          return Next::Record;
        }
        if (!had_error && assembler_.error()) {
          error = *assembler_.error();
          return Next::Error;
        }
        continue;
      }
      ReadOutcome o = up_.pull();
      if (o.is_end()) {
        input_ended_ = true;
        continue;
      }
      if (o.is_error()) {
        error = std::move(o.error);
        return Next::Error;
      }
      const uint8_t* bytes = nullptr;
      size_t n = 0;
      if (!byte_chunk_of(o.item, bytes, n) || n == 0) {
        kiv_tagged_release(o.item);
        continue;
      }
      if (assembler_.error()) {
        kiv_tagged_release(o.item);  // malformed input stays malformed
        error = *assembler_.error();
        return Next::Error;
      }
      chunk_ = o.item;
      assembler_.feed(bytes, n);
    }
  }
  void close() { up_.close(); }

 private:
  void drop_chunk() {
    if (chunk_ != nullptr) kiv_tagged_release(chunk_);
    chunk_ = nullptr;
  }

  csv::Assembler assembler_;
  Upstream up_;
  TaggedVal* chunk_ = nullptr;  // the byte array being read
  bool input_ended_ = false;
  bool finished_ = false;
};

class CsvRowsSource : public StreamSource {
 public:
  CsvRowsSource(const TaggedVal* s, uint8_t d) : reader_(s, d) {}
  ReadOutcome read_tagged() override {
    const csv::Record* record = nullptr;
    std::string error;
    switch (reader_.next_raw(record, error)) {
      case CsvReader::Next::End: return ReadOutcome::end();
      case CsvReader::Next::Error: return ReadOutcome::failure(std::move(error));
      case CsvReader::Next::Record: break;
    }
    ArrayHeader* row = tagged_array_new(record->size());
    for (size_t i = 0; i < record->size(); ++i)
      tagged_array_push(row, TaggedVal{KIV_TAG_STRING, {}, ptr_payload(string_of_field((*record)[i]))});
    return ReadOutcome::of(alloc_tagged(KIV_TAG_ARRAY, ptr_payload(row)));
  }
  void close() override { reader_.close(); }

 private:
  CsvReader reader_;
};

class CsvRecordsSource : public StreamSource {
 public:
  CsvRecordsSource(const TaggedVal* s, uint8_t d, std::vector<std::string> projection)
      : reader_(s, d), projection_(std::move(projection)) {}
  ~CsvRecordsSource() override {
    for (Column& c : columns_) kiv_string_release(c.key);
  }

  ReadOutcome read_tagged() override {
    const csv::Record* record = nullptr;
    std::string error;
    if (!header_read_) {
      header_read_ = true;
      switch (reader_.next_raw(record, error)) {
        case CsvReader::Next::End: return ReadOutcome::end();
        case CsvReader::Next::Error: return ReadOutcome::failure(std::move(error));
        case CsvReader::Next::Record: break;
      }
      take_header(*record);
    }
    if (!has_header_) return ReadOutcome::end();
    switch (reader_.next_raw(record, error)) {
      case CsvReader::Next::End: return ReadOutcome::end();
      case CsvReader::Next::Error: return ReadOutcome::failure(std::move(error));
      case CsvReader::Next::Record: break;
    }
    return ReadOutcome::of(build(*record));
  }
  void close() override { reader_.close(); }

 private:
  // One key of the record maps: the header positions that carry its value
  // (a name repeated in the header keeps the value of its last column
  // present in the row), in the order the name first appears.
  struct Column {
    KivString* key;
    std::vector<size_t> positions;           // ascending
    std::unique_ptr<csv::FieldCache> cache;  // null past the first columns
  };

  void take_header(const csv::Record& header) {
    has_header_ = true;
    add_columns(header);
    map_capacity_ = map_capacity_for(key_count_);
  }

  void add_columns(const csv::Record& header) {
    if (projection_.empty()) {
      for (size_t i = 0; i < header.size(); ++i) add_column(i, header[i]);
      return;
    }
    // A header field is selected as often as it appears; a name given
    // twice in the projection selects its column once.
    for (size_t i = 0; i < header.size(); ++i)
      for (const auto& name : projection_)
        if (header[i] == name) {
          add_column(i, name);
          break;
        }
  }

  void add_column(size_t position, std::string_view name) {
    ++key_count_;
    if (auto at = column_of_.find(name); at != column_of_.end()) {
      columns_[at->second].positions.push_back(position);
      return;
    }
    KivString* key = nullptr;
    with_csv_intern_table([&](CsvInternTable& table) { key = header_key(table, name); });
    column_of_.emplace(string_view_of(key), columns_.size());
    std::unique_ptr<csv::FieldCache> cache;
    if (columns_.size() < CACHED_COLUMNS) cache = std::make_unique<csv::FieldCache>();
    columns_.push_back(Column{key, {position}, std::move(cache)});
  }

  // The last of the column's positions that the row has, or SIZE_MAX.
  static size_t value_position(const Column& c, size_t fields) {
    if (c.positions.back() < fields) return c.positions.back();
    size_t last = SIZE_MAX;
    for (size_t p : c.positions)
      if (p < fields) last = p;
    return last;
  }

  // Past the bound a column looks in the table only for a text that recurs
  // (see FieldCache), and keeps what it finds.
  static KivString* column_string(CsvInternTable& table, Column& c, std::string_view field, uint64_t& cache_hits) {
    if (!c.cache || !c.cache->worthwhile()) return field_string(table, field);
    csv::FieldCache::Probe probe;
    if (KivString* s = c.cache->find(field, probe)) {
      ++cache_hits;
      return s;
    }
    KivString* s = nullptr;
    if (table_has_room(table) || field.size() > INTERN_MAX_FIELD) {
      s = field_string(table, field);
    } else {
      if (probe.recurring)
        s = find_csv_field_in(table, reinterpret_cast<const uint8_t*>(field.data()),
                              static_cast<uint32_t>(field.size()));
      if (s == nullptr) s = string_of_field(field);
    }
    c.cache->settle(probe, s);
    return s;
  }

  // The entries are written straight into the map's own block, without a
  // lookup: the keys are distinct by construction. The block has room for all
  // header keys, as a map filled key by key would have.
  TaggedVal* build(const csv::Record& record) {
    KivMap* map = map_with_inline_room(map_capacity_);
    uint32_t n = 0;
    with_csv_intern_table([&](CsvInternTable& table) {
      uint64_t cache_hits = 0;
      for (Column& c : columns_) {
        size_t at = value_position(c, record.size());
        if (at == SIZE_MAX) continue;
        KivString* s = column_string(table, c, record[at], cache_hits);
        string_retain(c.key);
        map->keys[n] = ptr_payload(c.key);
        map->values[n] = TaggedVal{KIV_TAG_STRING, {}, ptr_payload(s)};
        ++n;
      }
      if (cache_hits != 0) count_csv_intern_hits(table, cache_hits);
    });
    map_seal_new_entries(map, n);
    return alloc_tagged(KIV_TAG_MAP, ptr_payload(map));
  }

  CsvReader reader_;
  std::vector<Column> columns_;
  std::unordered_map<std::string_view, size_t> column_of_;  // by the bytes of the column's key
  size_t key_count_ = 0;                                    // header keys, or selected columns, repeats included
  uint32_t map_capacity_ = 0;                               // of every record's map, set by the header
  bool has_header_ = false;
  std::vector<std::string> projection_;
  bool header_read_ = false;
};

std::vector<std::string> column_names(const ArrayHeader* columns) {
  std::vector<std::string> names;
  if (columns == nullptr) return names;
  const ArrayHeader* a = array_arg(columns);
  if (a == nullptr || a->elem_kind != KIV_ELEM_TAGGED) return names;
  const auto* slots = static_cast<const TaggedVal*>(a->data);
  for (uint64_t i = 0; i < a->length; ++i) {
    if (slots[i].tag != KIV_TAG_STRING || slots[i].payload == 0) continue;
    names.emplace_back(string_view_of(payload_ptr<KivString>(&slots[i])));
  }
  return names;
}

}  // namespace

}  // namespace kiv::rt

using namespace kiv::rt;

extern "C" {

TaggedVal* kiv_stream_csv_rows(const TaggedVal* s, int64_t delimiter) {
  return new_stream<CsvRowsSource>(s, delimiter_byte(delimiter));
}

TaggedVal* kiv_stream_csv_records(const TaggedVal* s, int64_t delimiter) {
  return new_stream<CsvRecordsSource>(s, delimiter_byte(delimiter), std::vector<std::string>());
}

TaggedVal* kiv_stream_csv_records_projected(const TaggedVal* s, int64_t delimiter, const ArrayHeader* columns) {
  return new_stream<CsvRecordsSource>(s, delimiter_byte(delimiter), column_names(columns));
}

}  // extern "C"
