// Frames of dictionary commands.
#include "link/command_frame.h"

#include <algorithm>
#include <cstring>

#include "link/link_log.h"

namespace kr7q {

CommandFrame frame_of_entry(const GSM_HH_CODE& entry, const unsigned char* param) {
  CommandFrame f;
  // The dictionary keeps prefix and data short; the bounds only guard
  // against a malformed entry.
  const int prefix_len = prefix_bytes(entry.useri, f.bytes, CommandFrame::kPrefixRoom);
  int dlen = entry.dlen;
  if (dlen < 0) dlen = 0;
  if (dlen > CommandFrame::kDataRoom) dlen = CommandFrame::kDataRoom;
  if (dlen > CommandFrame::kPrefixRoom - prefix_len) dlen = CommandFrame::kPrefixRoom - prefix_len;
  std::memcpy(f.bytes + prefix_len, param, static_cast<size_t>(dlen));
  f.len = f.bytes[2] + 3;
  return f;
}

bool frame_with_data(const GSM_HH_CODE& entry, const unsigned char* data, int n, CommandFrame* out) {
  CommandFrame f;
  const int prefix_len = prefix_bytes(entry.useri, f.bytes, CommandFrame::kPrefixRoom);
  // The count byte covers what the prefix carries after it and the data.
  const int count = prefix_len - 3 + n;
  if (prefix_len < 3 || n < 0 || count > 255 || prefix_len + n > CommandFrame::kPrefixRoom) return false;
  f.bytes[2] = static_cast<unsigned char>(count);
  if (n > 0) std::memcpy(f.bytes + prefix_len, data, static_cast<size_t>(n));
  f.len = count + 3;
  *out = f;
  return true;
}

CommandFrame frame_with_raw(const GSM_HH_CODE& entry, const unsigned char* param, int length) {
  CommandFrame f;
  if (length < -1) length = -1;
  if (length >= CommandFrame::kDataRoom) length = CommandFrame::kDataRoom - 1;
  const int plen = prefix_bytes(entry.useri, f.bytes, CommandFrame::kPrefixRoom);
  std::memcpy(f.bytes + plen, param, static_cast<size_t>(length + 1));
  f.len = plen + length + 1;
  return f;
}

void CommandFront::load(std::span<const uint8_t> data) {
  std::copy_n(data.begin(), std::min(data.size(), sizeof param_), param_);
}

void CommandFront::clear() { std::memset(param_, 0, sizeof param_); }

int CommandFront::index_of(const char* command_name) {
  if (command_name == nullptr) command_name = "";
  const int idx = find_command(command_name);
  if (idx < 0) log_format(log_, "SFA:COMMAND UNKNOWN : %s", command_name);
  return idx;
}

bool CommandFront::data_frame(const char* command_name, const GSM_HH_CODE& entry, const unsigned char* data, int n,
                              CommandFrame* out, const char** why) {
  if (frame_with_data(entry, data, n, out)) return true;
  log_format(log_, "SFA:%s NOT SENT : %d DATA BYTES DO NOT FIT IN ONE FRAME", command_name, n);
  *why = "too many data bytes for one frame";
  return false;
}

bool CommandFront::raw_frame(const char* command_name, const GSM_HH_CODE& entry, int length, CommandFrame* out,
                             const char** why) {
  if (length >= kParamSize) {
    log_format(log_, "SFA:%s NOT SENT : %d DATA BYTES, AT MOST %d FIT", command_name, length + 1, kParamSize);
    *why = "too many data bytes";
    return false;
  }
  *out = frame_with_raw(entry, param_, length);
  return true;
}

void CommandFront::log_sent(const char* command_name, const CommandFrame& f) {
  if (!log_.is_open()) return;
  // The frame's entries in one write, in the file before the reply is awaited.
  LogFile::Batch batch(log_);
  for (int i = 0; i < f.len; ++i) log_sent_byte(log_, i, f.bytes[i]);
  log_text(log_, command_name);
}

void CommandFront::log_raw_sent(const char* command_name, const GSM_HH_CODE& entry, int length) {
  if (!log_.is_open()) return;
  LogFile::Batch batch(log_);
  log_format(log_, "# SEND DATA: %s", entry.useri);
  for (int i = 0; i <= length; ++i) log_sent_byte(log_, i, param_[i]);
  log_text(log_, command_name);
}

}  // namespace kr7q
