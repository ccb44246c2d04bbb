// The media record reader.
#include "service/media_records.h"

#include "platform/hex.h"

namespace kr7q::media {

namespace {

// The file's stream as a source of characters for read_hex_number, counting
// what it takes.
struct StreamSource {
  std::streambuf& sb;
  int64_t& offset;
  int peek() const {
    const int c = sb.sgetc();
    return c == std::char_traits<char>::eof() ? -1 : static_cast<unsigned char>(c);
  }
  void bump() {
    sb.sbumpc();
    ++offset;
  }
};

}  // namespace

Read RecordReader::number(uint8_t* b) {
  StreamSource in{*in_.rdbuf(), offset_};
  // White space first, here: a long run of it asks the caller's stop check.
  int64_t skipped = 0;
  while (in.peek() >= 0 && hex_blank(in.peek())) {
    in.bump();
    if (++skipped % kStopEvery == 0 && stop_ && stop_()) return Read::kStopped;
  }
  int digits = 0;
  switch (read_hex_number(in, b, &digits)) {
    case HexRead::kEnd: return Read::kEnd;
    case HexRead::kNotHex: return Read::kNotHex;
    case HexRead::kByte: break;
  }
  number_at_ = offset_ - digits;
  return Read::kRecord;
}

Read RecordReader::next(Record* rec) {
  ++record_no_;
  inside_ = false;
  rec->size = 0;
  Read r = number(&rec->bytes[0]);
  if (r != Read::kRecord) return r;
  inside_ = true;
  if (rec->bytes[0] == 0) {
    offset_ = number_at_;
    return Read::kEmptyRecord;
  }
  const int size = rec->bytes[0] + 1;
  for (int i = 1; i < size; ++i) {
    r = number(&rec->bytes[i]);
    if (r != Read::kRecord) return r;
  }
  rec->size = size;
  return Read::kRecord;
}

bool plain_file_name(const std::string& name) {
  if (name.empty() || name.size() > 8) return false;
  for (const char c : name) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                    c == '_';
    if (!ok) return false;
  }
  return true;
}

}  // namespace kr7q::media
