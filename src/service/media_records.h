#pragma once
// Media record files ("C:\GSM\MEDIA\name.DST"): the reader that turns the text
// of such a file into the records sent to the handset's external media block,
// one at a time, and the check of the name the operator types. No console and
// no link here; what goes wrong comes back as a value.
//
// The file holds byte values written as hexadecimal numbers of one or two
// digits (either case). White space and line ends before a number are skipped,
// and since a number has at most two digits, numbers may follow each other
// without separators ("03A00700" is 03 A0 07 00). A record is a length byte L
// followed by L bytes; the first byte after L is the frame's command code, and
// a record whose third byte is 7 is the last one.
#include <cstdint>
#include <functional>
#include <istream>
#include <string>
#include <utility>

namespace kr7q::media {

// One record: bytes[0] is the length L, bytes[1] to bytes[L] follow it.
struct Record {
  uint8_t bytes[256];  // the record, length byte first
  int size = 0;        // L + 1 (1 to 256)

  // Whether this is the block's last record (its third byte is 7; a record of
  // fewer than three bytes has no third byte and is not the last).
  bool last() const { return size >= 3 && bytes[2] == 7; }
};

// What the reader found.
enum class Read {
  kRecord,       // a whole record is in *rec
  kEnd,          // the file ended (before a record, or inside one)
  kNotHex,       // text that is not a hexadecimal number
  kEmptyRecord,  // a length byte of 0: a record without a command code
  kStopped,      // the caller's stop check said so during a long run of blanks
};

// Reads records from a stream as they are needed: it holds one record at a
// time, never the file, so a file of any size costs the same memory.
class RecordReader {
 public:
  // stop: asked after every kStopEvery characters skipped (white space
  // between numbers), so a file of gigabytes of blanks cannot hold the caller
  // without its keys being looked at; true ends the reading with kStopped.
  // Unset: never asked.
  explicit RecordReader(std::istream& in, std::function<bool()> stop = {}) : in_(in), stop_(std::move(stop)) {}
  static constexpr int64_t kStopEvery = 64 * 1024;

  // Reads the next record into *rec. Returns kRecord, or what stopped the
  // reading; after anything but kRecord, offset() says where and *rec holds
  // nothing usable. kStopped ends the reading
  // too (a record begun is not resumed).
  Read next(Record* rec);

  // Characters of the file consumed so far. After kNotHex: the offset (from 0)
  // of the first character that is not part of a number; after kEnd: the
  // length of the file; after kEmptyRecord: the offset of that length byte.
  int64_t offset() const { return offset_; }
  // Number (from 1) of the record last read, or being read when the reading
  // stopped.
  int record_no() const { return record_no_; }
  // After kEnd: whether the file ended inside a record (some of its bytes read).
  bool inside_record() const { return inside_; }

 private:
  // Reads one number into *b. Returns kRecord when one was read.
  Read number(uint8_t* b);

  std::istream& in_;
  std::function<bool()> stop_;  // the caller's stop check; empty: none
  int64_t offset_ = 0;   // characters consumed
  int64_t number_at_ = 0;  // offset of the first digit of the number last read
  int record_no_ = 0;    // current record, from 1
  bool inside_ = false;  // the current record has begun
};

// Whether `name` may name a media record file: 1 to 8 characters, each a
// letter, a digit, '-' or '_' (so it cannot leave the media directory or name
// anything but NAME.DST there).
bool plain_file_name(const std::string& name);

}  // namespace kr7q::media
