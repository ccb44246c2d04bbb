#pragma once
// The mobile variant dialogue shared by the memory and custom menus: reads the
// variant record, shows it, and writes it back with the one item the calling
// entry is about changed by the operator.
#include <array>
#include <cstdint>

#include "service/service_io.h"
#include "unit/bench.h"

namespace kr7q {

class MobileVariant {
 public:
  explicit MobileVariant(Bench& bench);

  // The options, by the menu entry that calls the dialogue.
  static constexpr int kUserKeys = 1;   // memory programming, USER DEF KEY
  static constexpr int kVariant = 2;    // custom programming, MOBILE VARIANT
  static constexpr int kLanguages = 3;  // memory programming, LANGUAGES
  static constexpr int kView = 4;       // custom view, MOBILE VARIANT (shown only)

  // Reads the record (GET_MOBILE_VAR_7Q), shows it at column 35 of rows 19 to
  // 23, asks whether to keep it (option 4: any key keeps it) and, on N or n,
  // asks for the item of `option`; then writes the record back
  // (PRG_MOBILE_VAR_7Q). A failed read, or an answer without all the items
  // (fewer than kReadBytes; the pane says so), writes nothing; Esc at an item prompt writes nothing;
  // a failed command is shown in the result box. An option outside 1 to 4 is
  // taken as 4.
  void prg_Mob_Var_opt(int option);

  // The record as PRG_MOBILE_VAR_7Q carries it, data bytes 0 to 9 (reply bytes
  // 4 to 13 of GET_MOBILE_VAR_7Q).
  static constexpr int kRecordBytes = 10;
  // Answer bytes the dialogue needs: the items end with data byte 8 (reply
  // byte 12); byte 9 goes back as the handset gave it, or 0 when it gave none.
  static constexpr int kReadBytes = 9;

  // The menu entry the session record names the write of `option` after
  // ("USER DEF KEY", "LANGUAGES", "MOBILE VARIANT").
  static const char* entry_of(int option);

  // Prompts of the item questions (column 40, row 21).
  static constexpr service::Prompt kUserKeyPrompt{"User Def Key [0 - 3]", 21, 1};
  static constexpr service::Prompt kVariantPrompt{"Mobile Variant [0,1,2,4,or 8]", 21, 1};
  static constexpr service::Prompt kLanguagePrompts[3] = {
      {"Language Data x6 [0 - 255]", 21, 3},
      {"Language Data x7 [0 - 255]", 21, 3},
      {"Language Data x8 [0 -  15] ", 21, 2},
  };

 private:
  // Asks for the item of `option` into rec; false when the operator left a
  // prompt with Esc.
  bool change(int option, std::array<uint8_t, kRecordBytes>& rec);

  Bench& bench_;
};

}  // namespace kr7q
