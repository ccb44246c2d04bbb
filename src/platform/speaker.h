#pragma once

namespace kr7q {

// The PC speaker: a tone starts with sound() and stops with nosound(); callers
// pause in between with Clock::delay.
class Speaker {
 public:
  virtual ~Speaker() = default;
  virtual void sound(int hz) = 0;
  virtual void nosound() = 0;
};

}  // namespace kr7q
