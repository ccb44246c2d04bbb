#pragma once
// The custom data menus on their own, on the simulated handset (powered up in
// test mode, answers from its memory) or on the scripted port (exact replies),
// with a fresh media directory under a drive root of the test's own.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/keys.h"
#include "service/custom_menus.h"
#include "service_rig.h"
#include "support/test_dir.h"

namespace kr7q::testing {

template <class Devices>
class CustomRigOn : public ServiceRigOn<Devices> {
 protected:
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
  CustomMenus custom_{this->bench_, this->variant_};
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
