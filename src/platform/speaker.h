#pragma once
#include <cstdint>
#include <vector>

#include "platform/clock.h"

namespace kr7q {

// The PC speaker: a tone starts with sound() and stops with nosound(); callers
// pause in between with Clock::delay.
class Speaker {
 public:
  virtual ~Speaker() = default;
  virtual void sound(int hz) = 0;
  virtual void nosound() = 0;
};

// Records every tone with its frequency and length on the clock.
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
