#pragma once
// Conversions of trim (calibration) values between the one-byte form the
// operator works with and the two-byte form (value x 4, low byte first) of
// handsets whose product type sorts after "KR7Q". Each rewrites a whole frame
// (start, channel 0x80, count, id, ...) in place and corrects its count byte.
//
// The buffer must hold at least 260 bytes. Results: the number of value bytes
// after the header, or ERROR when the frame is left unchanged (not a 0x80
// frame, count too small, or a widened count that would not fit in one byte).
#include <cstdint>

namespace kr7q::trimdata {

constexpr int ERROR = -1;
constexpr int BITS_IN_BYTE = 8;
constexpr int TWO_BITS = 2;
constexpr int LO_MASK = 0x00FF;
constexpr int HI_MASK = 0xFF00;
constexpr int MIN_LENGTH = 2;
constexpr int COMMAND_ID_OFFSET = 1;
constexpr int BYTE_COUNT_OFFSET = 2;
constexpr int COMMAND_ID = 0x80;

int TrimOneToTwoByte(unsigned char* StrTrimData);
int TrimAllOneToTwoByte(unsigned char* StrTrimData);
int TrimTwoToOneByte(unsigned char* StrTrimData);

}  // namespace kr7q::trimdata
