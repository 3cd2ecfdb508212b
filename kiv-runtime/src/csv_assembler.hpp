// Incremental CSV record assembly over byte chunks: quotes, CR LF pairs and
// long fields may straddle chunk boundaries. Knows nothing of runtime values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace kiv::rt::csv {

inline constexpr uint64_t RECORD_LIMIT = 67108864;

using Record = std::vector<std::string>;

class Assembler {
public:
    explicit Assembler(uint8_t delimiter) : delimiter_(delimiter) {}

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

    // Gives a delivered record's buffers back for later fields.
    void recycle(Record&& record);

private:
    void finish_field();
    void finish_record();
    void append(const uint8_t* p, size_t n);
    bool over_limit() const { return record_bytes_ > RECORD_LIMIT; }
    void fail(std::string message);
    size_t plain_run(const uint8_t* p, size_t n) const;
    size_t quoted_run(const uint8_t* p, size_t n) const;
    void single_byte(uint8_t b);

    std::string field_;
    Record record_;
    std::vector<std::string> spare_;
    uint64_t record_bytes_ = 0;
    bool in_quotes_ = false;
    bool quote_pending_ = false;
    bool quoted_field_ = false;
    bool record_started_ = false;
    bool after_cr_ = false;
    bool malformed_ = false;
    uint8_t delimiter_;
    std::deque<Record> ready_;
    std::optional<std::string> error_;
};

inline constexpr const char* MALFORMED_MESSAGE =
    "csv: malformed input (stray quote in an unquoted field)";
inline constexpr const char* UNTERMINATED_MESSAGE = "csv: unterminated quoted field at end of input";
std::string record_limit_message();

}  // namespace kiv::rt::csv
