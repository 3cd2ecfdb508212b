#include "codec/csv_assembler.hpp"

#include "codec/csv_scan.hpp"

#include <cstring>

namespace kiv::rt::csv {

namespace {
constexpr uint8_t QUOTE = 34;
constexpr uint8_t LF = 10;
constexpr uint8_t CR = 13;
}  // namespace

std::string record_limit_message() {
    return "csv: a single record exceeded " + std::to_string(RECORD_LIMIT) +
           " bytes without a terminator \xE2\x80\x94 refusing to buffer unbounded input";
}

void Assembler::fail(std::string message) {
    // The partial record is dropped at once: an oversized record must not keep
    // growing, and nothing after a malformed byte is trusted.
    error_ = std::move(message);
    record_ = Record();
    spare_.clear();
    spare_bytes_ = 0;
}

void Assembler::finish_record() {
    finish_field();
    quote_pending_ = false;
    quoted_field_ = false;
    record_started_ = false;
    ready_.push_back(std::move(record_));
    if (spare_.empty()) {
        record_ = Record();
    } else {
        record_ = std::move(spare_.back());
        spare_.pop_back();
        spare_bytes_ -= record_.bytes_.capacity();
    }
}

Assembler::Assembler(uint8_t delimiter) : delimiter_(delimiter) {
    for (uint8_t b : {delimiter, LF, CR, QUOTE}) special_[b] = true;
}

size_t Assembler::quoted_run(const uint8_t* p, size_t n) const {
    const void* q = std::memchr(p, QUOTE, n);
    return q ? static_cast<size_t>(static_cast<const uint8_t*>(q) - p) : n;
}

void Assembler::single_byte(uint8_t b) {
    if (after_cr_) {
        after_cr_ = false;
        if (b == LF) return;
    }
    if (in_quotes_) {
        record_started_ = true;
        if (b == QUOTE) {
            in_quotes_ = false;
            quote_pending_ = true;
        } else {
            append(&b, 1);
        }
        return;
    }
    if (quote_pending_) {
        quote_pending_ = false;
        if (b == QUOTE) {
            append(&b, 1);
            in_quotes_ = true;
            return;
        }
    } else if (b == QUOTE) {
        record_started_ = true;
        if (field_empty() && !quoted_field_) {
            quoted_field_ = true;
            in_quotes_ = true;
        } else {
            malformed_ = true;
        }
        return;
    }
    record_started_ = true;
    if (b == delimiter_) {
        finish_field();
    } else if (b == LF) {
        finish_record();
    } else if (b == CR) {
        after_cr_ = true;
        finish_record();
    } else {
        append(&b, 1);
    }
}

// Plain runs, each ended by a delimiter or LF, are the common case and are
// handled here without going through single_byte (with no flag set, that is
// all single_byte would do with either byte; a quote, even as the delimiter,
// and CR are left to it).
size_t Assembler::plain_fields(const uint8_t* p, size_t n) {
    SpecialScanner scan(p, n, delimiter_, special_);
    size_t i = 0;
    for (;;) {
        size_t end = scan.next(i);
        if (end > i) {
            append(p + i, end - i);
            record_started_ = true;
            i = end;
            if (over_limit()) return i;
        }
        if (i == n) return i;
        uint8_t b = p[i];
        if (b == delimiter_ && b != QUOTE) {
            record_started_ = true;
            finish_field();
        } else if (b == LF) {
            finish_record();
        } else {
            return i;
        }
        ++i;
    }
}

void Assembler::feed(const uint8_t* p, size_t n) {
    if (error_) return;
    size_t i = 0;
    while (i < n) {
        if (!quote_pending_ && !after_cr_) {
            if (!in_quotes_) {
                i += plain_fields(p + i, n - i);
                if (over_limit()) return fail(record_limit_message());
                if (i == n) break;
            } else if (size_t run = quoted_run(p + i, n - i); run > 0) {
                append(p + i, run);
                record_started_ = true;
                i += run;
                if (over_limit()) return fail(record_limit_message());
                continue;
            }
        }
        single_byte(p[i++]);
        if (malformed_) return fail(MALFORMED_MESSAGE);
        if (over_limit()) return fail(record_limit_message());
    }
}

void Assembler::finish() {
    if (error_) return;
    if (in_quotes_) {
        error_ = UNTERMINATED_MESSAGE;
        return;
    }
    quote_pending_ = false;
    if (record_started_ || !record_.bytes_.empty() || !record_.ends_.empty()) finish_record();
}

Record Assembler::take_ready() {
    Record r = std::move(ready_.front());
    ready_.pop_front();
    return r;
}

void Assembler::recycle(Record&& record) {
    // Enough spares for the records one chunk can queue, within a bound on
    // the bytes they keep, so memory stays flat whatever the input.
    constexpr size_t MAX_SPARE = 4096;
    constexpr size_t MAX_SPARE_BYTES = 1 << 20;
    size_t bytes = record.bytes_.capacity();
    if (spare_.size() >= MAX_SPARE || spare_bytes_ + bytes > MAX_SPARE_BYTES) return;
    record.bytes_.clear();
    record.ends_.clear();
    spare_bytes_ += bytes;
    spare_.push_back(std::move(record));
}

}  // namespace kiv::rt::csv
