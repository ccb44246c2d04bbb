#include "platform/key_decoder.h"

#include "platform/clock.h"
#include "platform/keymap.h"
#include "platform/keys.h"

namespace kr7q {

namespace {

constexpr uint8_t kEscByte = 0x1B;
constexpr uint8_t kCtrlC = 0x03;

// The bytes of a CSI or SS3 sequence: parameter and intermediate bytes keep
// it going, a final byte ends it (ECMA-48).
bool continues_sequence(uint8_t b) { return b >= 0x20 && b <= 0x3F; }
bool ends_sequence(uint8_t b) { return b >= 0x40 && b <= 0x7E; }

}  // namespace

KeyDecoder::KeyDecoder(std::vector<std::pair<std::string, uint16_t>> sequences, bool utf8)
    : sequences_(std::move(sequences)), utf8_(utf8) {}

uint16_t KeyDecoder::word_for(const std::string &seq) const {
  for (const auto &[text, word] : sequences_)
    if (text == seq) return word;
  return 0;
}

int64_t KeyDecoder::due_ms() const {
  switch (state_) {
    case State::kGround:
      return kNever;
    case State::kEsc:
      return esc_at_ms_ + kEscDelayMs;
    case State::kSequence:
    case State::kSkip:
      return esc_at_ms_ + kSequenceLimitMs;
    case State::kChar:
      return char_at_ms_ + kSequenceLimitMs;
  }
  return kNever;
}

void KeyDecoder::expire(int64_t now_ms, std::vector<uint16_t> &out) {
  if (now_ms < due_ms()) return;
  if (state_ == State::kEsc) {
    // Nothing followed in time: the Esc key. A [ or O coming a little later
    // may still be the rest of a sequence cut after its Esc.
    out.push_back(key::kEsc);
    tail_until_ms_ = esc_at_ms_ + kSequenceLimitMs;
  }
  // An unfinished sequence or character is dropped whole.
  state_ = State::kGround;
  seq_.clear();
}

void KeyDecoder::feed(const uint8_t *bytes, size_t n, int64_t now_ms, std::vector<uint16_t> &out) {
  // What was due before these bytes were read is decided first.
  if (now_ms >= due_ms()) expire(now_ms, out);
  for (size_t i = 0; i < n; ++i) {
    const uint8_t b = bytes[i];
    switch (state_) {
      case State::kGround:
        ground_byte(b, now_ms, out);
        break;
      case State::kEsc: {
        if (b == '[' || b == 'O') {
          start_sequence(b, esc_at_ms_);
          break;
        }
        if (b == kEscByte) {
          // Esc, then a key of its own that starts with Esc.
          out.push_back(key::kEsc);
          esc_at_ms_ = now_ms;
          break;
        }
        state_ = State::kGround;
        if (b >= 0x80 && utf8_) {
          // Alt with a character outside ASCII: the PC has no key word for it.
          ground_byte(b, now_ms, out);
          char_alt_ = state_ == State::kChar;
          break;
        }
        if (b >= 0x20 && b != 0x7F) {
          if (const uint16_t w = word_for(std::string{static_cast<char>(kEscByte), static_cast<char>(b)}); w != 0) {
            out.push_back(w);
            break;
          }
        }
        AfterEsc after;
        after.present = true;
        after.c = b;
        after.gap_ms = now_ms - esc_at_ms_;
        if (read_escape(after) == EscMeaning::kAlt) {
          // The PC's Alt key word, or nothing for a key without one; never an
          // Esc, which would leave the menu or drop the field being typed.
          if (const uint16_t w = key_for_alt_char(b); w != 0) out.push_back(w);
        } else {
          out.push_back(key::kEsc);
          ground_byte(b, now_ms, out);
        }
        break;
      }
      case State::kSequence:
      case State::kSkip:
        sequence_byte(b, now_ms, out);
        break;
      case State::kChar:
        if ((b & 0xC0) == 0x80) {
          char_ = (char_ << 6) | (b & 0x3F);
          if (--char_left_ == 0) {
            state_ = State::kGround;
            char_done(char_, out);
          }
        } else {
          // A character cut off: dropped; this byte starts afresh.
          state_ = State::kGround;
          ground_byte(b, now_ms, out);
        }
        break;
    }
  }
}

void KeyDecoder::ground_byte(uint8_t b, int64_t now, std::vector<uint16_t> &out) {
  // Only the byte right after a lone Esc can continue its sequence.
  const bool tail = tail_until_ms_ != 0 && now < tail_until_ms_;
  const int64_t tail_esc = tail_until_ms_ - kSequenceLimitMs;
  tail_until_ms_ = 0;
  char_alt_ = false;
  if (tail && (b == '[' || b == 'O')) {
    start_sequence(b, tail_esc);
    return;
  }
  if (b == kEscByte) {
    state_ = State::kEsc;
    esc_at_ms_ = now;
    return;
  }
  if (b == kCtrlC) {
    out.push_back(kInterrupt);
    return;
  }
  if (b < 0x80 || !utf8_) {
    char_done(b, out);
    return;
  }
  int left = 0;
  char32_t first = 0;
  if (b >= 0xC2 && b <= 0xDF) {
    left = 1;
    first = b & 0x1F;
  } else if (b >= 0xE0 && b <= 0xEF) {
    left = 2;
    first = b & 0x0F;
  } else if (b >= 0xF0 && b <= 0xF4) {
    left = 3;
    first = b & 0x07;
  } else {
    return;  // no UTF-8 lead byte: nothing typed
  }
  state_ = State::kChar;
  char_ = first;
  char_left_ = left;
  char_at_ms_ = now;
}

void KeyDecoder::char_done(char32_t c, std::vector<uint16_t> &out) {
  if (char_alt_) {
    char_alt_ = false;
    if (const uint16_t w = key_for_alt_char(c); w != 0) out.push_back(w);
    return;
  }
  if (const uint16_t w = key_for_char(c); w != 0) out.push_back(w);
}

void KeyDecoder::start_sequence(uint8_t intro, int64_t esc_at) {
  state_ = State::kSequence;
  seq_.assign(1, static_cast<char>(kEscByte));
  seq_ += static_cast<char>(intro);
  esc_at_ms_ = esc_at;
}

void KeyDecoder::sequence_byte(uint8_t b, int64_t now, std::vector<uint16_t> &out) {
  const bool in_sequence = continues_sequence(b) || ends_sequence(b);
  if (state_ == State::kSkip) {
    // An overlong sequence is dropped up to its end.
    if (!continues_sequence(b)) state_ = State::kGround;
    if (!in_sequence) ground_byte(b, now, out);
    return;
  }
  if (!in_sequence) {
    // Abandoned by the terminal (a control byte, a new Esc): dropped whole.
    state_ = State::kGround;
    seq_.clear();
    ground_byte(b, now, out);
    return;
  }
  // The Linux console's F1 to F5 are Esc [ [ and one letter.
  const bool console_f = seq_ == "\033[[";
  if (seq_ == "\033[" && b == '[') {
    seq_ += '[';
    return;
  }
  if (continues_sequence(b) && !console_f) {
    if (seq_.size() >= kMaxSequence) {
      state_ = State::kSkip;
      seq_.clear();
      return;
    }
    seq_ += static_cast<char>(b);
    return;
  }
  seq_ += static_cast<char>(b);
  const uint16_t w = ends_sequence(b) ? word_for(seq_) : 0;
  if (w != 0) out.push_back(w);  // a sequence the terminal's keys do not send is dropped
  state_ = State::kGround;
  seq_.clear();
}

}  // namespace kr7q
