#pragma once
// The command dictionary: every command the station can send, by name, with the
// bytes that start its frame, the data bytes the caller supplies, whether an
// answer is awaited and how long. 790 commands and the terminator "#".
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kr7q {

struct GSM_HH_CODE {
  const char* inst;   // command name
  const char* useri;  // frame prefix, two hex digits per byte (either case)
  int8_t dlen;        // data bytes appended from the send buffer
  int8_t resp;        // 1: wait for the acknowledgement or answer
  int8_t wait;        // answer time-out; the wait lasts wait + 2 seconds
};

constexpr size_t kGsmHhEntries = 791;  // 790 commands and the terminator
extern const GSM_HH_CODE gsm_hh[kGsmHhEntries];

// True when name is command's name ignoring the case of the letters a-z
// (command names are ASCII). The one matcher of command names: the
// dictionary, the trim tables and the jobs' refused commands.
bool same_command_name(std::string_view name, const char* command);

// Index of the first entry whose name equals command_name ignoring case, or -1
// (the scan stops at the terminator, which is never matched). Does not log.
int find_command(const char* command_name);

// Converts a prefix text into bytes, two hex digits per byte (parse_hex_bytes,
// platform/hex.h); returns the number of bytes written (at most max: a longer
// prefix is cut). A text that is not hex digits (the terminator's blanks) gives
// no bytes.
int prefix_bytes(const char* useri, uint8_t* out, int max);

}  // namespace kr7q
