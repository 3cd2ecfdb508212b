// Incremental CSV record assembly over byte chunks: quotes, CR LF pairs and
// long fields may straddle chunk boundaries. Knows nothing of runtime values.
//
// Records are cut one at a time, when asked for, from the chunk being read,
// and no record waits in a queue. A field that is one run of the chunk (any
// plain field, and a quoted one without doubled quotes) is read where it
// lies; only the others are put together in the record's own buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "codec/csv_bytes.hpp"
#include "codec/csv_scan.hpp"

namespace kiv::rt::csv {

inline constexpr uint64_t RECORD_LIMIT = 67108864;

// One record: where each field's text lies, in the chunk it was read from or
// in the record's buffer.
class Record {
 public:
  size_t size() const { return count_; }
  std::string_view operator[](size_t i) const {
    const Field& f = fields_[i];
    return {(f.in_buffer ? bytes_.data() : chunk_) + f.from, f.size};
  }

 private:
  friend class Assembler;
  struct Field {
    size_t from;    // offset in the chunk or in the buffer
    uint32_t size;  // the record limit keeps sizes in 32 bits
    bool in_buffer;
  };
  FieldBytes bytes_;           // the texts that are not one run of the chunk
  std::vector<Field> fields_;  // the first count_ are the record's; the rest are room kept
  size_t count_ = 0;
  const char* chunk_ = nullptr;
};

class Assembler {
 public:
  explicit Assembler(uint8_t delimiter);

  // The next chunk to read from; the bytes must stay put until next()
  // reports them used up.
  void feed(const uint8_t* bytes, size_t n);

  // Reads on in the chunk: true when a record is finished (see record());
  // false when the chunk is used up, its last record open. A malformed or
  // oversized record drops the rest of the chunk and makes the assembler
  // refuse everything after it (sticky error).
  bool next();

  // Input has ended: true when a last record is finished, otherwise it may
  // set the unterminated-quote error. Call once.
  bool finish();

  // The record next() or finish() finished, valid until the next call of
  // either (and, for next(), while the chunk stays put).
  const Record& record() const { return record_; }

  // The sticky error, reported after every record finished before it.
  const std::optional<std::string>& error() const { return error_; }

 private:
  // Where the reader stands in the open field.
  enum class Mode : uint8_t {
    Plain,        // outside quotes; a quote opens the field only while it is empty
    Quoted,       // inside quotes
    QuotePending  // just after a quote that closed; a second one is a literal quote
  };

  void start_record();
  void finish_field() {
    Record::Field f{field_.from, static_cast<uint32_t>(field_.size), field_.in_buffer};
    if (record_.count_ < record_.fields_.size()) record_.fields_[record_.count_] = f;
    else record_.fields_.push_back(f);
    ++record_.count_;
    record_bytes_ += field_.size;
    field_ = OpenField();
  }
  // A whole field of n chunk bytes at `from`, read with no open field;
  // false, with the error set, once the record is over the limit.
  bool add_plain_field(size_t from, size_t n) {
    if (record_bytes_ + n > RECORD_LIMIT) {
      fail_over_limit();
      return false;
    }
    Record::Field f{from, static_cast<uint32_t>(n), false};
    if (record_.count_ < record_.fields_.size()) record_.fields_[record_.count_] = f;
    else record_.fields_.push_back(f);
    ++record_.count_;
    record_bytes_ += n;
    return true;
  }
  void fail(std::string message);
  void fail_over_limit();
  // Adds the n chunk bytes at `from` to the open field; false, with the
  // error set, once the record is over the limit.
  bool add_run(size_t from, size_t n) {
    if (!field_.in_buffer && (field_.size == 0 || field_.from + field_.size == from)) {
      if (field_.size == 0) field_.from = from;
    } else {
      add_to_buffer(from, n);
    }
    field_.size += n;
    if (record_bytes_ + field_.size <= RECORD_LIMIT) return true;
    fail_over_limit();
    return false;
  }
  void add_to_buffer(size_t from, size_t n);
  void keep_fields_in_buffer();

  // The open field: its bytes so far, where Record::Field says (the size
  // may pass 32 bits before the limit check catches it).
  struct OpenField {
    size_t from = 0;
    size_t size = 0;
    bool in_buffer = false;
  };

  Record record_;  // the record being read, or the one just finished
  OpenField field_;
  uint64_t record_bytes_ = 0;  // of the record's finished fields
  size_t fields_kept_ = 0;     // the record's first fields, moved to the buffer at an earlier chunk's end
  const uint8_t* chunk_ = nullptr;
  size_t size_ = 0;
  size_t at_ = 0;
  SpecialScanner scan_;
  Mode mode_ = Mode::Plain;
  bool delivered_ = false;       // record_ was handed out; the next read starts afresh
  bool record_started_ = false;  // a byte of the open record has been read
  bool after_cr_ = false;        // the last record ended with CR: an LF right after belongs to it
  uint8_t delimiter_;
  int plain_end_;  // the byte that ends a plain field: the delimiter, or -1 for none
  std::optional<std::string> error_;
};

inline constexpr const char* MALFORMED_MESSAGE = "csv: malformed input (stray quote in an unquoted field)";
inline constexpr const char* UNTERMINATED_MESSAGE = "csv: unterminated quoted field at end of input";
std::string record_limit_message();

}  // namespace kiv::rt::csv
