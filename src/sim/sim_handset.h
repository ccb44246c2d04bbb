#pragma once
// The simulated SFA adapter and KR7Q handset, behind the same serial-port
// interface as the real port. DTR feeds MAIN SUPPLY, RTS is IGNITION; the
// handset boots, sends its start-up frame, obeys the station's answer, and
// answers commands from a memory of its own. Its bytes are scheduled on the
// station's clock at the line rate, so the demo runs in real time and tests run
// instantly on the test clock.
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/serial_port.h"

namespace kr7q::sim {

// How the handset answers a power-up: the start-up frame 00 80 01 5A
// (kNormal), nothing (kSilent), a power-on status report with startup_status
// (kStatus), or another frame in place of the start-up frame (kWrong).
enum class Startup { kNormal, kSilent, kStatus, kWrong };

// A reading the handset gives: each one is its level, plus its drift for
// every power-up since the first (of this run), plus a draw from a normal
// distribution with the spread as its standard deviation, taken from the
// handset's own generator seeded by the profile's reading_seed.
struct Reading {
  double level;
  double spread;
  double drift;
};

// What a profile file can set. Defaults give a good handset.
struct Profile {
  std::string product_type = "KR7Q-B2";
  std::string sw_version = "KR7Q01" "23" "07" "R0150B";  // 6 + 2 + 2 + 6 characters
  std::string imei = "490154203237518";
  std::string product_number_1 = "NSE-8 0501234";
  std::string product_number_2 = "HW 0105 B2";
  std::string station_info = "BENCH-01 2026";  // 13 characters
  int boot_ms = 400;
  int think_ms = 5;
  Startup startup = Startup::kNormal;
  int startup_status = 0;               // power-on status for Startup::kStatus
  std::map<std::string, int> nak;       // command name (any case) -> NAK code
  std::set<std::string> no_answer;      // command names (any case) lost unanswered
  int garbage = 0;                      // random bytes before each answer
  int status_ms = 5000;                 // between status reports; 0: only on a change
  Reading rssi{-88.0, 0.7, 0.0};        // MEAS_RSSI and the status reports, dBm (-110 to +17.5)
  Reading battery{3721.5, 1.2, 0.0};    // GET_ADC's battery voltage line (channel 0), mV (0 to 65535)
  uint32_t reading_seed = 1;            // seed of the readings' generator
  // The state file the handset keeps its memory in between runs (a relative
  // name in the profile counts from the profile's directory); empty: every
  // run starts from the factory state.
  std::string state_file;
};

// Reads a profile of "key = value" lines over the values *out already holds
// (profiles/example.profile describes every key). Returns false with a
// message "path:line: what is wrong" and *out unchanged.
bool load_profile(const std::string& path, Profile* out, std::string* error);

class Handset;  // the model (sim/handset.h)

// The adapter as the station sees it: opening "the port" hands out a port on
// the one simulated handset.
class SimDevices : public SerialDevices {
 public:
  // One handset as profile describes it, its bytes timed on clock (which
  // must outlive the adapter); its memory starts in the factory state.
  SimDevices(Clock& clock, Profile profile = {});
  // A port still held by the station does nothing from then on.
  ~SimDevices() override;
  // Opens the adapter's one port, whatever comno (1 to 4) names, with DTR and
  // RTS low. Returns the port, or nullptr after telling note (if any) that
  // the adapter is already in use.
  std::unique_ptr<SerialPort> open(int comno, const SerialNote& note) override;

  // For tests: what the handset saw and holds.
  // Every whole frame the station sent, in order (start byte to last byte).
  const std::vector<std::vector<uint8_t>>& frames_received() const;
  bool dtr() const;  // MAIN SUPPLY
  bool rts() const;  // IGNITION
  // Whether the handset is switched on (MAIN SUPPLY high and booting or running).
  bool powered() const;
  // Whether the station holds the port open.
  bool port_open() const;
  // The profile the handset runs with; a change takes effect from the next
  // frame or power-up.
  Profile& profile();
  // The handset model itself (sim/handset.h).
  Handset& handset();
  // Whether frames_received keeps what arrives (on by default, for tests). The
  // program turns it off, so a long session costs no memory for frames nobody
  // reads.
  void keep_frames(bool keep);

 private:
  struct Adapter;  // the handset and the state of its one port
  std::unique_ptr<Adapter> adapter_;
};

}  // namespace kr7q::sim
