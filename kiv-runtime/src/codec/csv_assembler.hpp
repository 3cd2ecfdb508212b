// Incremental CSV record assembly over byte chunks: quotes, CR LF pairs and
// long fields may straddle chunk boundaries. Knows nothing of runtime values.
//
// Records are cut one at a time, when asked for, from the chunk being read:
// one record buffer serves them all, and no record waits in a queue.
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

// One record: the bytes of its fields back to back and where each field
// ends, so a record costs two buffers however many fields it has.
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

    // The record next() or finish() finished, until the next call of either.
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
    void finish_field() { record_.ends_.push_back(static_cast<uint32_t>(record_.bytes_.size())); }
    bool field_empty() const { return record_.bytes_.size() == (record_.ends_.empty() ? 0 : record_.ends_.back()); }
    bool over_limit() const { return record_.bytes_.size() > RECORD_LIMIT; }
    void fail(std::string message);
    // False, with the error set, once the record is over the limit.
    bool append_checked(const uint8_t* p, size_t n) {
        record_.bytes_.append(p, n);
        if (!over_limit()) return true;
        fail_over_limit();
        return false;
    }
    void fail_over_limit();

    Record record_;  // the record being read, or the one just finished
    const uint8_t* chunk_ = nullptr;
    size_t size_ = 0;
    size_t at_ = 0;
    SpecialScanner scan_;
    Mode mode_ = Mode::Plain;
    bool delivered_ = false;       // record_ was handed out; the next read starts afresh
    bool record_started_ = false;  // a byte of the open record has been read
    bool after_cr_ = false;        // the last record ended with CR: an LF right after belongs to it
    uint8_t delimiter_;
    std::optional<std::string> error_;
};

inline constexpr const char* MALFORMED_MESSAGE =
    "csv: malformed input (stray quote in an unquoted field)";
inline constexpr const char* UNTERMINATED_MESSAGE = "csv: unterminated quoted field at end of input";
std::string record_limit_message();

}  // namespace kiv::rt::csv
