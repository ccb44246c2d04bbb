#pragma once
// A line station's input on standard input: whole lines between units (a
// barcode scanner types a serial number and Enter), and while a unit runs the
// keys one by one, so that F9 is seen at once and the lines an operator step
// asks for still come in. The terminal's modes are changed for a unit and
// given back after it and whenever this object goes.
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/poll_clock.h"
#include "platform/tty.h"

namespace kr7q {

// What bytes typed while a unit runs come to.
struct TypedInput {
  std::string echo;                // what to show for them (characters, erasures, line ends)
  std::vector<std::string> lines;  // lines ended by Enter, in order
  int f9 = 0;                      // F9 presses (ESC [ 2 0 ~ and the key table's other forms)
};

// Turns the bytes of a terminal in non-canonical mode into lines and F9: the
// printable characters (and bytes from 0x80 on) make the line, Backspace
// (8, 127) takes one back, Ctrl-U the whole line, Enter (CR or LF; CR LF is
// one) ends it. An escape sequence (ESC [ or ESC O, parameter bytes, one final
// byte) is held until it is whole, even across reads, and then either is F9
// or is dropped whole: a function key never becomes characters. Other control
// bytes are dropped.
class TypedDecoder {
 public:
  // Adds what bytes come to into *out.
  void feed(std::string_view bytes, TypedInput* out);
  // Forgets a line begun and a sequence held.
  void clear();
  // Forgets a line begun, but keeps a sequence held: the rest of an F9 cut
  // across two reads may still come.
  void drop_line() { line_.clear(); }

 private:
  std::string line_;   // the line being typed
  std::string seq_;    // an escape sequence still open (from its ESC)
  bool after_cr_ = false;  // the last byte ended a line with CR: an LF right after is part of it
};

class LineInput {
 public:
  // fd: standard input (not owned). echo: where typed characters are shown
  // while a unit runs (the terminal's output).
  LineInput(PollClock& clock, int fd, std::ostream& echo);
  ~LineInput();
  LineInput(const LineInput&) = delete;
  LineInput& operator=(const LineInput&) = delete;

  // True when fd is a terminal (F9 can be read while a unit runs).
  bool terminal() const { return terminal_; }

  // Between units: the next whole line, its line end and outer blanks
  // dropped, waiting through the clock (a signal ends the wait); nullopt once
  // the input has ended.
  std::optional<std::string> next_line();

  // A unit starts: a terminal is read key by key (no echo, Ctrl-C still a
  // signal) and F9 throws ExitRequest(stop_status, "stopped by F9") out of the
  // clock's wait, once a unit. Not a terminal: nothing changes.
  void begin_unit(int stop_status);
  // True once F9 stopped the unit under way (until the next begin_unit).
  bool stopped() const { return stopped_; }
  // A question of the unit: the next line typed, shown as typed; nullopt
  // when the input ends. A signal or F9 ends the wait as in begin_unit.
  std::optional<std::string> question_line();
  // The unit is over: the terminal's lines and echo come back, what was
  // typed during the unit is dropped.
  void end_unit();

 private:
  // Reads what fd has into the pending bytes (or marks the end).
  void take_input();
  // Sets the terminal's modes: key by key or as it was; false when it cannot.
  void set_keys_mode(bool keys);
  // Bytes read during a unit, through the decoder.
  void on_unit_bytes(std::string_view bytes);

  PollClock& clock_;
  int fd_;
  std::ostream& echo_;
  bool terminal_ = false;
  TerminalModes modes_;                // the terminal's modes as they were at the start
  std::string pending_;                // bytes read past the last whole line (between units)
  bool ended_ = false;                 // the input ended
  bool in_unit_ = false;               // a unit runs (keys mode on a terminal)
  bool asking_ = false;                // a question waits for its line
  bool stopped_ = false;               // F9 stopped this unit
  int stop_status_ = 0;                // what F9's ExitRequest carries
  TypedDecoder decoder_;
  std::vector<std::string> answers_;   // lines typed while a question waits
};

}  // namespace kr7q
