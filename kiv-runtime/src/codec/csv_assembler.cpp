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

// A quote chosen as delimiter is read as a quote, so no field ends in it.
Assembler::Assembler(uint8_t delimiter)
    : scan_(delimiter), delimiter_(delimiter), plain_end_(delimiter == QUOTE ? -1 : delimiter) {}

void Assembler::fail(std::string message) {
  // The partial record is dropped at once: an oversized record must not keep
  // growing, and nothing after a malformed byte is trusted.
  error_ = std::move(message);
  record_ = Record();
  field_ = OpenField();
  record_bytes_ = 0;
  fields_kept_ = 0;
  at_ = size_;
}

void Assembler::fail_over_limit() { fail(record_limit_message()); }

void Assembler::feed(const uint8_t* bytes, size_t n) {
  chunk_ = bytes;
  size_ = n;
  at_ = 0;
  scan_.reset(bytes, n);
}

void Assembler::start_record() {
  delivered_ = false;
  if (record_.bytes_.capacity() > KEPT_RECORD_BYTES) record_.bytes_ = FieldBytes();
  record_.bytes_.clear();
  record_.count_ = 0;
  record_bytes_ = 0;
  fields_kept_ = 0;
}

// The open field cannot stay one run of the chunk: what it has so far moves
// to the buffer, and the run follows it there.
void Assembler::add_to_buffer(size_t from, size_t n) {
  FieldBytes& buffer = record_.bytes_;
  if (!field_.in_buffer) {
    size_t at = buffer.size();
    buffer.append(chunk_ + field_.from, field_.size);
    field_.from = at;
    field_.in_buffer = true;
  }
  buffer.append(chunk_ + from, n);
}

// The chunk is used up with the record open: the record's texts that lie in
// it move to the buffer, for the chunk is let go. The open field's text must
// stay last there, since what the next chunk adds to it follows it. Fields
// kept at an earlier chunk's end are in the buffer already, so a record of
// many fields over many chunks is not walked again at each.
void Assembler::keep_fields_in_buffer() {
  FieldBytes& buffer = record_.bytes_;
  std::string open_text;
  bool open_follows = false;
  if (field_.in_buffer) {
    for (size_t k = fields_kept_; k < record_.count_; ++k) open_follows = open_follows || !record_.fields_[k].in_buffer;
    if (open_follows) {
      open_text.assign(buffer.data() + field_.from, field_.size);
      buffer.truncate(field_.from);
    }
  }
  for (size_t k = fields_kept_; k < record_.count_; ++k) {
    Record::Field& f = record_.fields_[k];
    if (f.in_buffer) continue;
    size_t at = buffer.size();
    buffer.append(chunk_ + f.from, f.size);
    f.from = at;
    f.in_buffer = true;
  }
  fields_kept_ = record_.count_;
  if (open_follows) {
    field_.from = buffer.size();
    buffer.append(reinterpret_cast<const uint8_t*>(open_text.data()), open_text.size());
  } else if (!field_.in_buffer && field_.size != 0) {
    // An open field with no text yet may start afresh in the next chunk.
    size_t at = buffer.size();
    buffer.append(chunk_ + field_.from, field_.size);
    field_.from = at;
    field_.in_buffer = true;
  }
}

// One record, or as much of it as the chunk holds. Runs are found through
// the scanner's masks; the bytes between them decide what comes next.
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
  if (i < size_) record_started_ = true;
  while (i < size_) {
    if (mode == Mode::Quoted) {
      size_t q = scan_.next_quote(i);
      if (q > i && !add_run(i, q - i)) return false;
      i = q;
      if (i == size_) break;
      ++i;
      mode = Mode::QuotePending;
      continue;
    }
    if (mode == Mode::QuotePending) {
      if (p[i] == QUOTE) {
        if (!add_run(i, 1)) return false;
        ++i;
        mode = Mode::Quoted;
        continue;
      }
      mode = Mode::Plain;  // the byte is read as outside quotes
    }
    size_t end = scan_.next(i);
    // Most fields are a plain run that a delimiter ends in this chunk: they
    // go in whole, without the open field's bookkeeping.
    if (end < size_ && p[end] == plain_end_ && field_.size == 0 && !field_.in_buffer) {
      if (!add_plain_field(i, end - i)) return false;
      i = end + 1;
      continue;
    }
    if (end > i) {
      if (!add_run(i, end - i)) return false;
      i = end;
      if (i == size_) break;
    }
    // A quote is read as a quote even when it is also the delimiter; the
    // delimiter before the line ends, so a line end chosen as delimiter
    // separates fields.
    uint8_t b = p[i++];
    if (b == QUOTE) {
      if (field_.size != 0) {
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
  if (!done) {
    keep_fields_in_buffer();
    return false;
  }
  finish_field();
  record_.chunk_ = reinterpret_cast<const char*>(chunk_);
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
  if (!record_started_ && field_.size == 0 && record_.count_ == 0) return false;
  finish_field();
  record_.chunk_ = nullptr;  // every text is in the buffer by now
  record_started_ = false;
  delivered_ = true;
  return true;
}

}  // namespace kiv::rt::csv
