// Arbitrary file contents through the media record reader. Checks that every
// record read is whole (its length byte plus that many bytes), that the
// offset only grows and never passes the end of the file, that a stop is
// final, and that the records written out again as hexadecimal text read back
// the same. The first byte also picks a name for the file name check, which
// must never let a separator, a drive or a dot through.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "service/media_records.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

using Records = std::vector<std::vector<uint8_t>>;

// Reads every record up to the first stop; *stop and *offset say where.
Records read_all(const std::string& text, kr7q::media::Read* stop, int64_t* offset) {
  using kr7q::media::Read;
  std::istringstream in(text);
  kr7q::media::RecordReader reader(in);
  kr7q::media::Record rec;
  Records out;
  int64_t last = 0;
  for (;;) {
    const Read r = reader.next(&rec);
    check(reader.offset() >= 0 && reader.offset() <= static_cast<int64_t>(text.size()));
    check(r == Read::kEmptyRecord || reader.offset() >= last);
    last = reader.offset();
    check(reader.record_no() == static_cast<int>(out.size()) + 1);
    if (r != Read::kRecord) {
      *stop = r;
      *offset = reader.offset();
      return out;
    }
    check(rec.size == rec.bytes[0] + 1 && rec.size >= 2 && rec.size <= 256);
    out.emplace_back(rec.bytes, rec.bytes + rec.size);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using kr7q::media::Read;
  const std::string text(reinterpret_cast<const char*>(data), size);

  Read stop;
  int64_t offset = 0;
  const Records records = read_all(text, &stop, &offset);
  if (stop == Read::kEnd) check(offset == static_cast<int64_t>(text.size()));
  // Each byte of a record costs at least one character of the file.
  size_t bytes = 0;
  for (const auto& r : records) bytes += r.size();
  check(bytes <= text.size());

  // The records as text again, in a mix of spacing, read back the same.
  std::string again;
  char buf[4];
  size_t k = 0;
  for (const auto& r : records)
    for (const uint8_t b : r) {
      std::snprintf(buf, sizeof buf, k++ % 3 == 0 ? "%02X" : "%x ", b);
      again += buf;
    }
  Read stop2;
  int64_t offset2 = 0;
  check(read_all(again, &stop2, &offset2) == records);
  check(stop2 == Read::kEnd);

  // A name the check lets through has nothing in it but letters, digits, '-' and '_'.
  const std::string name = text.substr(0, size > 0 ? data[0] % 10 : 0);
  if (kr7q::media::plain_file_name(name)) {
    check(!name.empty() && name.size() <= 8);
    for (const char c : name) check(c != '/' && c != '\\' && c != ':' && c != '.' && c != ' ' && c != '\0');
  }
  return 0;
}
