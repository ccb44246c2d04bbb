#pragma once
// The custom data menus of the test-set mode: custom programming (Shift-F5)
// writes the HKD table, a phone book entry, a network rate entry, the mobile
// variant and the external media block (blanked, or loaded from a media record
// file); custom view (F5) reads them back into framed windows.
#include <functional>
#include <istream>
#include <string>

#include "service/mobile_variant.h"
#include "service/service_io.h"
#include "unit/bench.h"

namespace kr7q {

class CustomMenus {
 public:
  CustomMenus(Bench& bench, MobileVariant& variant);

  // Runs the custom programming entry `wret` (0-based row of sel_F5_prog, 0
  // to 8; other values do nothing). Esc at a prompt ends the entry without
  // sending; a command that fails is shown in the result box.
  void exec_F5_prog(int wret);
  // Runs the custom view entry `wret` (0-based row of sel_F5_view, 0 to 5;
  // other values do nothing). The HKD and phone book lists stop quietly at the
  // first read the handset refuses; the other reads show a failure in the
  // result box. Entry 4 (checksum) goes on with entry 5 (pack identity).
  void exec_F5_view(int wret);

  // Sends the records of the media record file "C:\GSM\MEDIA\<file_name>.DST"
  // (under the drive root) one frame each (PRG_MEDIA), writing
  // " RECORD SENT [n OF m] " to the pane as each is acknowledged (m: the
  // records a first pass over the file counted, up to the last one or to
  // where a faulty file stops). Returns 1 once the
  // last record (third byte 7) was acknowledged; 0 when the name is not a plain
  // file name (letters, digits, '-', '_'; nothing is opened), the file cannot
  // be opened ("CAN'T OPEN FILE"), a record is refused or times out (result
  // box), or the file ends or holds text that is not a hexadecimal number
  // before the last record (the pane names the record and the offset; the
  // incomplete record is not sent). The file is read as it is sent. Run from
  // the programming menu, a transfer that sent anything is one memory_write
  // event of the session record (code 1 when the block is whole, else 0).
  // F1, F9 or Ctrl-F9 stops the transfer between records, during the count
  // and during a long run of blanks in the file: it throws KeyStop
  // (media_interrupted).
  int send_media(const std::string& file_name);

  static const char* const sel_F5_prog[9];
  static const char* const sel_F5_view[6];

  using Prompt = service::Prompt;
  // Custom programming prompts (column 40).
  static constexpr Prompt kActions{"ACTIONS [0-9]", 21, 1};
  static constexpr Prompt kSource{"SOURCE [0-4]", 22, 1};
  static constexpr Prompt kEntry{"ENTRY [0-254]", 22, 3};
  static constexpr Prompt kState{"STATE [0-1]", 22, 1};
  static constexpr Prompt kStatusPrompts[4] = {
      {"ACTIONS [1-9]  ", 20, 1},
      {"SOURCE  [0-4]  ", 21, 1},
      {"ENTRY   [0-254]", 22, 3},
      {"STATE   [0-1]  ", 23, 1},
  };
  static constexpr Prompt kPhbLocation{"LOCATION [1-6]   ", 20, 1};
  static constexpr Prompt kAlphaTag{"ALPHA TAG", 21, 16};
  static constexpr Prompt kDsLength{"DS LENGTH [1-20] ", 22, 2};
  static constexpr Prompt kInFormat{"IN FORMAT [Y/N]  ", 23, 1};
  static constexpr Prompt kDialString{"DIAL STRING", 23, 20};
  static constexpr Prompt kRateLocation{"LOCATION [1-49]", 21, 2};
  static constexpr Prompt kMccMnc{"MCC & MNC", 22, 5};
  static constexpr Prompt kSpeechRate{"SPEECH RATE [0-255]", 23, 3};
  static constexpr Prompt kEnterFile{"ENTER FILE", 21, 8};
  // Custom view prompt.
  static constexpr Prompt kViewRateLocation{"LOCATION [0-49]", 21, 2};

  // Phone book number format byte: international number, or no stated type
  // (both with the telephony numbering plan).
  static constexpr unsigned char kInternational = 0x91;
  static constexpr unsigned char kNotInternational = 0x81;
  // Dial string bytes the handset keeps for a blank and for an underscore.
  static constexpr unsigned char kDialBlank = 0xFF;
  static constexpr unsigned char kDialUnderscore = 0x11;

 private:
  // Programming entries with more than one step.
  void hkd_entry();
  void hkd_status();
  void phone_book_entry();
  void rate_entry();
  void media_data();
  // View entries.
  void view_hkd();
  void view_phone_book();
  void view_rate();
  void view_checksum();
  void view_pack_id();

  // Prompts with p into field (at least p.width + 1 bytes). Returns true on
  // Enter, false on Esc.
  bool ask(const Prompt& p, char* field);
  // Prompts with p and stores the number typed as its low 8 bits in data
  // byte `at` of the entry's command. Returns false on Esc or a field that
  // is not a number.
  bool ask_byte(const Prompt& p, int at);
  // Sends `name` with the entry's data bytes; a failure is shown in the
  // result box. Returns true when acknowledged.
  bool send(const char* name);
  // Writes the two pane lines of a media transfer that stopped in the file.
  void media_stopped(const char* what, int record_no, long long offset);
  // Ends a media transfer that sent `sent` records (the refused one counted):
  // records it as one write of the entry with `result`. Returns result.
  int media_sent(int sent, int result);
  // Ends a media transfer for the urgent key waiting (F1, F9, Ctrl-F9) after
  // `sent` records: recorded as an incomplete write, logged, and thrown as a
  // KeyStop whose pane line says how far it got.
  [[noreturn]] void media_interrupted(int sent);
  // The records of the file a transfer will send: up to and with the last
  // one, or those before where the file is faulty. Reads `in` to there; F1,
  // F9 or Ctrl-F9 (looked at every kCountKeyCheck records, and by `stop`
  // during long runs of blanks) throws KeyStop.
  int count_media_records(std::istream& in, const std::function<bool()>& stop);
  static constexpr int kCountKeyCheck = 256;

  Bench& bench_;
  MobileVariant& variant_;
  Exchange last_media_;  // the last PRG_MEDIA record sent (its bytes go into the record)
  std::vector<uint8_t> data_;  // the data bytes of the entry's command, as far as they are asked
  std::string entry_;  // the programming entry running, as the session record names it; empty in the view
};

}  // namespace kr7q
