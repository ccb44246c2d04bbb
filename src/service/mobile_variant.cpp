// The mobile variant dialogue.
#include "service/mobile_variant.h"

#include <algorithm>

namespace kr7q {

using service::put_at;
using service::strf;

namespace {

// Where the record is shown, one item a row from row 19: its label and the
// data byte of the record it shows.
struct Shown {
  const char* format;
  int byte;
};
constexpr Shown kShown[5] = {
    {"Var           [ %d ]", 0}, {"Lang x6       [ %d ]", 5}, {"Lang x7       [ %d ]", 6},
    {"Lang x8       [ %d ]", 7}, {"User Def Keys [ %d ]", 8},
};
constexpr int kShowCol = 35;
constexpr int kShowRow = 19;
constexpr int kQuestionRow = 24;

// The value of a typed field as the handset takes it: its low 8 bits. A field
// that is not a number is refused (the pane says so) and nothing is written.
bool low_byte(Cons& cons, const char* field, uint8_t* out) {
  int16_t v = 0;
  if (!cons.number_field(field, &v)) return false;
  *out = static_cast<uint8_t>(v & 0xFF);
  return true;
}

}  // namespace

MobileVariant::MobileVariant(Bench& bench) : bench_(bench) {}

const char* MobileVariant::entry_of(int option) {
  switch (option) {
    case kUserKeys: return "USER DEF KEY";
    case kLanguages: return "LANGUAGES";
    default: return "MOBILE VARIANT";
  }
}

void MobileVariant::prg_Mob_Var_opt(int option) {
  Cons& cons = bench_.cons;
  const Exchange read = service::send_shown(bench_, "GET_MOBILE_VAR_7Q");
  if (!read.ok()) return;
  // Writing back a record completed with bytes the answer did not carry
  // would corrupt the handset's variant.
  if (!service::answer_has(bench_, read, kReadBytes, " VARIANT NOT WRITTEN ")) return;

  // The record as read; written back from this copy, so nothing left in the
  // send buffer goes out with it. Byte 9 is what the handset reported after
  // the items, or 0 when its answer ends with them.
  std::array<uint8_t, kRecordBytes> rec{};
  const int carried = std::min(service::answer_bytes(read), kRecordBytes);
  std::copy_n(read.reply.begin() + 4, carried, rec.begin());
  for (int i = 0; i < 5; ++i) put_at(cons, kShowCol, kShowRow + i, strf(kShown[i].format, rec[kShown[i].byte]));
  // Bytes 1 to 4 are not the operator's to keep: they go back as zero.
  std::fill(rec.begin() + 1, rec.begin() + 5, 0);

  unsigned int answer = 'Y';
  if (option == kUserKeys || option == kVariant || option == kLanguages) {
    put_at(cons, kShowCol, kQuestionRow, "Use current options ?? [N or any key for Yes]");
    answer = service::wait_key(cons);
  } else {
    put_at(cons, kShowCol, kQuestionRow, "Press Any key");
    service::wait_key(cons);
  }
  for (int row = kShowRow; row <= kQuestionRow; ++row) put_at(cons, kShowCol, row, std::string(45, ' '));

  if ((answer == 'N' || answer == 'n') && !change(option, rec)) return;

  service::send_ok(bench_, "PRG_MOBILE_VAR_7Q", rec, entry_of(option));
}

bool MobileVariant::change(int option, std::array<uint8_t, kRecordBytes>& rec) {
  char field[Cons::kMaxField + 1] = {};
  switch (option) {
    case kUserKeys:
      return service::ask(bench_, kUserKeyPrompt, field) && low_byte(bench_.cons, field, &rec[8]);
    case kVariant:
      return service::ask(bench_, kVariantPrompt, field) && low_byte(bench_.cons, field, &rec[0]);
    case kLanguages: {
      // All three are asked before any is taken, so Esc at the last keeps the record.
      uint8_t lang[3];
      for (int i = 0; i < 3; ++i) {
        if (!service::ask(bench_, kLanguagePrompts[i], field)) return false;
        if (!low_byte(bench_.cons, field, &lang[i])) return false;
      }
      std::copy(lang, lang + 3, rec.begin() + 5);
      return true;
    }
    default:
      return true;
  }
}

}  // namespace kr7q
