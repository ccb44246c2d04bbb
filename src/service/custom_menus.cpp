// Custom programming and custom view.
#include "service/custom_menus.h"

#include <ext/stdio_filebuf.h>

#include <cctype>
#include <cstdio>
#include <istream>
#include <vector>

#include "platform/dos_path.h"
#include "service/media_records.h"

namespace kr7q {

const char* const CustomMenus::sel_F5_prog[9] = {
    " PROG               HKD SOURCE", "                     HKD ENTRY", "                     HKD STATE",
    "                    HKD STATUS", "                     PHB ENTRY", "            NETWORK RATE ENTRY",
    "                MOBILE VARIANT", "    BLANK EXTERNAL MEDIA BLOCK", "              MULTI MEDIA DATA",
};

const char* const CustomMenus::sel_F5_view[6] = {
    " GET                HKD STATUS", "                     PHB ENTRY", "            NETWORK RATE ENTRY",
    "                MOBILE VARIANT", "       EXTERNAL MEDIA CHECKSUM", "           MULTI MEDIA PACK ID",
};

namespace {

using service::strf;

// What the pane adds when an answer is too short to be shown.
constexpr const char* kNotShown = " NOTHING SHOWN ";

// The HKD view's words for a source and a state byte.
const char* hkd_source(int b) {
  static const char* const kSources[5] = {
      " SRC = DISABLED               ", " SRC = PHONE BOOK IN SIM      ", " SRC = SDN LIST               ",
      " SRC = PHONE BOOK IN MOBILE   ", " SRC = NON VOLATILE IN MOBILE ",
  };
  return b >= 0 && b < 5 ? kSources[b] : " UNDEFINED ";
}
const char* hkd_state(int b) {
  return b == 0 ? " STA = UNLOCKED " : b == 1 ? " STA = LOCKED   " : " STA = UNDEFINED";
}
const char* phb_format(int b) {
  return b == CustomMenus::kNotInternational ? " INF = NO  "
         : b == CustomMenus::kInternational  ? " INF = YES "
                                             : " INF =     ";
}

// Speech rate support lines by bit of the rate entry's speech byte (bits 0 to 5).
const char* const kSpeechBits[6] = {
    " FR  SPEECH SUPPORT", " HR  SPEECH SUPPORT", " EFR SPEECH SUPPORT",
    " RESERVED          ", " RESERVED          ", " RESERVED          ",
};
const char* speech_order(int b) {
  if (b & 0x80) return " HR -> EFR -> FR   ";
  if (b & 0x40) return " EFR -> HR -> FR   ";
  return " EFR -> FR -> HR   ";
}

// The file name typed in an 8-wide field, without the blanks that fill it up.
std::string typed_name(const char* field) {
  std::string s(field);
  s.erase(s.find_last_not_of(' ') + 1);
  return s;
}

bool ends_with(const std::string& s, const std::string& end) {
  return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

// Why a file was not opened, in words that fit the pane (upper case, at most
// 36 characters) with the point at their start: a link on the way is named by
// its last name, not its whole path (so is a file met where a directory was
// expected: "GSM IS NOT A DIRECTORY"), and a file that is not a regular file is
// named with what it is ("LINK.DST IS A SYMBOLIC LINK", "DIR.DST IS A
// DIRECTORY"). The log has the whole reason.
std::string pane_words(const std::string& why, const std::string& file) {
  static const std::string kLink = " is a symbolic link";
  static const std::string kIt = "it is ";
  static const std::string kNotRegular = ", not a regular file";
  static const std::string kNotDir = " is not a directory";
  std::string s = why;
  if (ends_with(s, kLink) || ends_with(s, kNotDir)) {
    const std::string& tail = ends_with(s, kLink) ? kLink : kNotDir;
    const std::string name = s.substr(0, s.size() - tail.size());
    s = name.substr(name.find_last_of('/') + 1) + tail;
  } else if (s.rfind(kIt, 0) == 0) {
    s = file + " is " + s.substr(kIt.size());
    if (ends_with(s, kNotRegular)) s.erase(s.size() - kNotRegular.size());
  }
  s = s.substr(0, 36);
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

CustomMenus::CustomMenus(Bench& bench, MobileVariant& variant) : bench_(bench), variant_(variant) {}

// ---------------------------------------------------------------------------
// Shared pieces

bool CustomMenus::ask(const Prompt& p, char* field) { return service::ask(bench_, p, field) == 1; }

bool CustomMenus::ask_byte(const Prompt& p, int at) {
  char field[Cons::kMaxField + 1] = {};
  if (!ask(p, field)) return false;
  // A field that is not one number is refused (the pane says so), so no byte
  // the technician did not mean reaches the handset.
  int16_t v = 0;
  if (!bench_.cons.number_field(field, &v)) return false;
  if (data_.size() <= static_cast<size_t>(at)) data_.resize(static_cast<size_t>(at) + 1);
  data_[static_cast<size_t>(at)] = static_cast<uint8_t>(v);
  return true;
}

bool CustomMenus::send(const char* name) { return service::send_ok(bench_, name, data_, entry_); }

// ---------------------------------------------------------------------------
// Custom programming

void CustomMenus::exec_F5_prog(int wret) {
  if (wret < 0 || wret > 8) return;
  entry_ = service::entry_name(sel_F5_prog[wret]);  // what the session record calls this entry's writes
  data_.clear();
  service::entry_frame(bench_, sel_F5_prog[wret], [&] {
    switch (wret) {
      case 0:
        if (ask_byte(kActions, 0) && ask_byte(kSource, 1)) send("PRG_HKD_SOURCE");
        break;
      case 1: hkd_entry(); break;
      case 2:
        if (ask_byte(kActions, 0) && ask_byte(kState, 1)) send("PRG_HKD_STATE");
        break;
      case 3: hkd_status(); break;
      case 4: phone_book_entry(); break;
      case 5: rate_entry(); break;
      case 6: variant_.prg_Mob_Var_opt(MobileVariant::kVariant); break;
      case 7: send("BLANK_MEDIA"); break;
      case 8: media_data(); break;
    }
  });
}

void CustomMenus::hkd_entry() {
  if (!ask_byte(kActions, 0)) return;
  // Action 0 resets the whole table: there is no entry to ask for.
  if (data_[0] == 0) {
    send("PRG_HKD_RESET");
    return;
  }
  if (ask_byte(kEntry, 1)) send("PRG_HKD_ENTRY");
}

void CustomMenus::hkd_status() {
  for (int i = 0; i < 4; ++i)
    if (!ask_byte(kStatusPrompts[i], i)) return;
  send("PRG_HKD_STATUS");
}

void CustomMenus::phone_book_entry() {
  char field[Cons::kMaxField + 1] = {};
  if (!ask_byte(kPhbLocation, 0)) return;
  if (!ask(kAlphaTag, field)) return;
  data_.insert(data_.end(), field, field + 16);
  if (!ask_byte(kDsLength, 17)) return;
  if (!ask(kInFormat, field)) return;
  const char f = static_cast<char>(std::toupper(static_cast<unsigned char>(field[0])));
  if (f != 'Y' && f != 'N') return;
  data_.push_back(f == 'Y' ? kInternational : kNotInternational);
  if (!ask(kDialString, field)) return;
  for (int i = 0; i < 20; ++i) {
    const char c = field[i];
    data_.push_back(c == ' ' ? kDialBlank : c == '_' ? kDialUnderscore : static_cast<uint8_t>(c));
  }
  send("PRG_PHB_ENTRY");
}

void CustomMenus::rate_entry() {
  char field[Cons::kMaxField + 1] = {};
  if (!ask_byte(kRateLocation, 0)) return;
  if (!ask(kMccMnc, field)) return;
  data_.insert(data_.end(), field, field + 5);
  if (ask_byte(kSpeechRate, 6)) send("PRG_RATE_ENTRY");
}

void CustomMenus::media_data() {
  char field[Cons::kMaxField + 1] = {};
  if (!ask(kEnterFile, field)) return;
  // A blank name sends nothing, but the key wait still follows.
  if (field[0] != ' ') send_media(typed_name(field));
  bench_.cons.err_disp(service::kHitAnyKey, 0);
}

// ---------------------------------------------------------------------------
// Media transfer

void CustomMenus::media_stopped(const char* what, int record_no, long long offset) {
  const std::string line = strf(" %s IN RECORD %d ", what, record_no);
  bench_.cons.win_disp_ext(line.c_str());
  bench_.cons.win_disp_ext(strf(" AT OFFSET %lld: LOAD INCOMPLETE ", offset).c_str());
  bench_.log.log_out(strf("MEDIA FILE:%sAT OFFSET %lld, TRANSFER STOPPED", line.c_str(), offset));
}

int CustomMenus::send_media(const std::string& file_name) {
  // The name comes from the operator: it must name a file in the media
  // directory and nothing else.
  if (!media::plain_file_name(file_name)) {
    std::string shown = file_name.substr(0, 20);
    for (char& c : shown)
      if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E) c = '?';
    bench_.cons.win_disp_ext(strf(" BAD FILE NAME: %s ", shown.c_str()).c_str());
    bench_.cons.win_disp_ext(" USE LETTERS, DIGITS, - AND _ ONLY ");
    return 0;
  }
  const std::string dos_path = "C:\\GSM\\MEDIA\\" + file_name + ".DST";
  std::string path, error;
  const int fd = open_dos_file(dos_path, bench_.drive_root, FileAccess::kRead, &path, &error);
  if (fd < 0) {
    bench_.cons.win_disp_ext("CAN'T OPEN FILE");
    const std::string file = path.empty() ? file_name + ".DST" : path.substr(path.find_last_of('/') + 1);
    bench_.cons.win_disp_ext((" " + pane_words(error, file) + " ").c_str());
    bench_.log.log_out("MEDIA FILE:CAN'T OPEN " + (path.empty() ? dos_path : path) + ": " + error);
    return 0;
  }
  // The stream owns the descriptor and closes it on every way out.
  __gnu_cxx::stdio_filebuf<char> file(fd, std::ios::in);
  std::istream in(&file);
  Cons& cons = bench_.cons;
  // A long file never holds off F1, F9 or Ctrl-F9: looked at between records
  // and while long runs of blanks are skipped.
  const auto stop = [&cons] { return cons.poll_urgent_key() != 0; };
  // A first pass counts the records that will go, so the pane can say how
  // far the transfer is; the file is then read again from its start.
  const int total = count_media_records(in, stop);
  in.clear();
  in.seekg(0);
  if (!in) {
    bench_.cons.win_disp_ext(" CAN'T READ FILE AGAIN ");
    bench_.log.log_out("MEDIA FILE:CAN'T READ " + path + " AGAIN AFTER COUNTING ITS RECORDS");
    return 0;
  }
  media::RecordReader reader(in, stop);
  media::Record rec;
  int sent = 0;
  for (;;) {
    if (cons.urgent_key() != 0) media_interrupted(sent);
    switch (reader.next(&rec)) {
      case media::Read::kRecord: break;
      case media::Read::kStopped: media_interrupted(sent);
      case media::Read::kEnd:
        media_stopped("FILE ENDS", reader.record_no(), reader.offset());
        return media_sent(sent, 0);
      case media::Read::kNotHex:
        media_stopped("NOT HEX", reader.record_no(), reader.offset());
        return media_sent(sent, 0);
      case media::Read::kEmptyRecord:
        media_stopped("LENGTH 0", reader.record_no(), reader.offset());
        return media_sent(sent, 0);
    }
    last_media_ = bench_.session.exchange_prefix("PRG_MEDIA", {rec.bytes, static_cast<size_t>(rec.size)});
    // Its answer given up for F9 or Ctrl-F9: the record went out, the
    // transfer stops there.
    if (last_media_.result.outcome == Outcome::kStopped) media_interrupted(sent + 1);
    if (!last_media_.ok()) {
      bench_.unit.result_box(last_media_);
      return media_sent(sent + 1, 0);
    }
    ++sent;
    bench_.cons.win_disp_ext(strf(" RECORD SENT [%d OF %d] ", sent, total).c_str());
    if (rec.last()) return media_sent(sent, 1);
  }
}

int CustomMenus::count_media_records(std::istream& in, const std::function<bool()>& stop) {
  media::RecordReader counter(in, stop);
  media::Record rec;
  int n = 0;
  for (;;) {
    // F1, F9 and Ctrl-F9 act during the count as during the transfer.
    if (n % kCountKeyCheck == 0 && bench_.cons.poll_urgent_key() != 0) media_interrupted(0);
    const media::Read r = counter.next(&rec);
    if (r == media::Read::kStopped) media_interrupted(0);
    // A faulty file goes as far as its last whole record, then stops.
    if (r != media::Read::kRecord) return n;
    ++n;
    if (rec.last()) return n;
  }
}

void CustomMenus::media_interrupted(int sent) {
  media_sent(sent, 0);
  const std::string line = strf(" MEDIA STOPPED AFTER %d RECORDS ", sent);
  bench_.log.log_out(strf("MEDIA FILE:%sBY THE OPERATOR, LOAD INCOMPLETE", line.c_str()));
  bench_.cons.stop_for(bench_.cons.urgent_key(), line);
}

int CustomMenus::media_sent(int sent, int result) {
  // One event a transfer, not one a record: its code says whether the block is whole.
  // Its bytes are the last record's, its word "ack" for a whole block, else
  // the last record's own.
  if (sent > 0 && !entry_.empty()) {
    WriteRecord w = last_media_.write_record();
    if (result == 1) w.result = "ack";
    w.code = result;
    bench_.session.records().session.memory_write(entry_, w);
  }
  return result;
}

// ---------------------------------------------------------------------------
// Custom view

void CustomMenus::exec_F5_view(int wret) {
  if (wret < 0 || wret > 5) return;
  entry_.clear();  // reads are not recorded as writes
  data_.clear();
  service::entry_frame(bench_, nullptr, [&] {
    switch (wret) {
      case 0: view_hkd(); break;
      case 1: view_phone_book(); break;
      case 2: view_rate(); break;
      case 3: variant_.prg_Mob_Var_opt(MobileVariant::kView); break;
      case 4:
        view_checksum();
        view_pack_id();
        break;
      case 5: view_pack_id(); break;
    }
  });
}

void CustomMenus::view_hkd() {
  std::vector<std::string> lines;
  for (int action = 1; action <= 9; ++action) {
    const uint8_t which[] = {static_cast<uint8_t>(action)};
    // A refused read ends the list (no result box: the lines read so far are shown).
    const Exchange ex = bench_.session.exchange("GET_HKD_STATUS", which);
    if (!ex.ok() || !service::answer_has(bench_, ex, 3, kNotShown)) break;
    const service::Frame r = service::frame_of(ex);
    lines.push_back(strf("%d%s ENT = %3.3d %s", action, hkd_source(r[4]), r[5], hkd_state(r[6])));
  }
  service::show_lines(bench_, {20, 5, 61, 11}, 22, 6, lines);
}

void CustomMenus::view_phone_book() {
  std::vector<std::string> lines;
  for (int loc = 1; loc <= 6; ++loc) {
    const uint8_t where[] = {static_cast<uint8_t>(loc)};
    const Exchange ex = bench_.session.exchange("GET_PHB_ENTRY", where);
    if (!ex.ok() || !service::answer_has(bench_, ex, 39, kNotShown)) break;
    const service::Frame r = service::frame_of(ex);
    const std::string dsl = r[20] == 0xFF ? " DSL = EMPTY " : strf(" DSL = %3.3d   ", r[21]);
    lines.push_back(strf("%d AT = %-16.16s ", loc, ex.reply_text(5, 16).c_str()) + dsl + phb_format(r[22]) +
                    strf(" DS = %-20.20s", ex.reply_text(23, 20).c_str()));
  }
  service::show_lines(bench_, {2, 5, 77, 8}, 4, 6, lines);
}

void CustomMenus::view_rate() {
  if (!ask_byte(kViewRateLocation, 0)) return;
  const Exchange ex = service::send_shown(bench_, "GET_RATE_ENTRY", data_, entry_);
  if (!ex.ok() || !service::answer_has(bench_, ex, 6, kNotShown)) return;
  const service::Frame r = service::frame_of(ex);
  // Rows 11 to 18: the network code, a line for each speech bit set, the order.
  std::vector<std::string> lines = {strf(" MCC & MNC [%-5.5s]", ex.reply_text(4, 5).c_str())};
  for (int bit = 0; bit < 6; ++bit) lines.push_back(r[9] & (1 << bit) ? kSpeechBits[bit] : "");
  lines.push_back(speech_order(r[9]));
  service::show_lines(bench_, {30, 10, 25, 10}, 32, 11, lines);
}

void CustomMenus::view_checksum() {
  const Exchange ex = service::send_shown(bench_, "GET_MEDIA_CSUM");
  if (!ex.ok() || !service::answer_has(bench_, ex, 2, kNotShown)) return;
  const service::Frame r = service::frame_of(ex);
  // The 16-bit checksum comes low byte first and is shown high byte first.
  service::show_lines(bench_, {45, 20, 25, 3}, 47, 21, {strf("CSUM: %02X%02X", r[5], r[4])});
}

void CustomMenus::view_pack_id() {
  const Exchange ex = service::send_shown(bench_, "GET_MEDIA_ID");
  if (!ex.ok()) return;
  service::show_lines(bench_, {45, 20, 25, 3}, 47, 21, {strf("ID = %-5.5s", ex.reply_text(4, 5).c_str())});
}

}  // namespace kr7q
