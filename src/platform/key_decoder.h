#pragma once
// Turns the bytes a terminal sends into PC key words, with the time each byte
// was read, so a key whose bytes come in pieces is still one key.
//
// A terminal sends a key's escape sequence back to back, but a slow link (a
// serial console, ssh over a poor network, a terminal server) can split it.
// An unfinished CSI or SS3 sequence (Esc [ or Esc O, then parameter bytes, no
// final byte yet) is therefore held until its final byte comes, or for
// kSequenceLimitMs at most; one abandoned or not in the table is dropped
// whole, never replayed as Alt and characters, so F9 cut in two can never
// press the handset's 2 and 0. Esc alone is the Esc key when nothing follows
// within kEscDelayMs; a printable character within that time makes it Alt
// with that character (read_escape). A [ or O that follows an Esc already
// given as the Esc key, within kSequenceLimitMs, is taken as the rest of that
// key's sequence: the link cut the sequence right after its Esc.
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace kr7q {

class KeyDecoder {
 public:
  // How long an unfinished sequence is held for its final byte, in ms from
  // its Esc: far longer than a terminal takes, short enough that a lone Alt-[
  // or Alt-O swallows little typed after it.
  static constexpr int kSequenceLimitMs = 1000;
  // Longest sequence held; a longer one is no key and is dropped whole.
  static constexpr size_t kMaxSequence = 16;
  // The word given for Ctrl-C (no key word is 0xFFFF): the terminal ends the
  // program as for a signal.
  static constexpr uint16_t kInterrupt = 0xFFFF;

  // sequences: the escape sequences the terminal's keys send (each starting
  // with Esc), with their key words; the first binding of a text wins.
  // utf8: the terminal sends UTF-8; otherwise each byte is one character
  // (Latin-1).
  KeyDecoder(std::vector<std::pair<std::string, uint16_t>> sequences, bool utf8);

  // Takes in bytes read at now_ms and appends the keys they finish to out
  // (key words; kInterrupt for Ctrl-C). Bytes that finish nothing yet are held.
  void feed(const uint8_t *bytes, size_t n, int64_t now_ms, std::vector<uint16_t> &out);
  // When what is held must be decided without more bytes, in ms; kNever
  // (platform/clock.h) when nothing is held.
  int64_t due_ms() const;
  // Decides what is held once due_ms() has come: a lone Esc becomes the Esc
  // key, an unfinished sequence is dropped. Appends the keys to out.
  void expire(int64_t now_ms, std::vector<uint16_t> &out);
  // True while bytes are held (an Esc, a sequence, part of a character).
  bool holding() const { return state_ != State::kGround; }

 private:
  enum class State {
    kGround,    // between keys
    kEsc,       // an Esc, waiting kEscDelayMs for what follows
    kSequence,  // Esc [ or Esc O and parameter bytes, waiting for the final byte
    kSkip,      // an overlong sequence: dropped up to its final byte
    kChar,      // the first bytes of a UTF-8 character
  };
  void ground_byte(uint8_t b, int64_t now, std::vector<uint16_t> &out);
  void sequence_byte(uint8_t b, int64_t now, std::vector<uint16_t> &out);
  void char_done(char32_t c, std::vector<uint16_t> &out);
  void start_sequence(uint8_t intro, int64_t esc_at);
  uint16_t word_for(const std::string &seq) const;

  std::vector<std::pair<std::string, uint16_t>> sequences_;
  bool utf8_;
  State state_ = State::kGround;
  std::string seq_;            // the sequence held, its Esc included
  int64_t esc_at_ms_ = 0;      // when the Esc of what is held came
  int64_t tail_until_ms_ = 0;  // a [ or O until then continues the Esc given last; 0: none
  char32_t char_ = 0;          // the UTF-8 character being put together
  int char_left_ = 0;          // its continuation bytes still to come
  bool char_alt_ = false;      // it came right after an Esc (Alt with it)
  int64_t char_at_ms_ = 0;     // when its first byte came
};

}  // namespace kr7q
