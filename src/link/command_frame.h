#pragma once
// The dictionary front end: command names to frames. A command's frame is
// built from its dictionary entry's prefix and the data the caller gives,
// rewriting nothing. No port: the link sends what these build.
#include <cstdint>
#include <span>

#include "link/dictionary.h"
#include "log/log_file.h"

namespace kr7q {

struct CommandFrame {
  static constexpr int kPrefixRoom = 500;  // the prefix and the entry's data
  static constexpr int kDataRoom = 260;    // raw data after the prefix (the send buffer's size)
  unsigned char bytes[kPrefixRoom + kDataRoom]{};
  int len = 0;
};

// The entry's prefix, then its dlen bytes of param (the send buffer, at
// least kDataRoom bytes). The frame is as long as its count byte says
// (count + 3); bytes neither prefix nor data filled are zeros.
CommandFrame frame_of_entry(const GSM_HH_CODE& entry, const unsigned char* param);

// The entry's prefix with its count byte set for n data bytes (the prefix's
// bytes after the count byte + n), then data[0..n-1]. False, *out untouched,
// when the prefix has no count byte or the frame would not fit (count above
// 255).
bool frame_with_data(const GSM_HH_CODE& entry, const unsigned char* data, int n, CommandFrame* out);

// The entry's prefix, then bytes 0 to length of param (-1: none; length is
// below kDataRoom), the count byte as the prefix has it.
CommandFrame frame_with_raw(const GSM_HH_CODE& entry, const unsigned char* param, int length);

// The front end the link sends through: the send buffer (the data bytes of
// the next command, kept between commands), the names looked up, the frames
// built or refused, and the log's lines of each frame sent.
class CommandFront {
 public:
  static constexpr int kParamSize = CommandFrame::kDataRoom;  // bytes of the send buffer

  explicit CommandFront(LogFile& log) : log_(log) {}

  // Copies data into the send buffer from byte 0 (at most kParamSize bytes);
  // the bytes after it keep what they held.
  void load(std::span<const uint8_t> data);
  // The send buffer, all kParamSize bytes.
  std::span<const uint8_t> send_buffer() const { return {param_, sizeof param_}; }
  // The send buffer all zeros (a new power-up).
  void clear();

  // Index in gsm_hh of the first entry of that name (any case; null: ""), or
  // -1 after logging "SFA:COMMAND UNKNOWN : name".
  int index_of(const char* command_name);
  // The entry's frame with its dlen bytes of the send buffer.
  CommandFrame entry_frame(const GSM_HH_CODE& entry) const { return frame_of_entry(entry, param_); }
  // The entry's prefix with its count set for data[0..n-1]. False, with the
  // refusal logged and *why the record's words, when it would not fit.
  bool data_frame(const char* command_name, const GSM_HH_CODE& entry, const unsigned char* data, int n,
                  CommandFrame* out, const char** why);
  // The entry's prefix, then bytes 0 to length of the send buffer (below -1:
  // none). False, with the refusal logged and *why the record's words, when
  // length is past the buffer's end.
  bool raw_frame(const char* command_name, const GSM_HH_CODE& entry, int length, CommandFrame* out,
                 const char** why);

  // The log's lines of a frame sent (a byte a line, then the command name),
  // in one write; nothing when the log is off.
  void log_sent(const char* command_name, const CommandFrame& f);
  // The same for a raw frame: the prefix, the buffer's bytes 0 to length,
  // then the name.
  void log_raw_sent(const char* command_name, const GSM_HH_CODE& entry, int length);

 private:
  LogFile& log_;
  unsigned char param_[kParamSize]{};
};

}  // namespace kr7q
