#pragma once
// The custom data menus on their own, on the simulated handset (powered up in
// test mode, answers from its memory) or on the scripted port (exact replies),
// with a fresh media directory under a drive root of the test's own.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>
#include <vector>

#include "platform/glyphs.h"
#include "platform/keys.h"
#include "service/custom_menus.h"
#include "service/mobile_variant.h"
#include "support/bench_rig.h"
#include "support/frames.h"
#include "support/test_dir.h"

namespace kr7q::testing {

// Copies the screen one millisecond before each scripted key arrives: shot i
// is what the operator saw when pressing key i.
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
  void clear() { shots_.clear(); }
  // The first shot in which `text` stands on `row`, or nullptr.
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
class CustomRigOn : public BenchRigOn<Devices> {
 protected:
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
  // The box the operator saw: true when its corners stand at (x, y) and
  // (x + dx - 1, y + dy - 1) of shot s.
  static bool box_at(const Screen& s, int x, int y, int dx, int dy) {
    using glyph::cell;
    return s.cell(x, y).ch == cell(glyph::kDoubleTopLeft) && s.cell(x + dx - 1, y).ch == cell(glyph::kDoubleTopRight) &&
           s.cell(x, y + dy - 1).ch == cell(glyph::kDoubleBotLeft) &&
           s.cell(x + dx - 1, y + dy - 1).ch == cell(glyph::kDoubleBotRight);
  }
  // Row 24 while a result waits for its key.
  static std::string hit_any_key_line() {
    std::string s = "                    HIT ANY KEY";
    return s + std::string(80 - s.size(), ' ');
  }
  // One key more, for a HIT ANY KEY line or a result box: a second after the
  // key before, since a key typed while the station still works is dropped
  // when the next wait starts.
  void any_key(int gap_ms = 1000) { this->keys_.press(key::kSpace, gap_ms); }
  // Whether `text` stands at (col, row) of s.
  static bool shows(const Screen& s, int col, int row, const std::string& text) {
    return s.text(row, col, col + static_cast<int>(text.size()) - 1) == text;
  }

  // A media record file <drive root>/GSM/MEDIA/<name> holding text.
  void media_file(const std::string& name, const std::string& text) {
    const std::filesystem::path dir = root_ / "GSM" / "MEDIA";
    std::filesystem::create_directories(dir);
    std::ofstream(dir / name, std::ios::binary) << text;
  }

  ~CustomRigOn() override {
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }

  std::filesystem::path root_ = [this] {
    const std::filesystem::path d = fresh_test_dir("kr7q-custom");
    this->drive_root_ = d.string();
    return d;
  }();
  KeyShots shots_{this->clock_, this->keys_, this->screen_};
  MobileVariant variant_{this->bench_};
  CustomMenus custom_{this->bench_, variant_};
};

// On the simulated handset, powered up in test mode before each test.
class SimCustomRig : public CustomRigOn<sim::SimDevices> {
 protected:
  void SetUp() override { ASSERT_EQ(power_up(), 1); }
  // The frames the station sent since the last call (the power-up's at first).
  std::vector<Bytes> new_frames() {
    const auto& all = devices_.frames_received();
    std::vector<Bytes> out(all.begin() + static_cast<long>(seen_), all.end());
    seen_ = all.size();
    return out;
  }
  std::vector<std::string> new_frames_hex() {
    std::vector<std::string> out;
    for (const Bytes& f : new_frames()) out.push_back(hex(f));
    return out;
  }
  size_t seen_ = 0;
};

// On the scripted port, the link opened directly.
class ScriptedCustomRig : public CustomRigOn<FakeSerial> {
 protected:
  void SetUp() override { open_link(); }
};

}  // namespace kr7q::testing
