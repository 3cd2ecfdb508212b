#include "codec/csv_assembler.hpp"

namespace kiv::rt::csv {

namespace {
constexpr uint8_t QUOTE = 34;
constexpr uint8_t LF = 10;
constexpr uint8_t CR = 13;

// A record buffer grown past this by one long record is let go afterwards,
// so that memory stays flat whatever the input.
constexpr size_t KEPT_RECORD_BYTES = 1 << 20;
}  // namespace

std::string record_limit_message() {
    return "csv: a single record exceeded " + std::to_string(RECORD_LIMIT) +
           " bytes without a terminator \xE2\x80\x94 refusing to buffer unbounded input";
}

Assembler::Assembler(uint8_t delimiter) : scan_(delimiter), delimiter_(delimiter) {}

void Assembler::fail(std::string message) {
    // The partial record is dropped at once: an oversized record must not keep
    // growing, and nothing after a malformed byte is trusted.
    error_ = std::move(message);
    record_ = Record();
    at_ = size_;
}

void Assembler::feed(const uint8_t* bytes, size_t n) {
    chunk_ = bytes;
    size_ = n;
    at_ = 0;
    scan_.reset(bytes, n);
}

void Assembler::start_record() {
    delivered_ = false;
    if (record_.bytes_.capacity() > KEPT_RECORD_BYTES) record_ = Record();
    record_.bytes_.clear();
    record_.ends_.clear();
}

void Assembler::fail_over_limit() { fail(record_limit_message()); }

// One record, or as much of it as the chunk holds. Plain runs are found
// sixteen bytes at a time and copied whole; the bytes between them decide
// what comes next.
bool Assembler::next() {
    if (error_) {
        at_ = size_;
        return false;
    }
    if (delivered_) start_record();
    const uint8_t* p = chunk_;
    size_t i = at_;
    if (after_cr_ && i < size_) {
        after_cr_ = false;
        if (p[i] == LF) ++i;
    }
    Mode mode = mode_;
    bool done = false;
    while (i < size_) {
        record_started_ = true;
        if (mode == Mode::Quoted) {
            size_t q = scan_.next_quote(i);
            if (q > i && !append_checked(p + i, q - i)) return false;
            i = q;
            if (i == size_) break;
            ++i;
            mode = Mode::QuotePending;
            continue;
        }
        if (mode == Mode::QuotePending) {
            if (p[i] == QUOTE) {
                if (!append_checked(p + i, 1)) return false;
                ++i;
                mode = Mode::Quoted;
                continue;
            }
            mode = Mode::Plain;  // the byte is read as outside quotes
        }
        size_t end = scan_.next(i);
        if (end > i) {
            if (!append_checked(p + i, end - i)) return false;
            i = end;
            if (i == size_) break;
        }
        // A quote is read as a quote even when it is also the delimiter; the
        // delimiter before the line ends, so a line end chosen as delimiter
        // separates fields.
        uint8_t b = p[i++];
        if (b == QUOTE) {
            if (!field_empty()) {
                fail(MALFORMED_MESSAGE);
                return false;
            }
            mode = Mode::Quoted;
        } else if (b == delimiter_) {
            finish_field();
        } else {
            after_cr_ = b == CR;
            done = true;
            break;
        }
    }
    at_ = i;
    mode_ = mode;
    if (!done) return false;
    finish_field();
    mode_ = Mode::Plain;
    record_started_ = false;
    delivered_ = true;
    return true;
}

bool Assembler::finish() {
    if (error_) return false;
    if (delivered_) start_record();
    if (mode_ == Mode::Quoted) {
        error_ = UNTERMINATED_MESSAGE;
        return false;
    }
    mode_ = Mode::Plain;
    if (!record_started_ && record_.bytes_.empty() && record_.ends_.empty()) return false;
    finish_field();
    record_started_ = false;
    delivered_ = true;
    return true;
}

}  // namespace kiv::rt::csv
