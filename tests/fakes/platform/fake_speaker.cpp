/*
 * Logs tones by clock time; starting one ends the last, and extra nosound calls change nothing.
 */
#include "platform/fake_speaker.h"

namespace kr7q {

void FakeSpeaker::sound(int hz) {
  nosound();
  tones_.push_back(Tone{hz, clock_.now_ms(), -1});
}

void FakeSpeaker::nosound() {
  if (!tones_.empty() && tones_.back().length_ms < 0) {
    tones_.back().length_ms = clock_.now_ms() - tones_.back().start_ms;
  }
}

}  // namespace kr7q
