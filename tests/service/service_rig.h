#pragma once
// The memory menus and the mobile variant dialogue on their own, on the
// scripted port (exact replies) or on the simulated handset (answers from its
// memory), with the screen as the operator saw it at every key press.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/fake_keyboard.h"
#include "platform/glyphs.h"
#include "platform/screen.h"
#include "service/memory_menus.h"
#include "service/mobile_variant.h"
#include "support/bench_rig.h"
#include "support/frames.h"

namespace kr7q::testing {

// Copies the screen one millisecond before each scripted key arrives: shot i
// is what the operator saw when pressing key i (the screen stands still while
// the station waits for that key).
class KeyShots : public TimedSource {
 public:
  KeyShots(Clock& clock, const FakeKeyboard& keys, const Screen& screen)
      : clock_(clock), keys_(keys), screen_(screen) {
    clock_.add_source(this);
  }
  ~KeyShots() override { clock_.remove_source(this); }
  KeyShots(const KeyShots&) = delete;
  KeyShots& operator=(const KeyShots&) = delete;

  int64_t next_due_ms() const override {
    const int64_t key = keys_.next_due_ms();
    return key != kNever && key - 1 > last_ ? key - 1 : kNever;
  }
  void run_due(int64_t now_ms) override {
    last_ = now_ms;
    shots_.push_back(screen_);
  }
  const std::vector<Screen>& shots() const { return shots_; }
  // Forgets the shots so far (before the next entry of a test).
  void clear() { shots_.clear(); }
  // The shot in which `text` stands on `row` (the first one), or nullptr.
  const Screen* showing(int row, const std::string& text) const {
    for (const Screen& s : shots_)
      if (s.text(row).find(text) != std::string::npos) return &s;
    return nullptr;
  }

 private:
  Clock& clock_;
  const FakeKeyboard& keys_;
  const Screen& screen_;
  int64_t last_ = -1;
  std::vector<Screen> shots_;
};

template <class Devices>
class ServiceRigOn : public BenchRigOn<Devices> {
 protected:
  using Base = BenchRigOn<Devices>;

  // Keys typed as text, Enter after each answer; "\x1b" is Esc.
  void answer(std::initializer_list<const char*> answers) {
    for (const char* a : answers) {
      if (a[0] == '\x1b') {
        this->keys_.press(key::kEsc);
        continue;
      }
      this->keys_.type(a);
      this->keys_.press(key::kEnter);
    }
  }

  // The box the operator saw around a result: true when its corners stand at
  // (x, y) and (x + dx - 1, y + dy - 1) of shot s.
  static bool box_at(const Screen& s, int x, int y, int dx, int dy) {
    using glyph::cell;
    return s.cell(x, y).ch == cell(glyph::kDoubleTopLeft) && s.cell(x + dx - 1, y).ch == cell(glyph::kDoubleTopRight) &&
           s.cell(x, y + dy - 1).ch == cell(glyph::kDoubleBotLeft) &&
           s.cell(x + dx - 1, y + dy - 1).ch == cell(glyph::kDoubleBotRight);
  }

  KeyShots shots_{this->clock_, this->keys_, this->screen_};
  MobileVariant variant_{this->bench_};
  MemoryMenus memory_{this->bench_, variant_};
};

using ServiceRig = ServiceRigOn<FakeSerial>;
using SimServiceRig = ServiceRigOn<sim::SimDevices>;

}  // namespace kr7q::testing
