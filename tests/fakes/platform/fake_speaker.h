#pragma once
#include <cstdint>
#include <vector>

#include "platform/clock.h"
#include "platform/speaker.h"

namespace kr7q {

// The test speaker: records every tone with its frequency and length on the clock.
class FakeSpeaker : public Speaker {
 public:
  struct Tone {
    int hz;
    int64_t start_ms;
    int64_t length_ms;  // -1 while the tone is still sounding
  };
  explicit FakeSpeaker(const Clock& clock) : clock_(clock) {}
  void sound(int hz) override;
  void nosound() override;
  const std::vector<Tone>& tones() const { return tones_; }

 private:
  const Clock& clock_;
  std::vector<Tone> tones_;
};

}  // namespace kr7q
