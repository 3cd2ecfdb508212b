// Incremental CSV record assembly over byte chunks: quotes, CR LF pairs and
// long fields may straddle chunk boundaries. Knows nothing of runtime values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "codec/csv_bytes.hpp"

namespace kiv::rt::csv {

inline constexpr uint64_t RECORD_LIMIT = 67108864;

// One record: the bytes of its fields back to back and where each field
// ends, so a record costs two buffers however many fields it has, and a
// recycled record costs none.
class Record {
public:
    size_t size() const { return ends_.size(); }
    std::string_view operator[](size_t i) const {
        size_t from = i == 0 ? 0 : ends_[i - 1];
        return bytes_.view().substr(from, ends_[i] - from);
    }

private:
    friend class Assembler;
    FieldBytes bytes_;
    std::vector<uint32_t> ends_;  // the record limit keeps offsets in 32 bits
};

class Assembler {
public:
    explicit Assembler(uint8_t delimiter);

    // Parses one chunk. Finished records are queued; a malformed or oversized
    // record makes the assembler refuse everything after it (sticky error).
    void feed(const uint8_t* bytes, size_t n);

    // Input has ended: queues the last record, or sets the unterminated-quote
    // error. Call once.
    void finish();

    bool has_ready() const { return !ready_.empty(); }
    Record take_ready();

    // The sticky error, reported after every record finished before it.
    const std::optional<std::string>& error() const { return error_; }

    // Gives a delivered record's buffers back for later records.
    void recycle(Record&& record);

private:
    void finish_field() {
        record_.ends_.push_back(static_cast<uint32_t>(record_.bytes_.size()));
        quote_pending_ = false;
        quoted_field_ = false;
    }
    void finish_record();
    void append(const uint8_t* p, size_t n) { record_.bytes_.append(p, n); }
    bool field_empty() const { return record_.bytes_.size() == (record_.ends_.empty() ? 0 : record_.ends_.back()); }
    bool over_limit() const { return record_.bytes_.size() > RECORD_LIMIT; }
    void fail(std::string message);
    size_t plain_run(const uint8_t* p, size_t n) const {
        size_t i = 0;
        while (i < n && !special_[p[i]]) ++i;
        return i;
    }
    size_t plain_fields(const uint8_t* p, size_t n);
    size_t quoted_run(const uint8_t* p, size_t n) const;
    void single_byte(uint8_t b);

    Record record_;  // the record being read; its last field is open
    std::vector<Record> spare_;
    size_t spare_bytes_ = 0;  // text capacity kept by the spares
    bool in_quotes_ = false;
    bool quote_pending_ = false;
    bool quoted_field_ = false;
    bool record_started_ = false;
    bool after_cr_ = false;
    bool malformed_ = false;
    uint8_t delimiter_;
    bool special_[256] = {};  // the bytes that end a plain run
    std::deque<Record> ready_;
    std::optional<std::string> error_;
};

inline constexpr const char* MALFORMED_MESSAGE =
    "csv: malformed input (stray quote in an unquoted field)";
inline constexpr const char* UNTERMINATED_MESSAGE = "csv: unterminated quoted field at end of input";
std::string record_limit_message();

}  // namespace kiv::rt::csv
