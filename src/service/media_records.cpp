// The media record reader.
#include "service/media_records.h"

namespace kr7q::media {

namespace {

int hex_value(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// White space as the C library's "C" locale has it.
bool blank(int c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

}  // namespace

Read RecordReader::number(uint8_t* b) {
  std::streambuf& sb = *in_.rdbuf();
  int c = sb.sgetc();
  int64_t skipped = 0;
  while (c != std::char_traits<char>::eof() && blank(c)) {
    sb.sbumpc();
    ++offset_;
    if (++skipped % kStopEvery == 0 && stop_ && stop_()) return Read::kStopped;
    c = sb.sgetc();
  }
  if (c == std::char_traits<char>::eof()) return Read::kEnd;
  int v = hex_value(c);
  if (v < 0) return Read::kNotHex;
  number_at_ = offset_;
  sb.sbumpc();
  ++offset_;
  // A second digit belongs to this number; a third would start the next one.
  const int d = hex_value(sb.sgetc());
  if (d >= 0) {
    v = v * 16 + d;
    sb.sbumpc();
    ++offset_;
  }
  *b = static_cast<uint8_t>(v);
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
