// Custom data commands: the HKD table, the phone book, the network rates and
// the media block.
#include <algorithm>

#include "sim/handset.h"

namespace kr7q::sim {

namespace {

// What the handset does with a custom data command.
enum CustomOp : uint8_t {
  // The rows store these codes in op and Handset::custom_command casts them back. Its switch has
  // no default, so a code without a case there would get no reply.
  kHkdGet,
  kHkdSource,
  kHkdEntry,
  kHkdReset,
  kHkdState,
  kHkdStatus,
  kPhbPut,
  kPhbGet,
  kRateGet,
  kRatePut,
  kMediaChecksum,
  kMediaBlank,
  kMediaRecord,
  kMediaId,
};

// Both ends are included. The counter is an int because a uint8_t would wrap from 255 to 0 and
// never pass a limit of 255.
std::vector<uint8_t> count_range(int from, int to) {
  std::vector<uint8_t> v;
  for (int c = from; c <= to; ++c) v.push_back(static_cast<uint8_t>(c));
  return v;
}

const std::vector<CommandRow>& custom_rows() {
  static const std::vector<CommandRow> rows = {
      {"GET_HKD_STATUS", {0xE0}, kHkdGet},
      {"PRG_HKD_SOURCE", {0xE1}, kHkdSource},
      {"PRG_HKD_STATE", {0xE3}, kHkdState},
      {"PRG_HKD_STATUS", {0xE4}, kHkdStatus},
      {"PRG_PHB_ENTRY", {0xE5}, kPhbPut},
      {"GET_PHB_ENTRY", {0xE6}, kPhbGet},
      {"GET_RATE_ENTRY", {0x8A}, kRateGet},
      {"PRG_RATE_ENTRY", {0x8B}, kRatePut},
      {"GET_MEDIA_CSUM", {0xEA}, kMediaChecksum},
      {"BLANK_MEDIA", {0xEB}, kMediaBlank},
      {"GET_MEDIA_ID", {0xED}, kMediaId},
      // HKD entry: with an entry byte it programs the action's entry; the short
      // form with action 0 resets the table.
      {"PRG_HKD_ENTRY", {0xE2}, kHkdEntry, 0, count_range(3, 255)},
      {"PRG_HKD_RESET", {0xE2, 0x00}, kHkdReset, 0, {2}},
      // Media records carry their own command code: the load code EC, or A0
      // with at least a record type and one data byte (a trim read is always
      // count 2).
      {"PRG_MEDIA", {0xEC}, kMediaRecord, 0, count_range(2, 255)},
      {"PRG_MEDIA", {0xA0}, kMediaRecord, 0, count_range(3, 255)},
  };
  return rows;
}

}  // namespace

void add_custom_commands(CommandTable& table) { add_rows(table, Family::kCustom, custom_rows()); }

// Assigning a fresh CustomData also sets media_complete, so the first media record after a reset
// replaces the factory block instead of adding to it.
void CustomData::reset() {
  *this = CustomData{};
  blank_tables();
  media_id = "MP01";
  uint8_t block[64];
  for (int i = 0; i < 64; ++i) block[i] = static_cast<uint8_t>(i * 7 + 3);
  add_media(block, block + 64);
}

// An empty range adds nothing, and the sum wraps at 16 bits.
void CustomData::add_media(const uint8_t* from, const uint8_t* to) {
  for (const uint8_t* p = from; p < to; ++p) media_sum = static_cast<uint16_t>(media_sum + *p);
  media_bytes += static_cast<uint32_t>(to - from);
}

// media_complete is left alone, so the caller decides whether the next record opens another block.
void CustomData::blank_media() {
  media_sum = 0;
  media_bytes = 0;
  media_id.clear();
}

// The media block is not touched. Rates need the extra fill because a default Rate holds zero
// bytes, not blanks, in its network code.
void CustomData::blank_tables() {
  hkd = {};
  for (auto& p : phb) p.fill(0xFF);
  for (auto& r : rate) r = Rate{}, r.mcc_mnc.fill(' ');
}

// Each case checks length and location before it touches eeprom_.custom, so a refused command
// changes nothing. Every case sends one reply: data, an acknowledgement or a range error.
void Handset::custom_command(const Command& c, const Frame& f, int64_t at) {
  switch (static_cast<CustomOp>(c.op)) {
    case kHkdGet: {
      if (!has(f, 1) || f[4] > 9) return range_error(at);
      const CustomData::Hkd& h = eeprom_.custom.hkd[f[4]];
      reply_data({h.source, h.entry, h.state}, at);
      return;
    }
    case kHkdSource:
      if (!has(f, 2) || f[4] > 9) return range_error(at);
      eeprom_.custom.hkd[f[4]].source = f[5];
      reply_ack(at);
      return;
    case kHkdEntry:
      if (!has(f, 2) || f[4] > 9) return range_error(at);
      eeprom_.custom.hkd[f[4]].entry = f[5];
      reply_ack(at);
      return;
    // Reached by the frame 00 80 02 E2 00: count 2 rules out the PRG_HKD_ENTRY row, which starts
    // at 3.
    case kHkdReset:
      eeprom_.custom.hkd = {};
      reply_ack(at);
      return;
    case kHkdState:
      if (!has(f, 2) || f[4] > 9) return range_error(at);
      eeprom_.custom.hkd[f[4]].state = f[5];
      reply_ack(at);
      return;
    case kHkdStatus:
      if (!has(f, 4) || f[4] > 9) return range_error(at);
      eeprom_.custom.hkd[f[4]] = CustomData::Hkd{f[5], f[6], f[7]};
      reply_ack(at);
      return;
    case kPhbPut:
      // The 39 bytes are the location in f[4] and the 38 entry bytes in f[5] to f[42]. Slot 0 of
      // the array exists but is refused here, so locations index it directly.
      if (!has(f, 39) || f[4] < 1 || f[4] > 6) return range_error(at);
      std::copy(f.begin() + 5, f.begin() + 43, eeprom_.custom.phb[f[4]].begin());
      reply_ack(at);
      return;
    case kPhbGet: {
      if (!has(f, 1) || f[4] < 1 || f[4] > 6) return range_error(at);
      // The location, then its stored entry.
      const auto& entry = eeprom_.custom.phb[f[4]];
      std::vector<uint8_t> data(1 + entry.size());
      data[0] = f[4];
      std::copy(entry.begin(), entry.end(), data.begin() + 1);
      reply_data(data, at);
      return;
    }
    case kRateGet: {
      if (!has(f, 1) || f[4] > 49) return range_error(at);
      const CustomData::Rate& r = eeprom_.custom.rate[f[4]];
      std::vector<uint8_t> data(r.mcc_mnc.begin(), r.mcc_mnc.end());
      data.push_back(r.speech);
      reply_data(data, at);
      return;
    }
    case kRatePut:
      // Seven bytes: location f[4], network code f[5] to f[9], speech rate f[10].
      if (!has(f, 7) || f[4] > 49) return range_error(at);
      std::copy(f.begin() + 5, f.begin() + 10, eeprom_.custom.rate[f[4]].mcc_mnc.begin());
      eeprom_.custom.rate[f[4]].speech = f[10];
      reply_ack(at);
      return;
    case kMediaChecksum: {
      // Sent low byte first. The factory block's 64 bytes add up to 7392, or 0x1CE0, so the reply
      // carries E0 1C.
      const uint16_t sum = eeprom_.custom.media_sum;
      reply_data({static_cast<uint8_t>(sum & 0xFF), static_cast<uint8_t>(sum >> 8)}, at);
      return;
    }
    case kMediaBlank:
      eeprom_.custom.blank_media();
      // The empty block counts as finished, so the next record starts a new one.
      eeprom_.custom.media_complete = true;
      reply_ack(at);
      return;
    case kMediaRecord: {
      // Record: code, type, data. Type 1 names the pack, type 7 ends the
      // block; every other record's data go into the block.
      if (!has(f, 1)) return range_error(at);
      // Only the first record after a finished block clears the old sum, length and name; later
      // ones add to what is there.
      if (eeprom_.custom.media_complete) {
        eeprom_.custom.blank_media();
        eeprom_.custom.media_complete = false;
      }
      const uint8_t type = f[4];
      // The name replaces any earlier one and ends at a zero byte, the end of the frame or 8
      // characters. Its bytes stay out of the sum and length.
      if (type == 1) {
        eeprom_.custom.media_id.clear();
        for (size_t i = 5; i < f.size() && f[i] != 0 && eeprom_.custom.media_id.size() < 8; ++i)
          eeprom_.custom.media_id.push_back(static_cast<char>(f[i]));
      } else {
        eeprom_.custom.add_media(f.data() + 5, f.data() + f.size());
      }
      // This comes after add_media, so data in the closing record still count towards the block.
      if (type == 7) eeprom_.custom.media_complete = true;
      reply_ack(at);
      return;
    }
    case kMediaId:
      // Gives 9 bytes: 8 for the name, filled with zeros, and a closing zero. After a blanking all
      // 9 are zero.
      reply_data(text_field(eeprom_.custom.media_id, 8), at);
      return;
  }
}

}  // namespace kr7q::sim
