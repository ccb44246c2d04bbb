#pragma once
// The fault soak: whole stations on the simulated handset and the test clock,
// each episode driven by random keys in every mode and menu while the handset
// misbehaves (goes silent and comes back, fills the line with noise, refuses
// commands) and signals arrive at random times. After every episode the
// station's promise to the technician must hold: within two seconds F9 has
// switched the handset off or is saving its trim data on the way (and is off
// a few seconds later; a handset that refuses the save is kept powered on
// purpose, and the F9s after it switch off), or the station has ended with
// both power lines low;
// nothing crashed and the station did not run away with the clock.
//
// The same seed gives the same episodes, so a failure printed with its seed
// and episode number is replayed exactly.
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace kr7q::testing {

struct SoakSettings {
  uint32_t seed = 0x4B523751u;  // first episode's seed; episode n uses seed + n
  int episodes = 40;            // how many stations to run
  int first_episode = 0;        // replays from this episode on
  int max_keys = 120;           // random keys an episode types at most
  int64_t f9_bound_ms = 2000;   // how soon after F9 both lines must be low or the save under way
  int64_t save_bound_ms = 15000; // how soon after F9 both lines must be low when it saves first
  std::ostream* progress = nullptr;  // one line an episode when given
  std::string keep_dir;         // non-empty: every episode's log, records and trace go there and stay
};

// What one episode did and whether the promise held.
struct SoakEpisode {
  int number = 0;
  uint32_t seed = 0;
  int keys = 0;             // random keys typed
  int faults = 0;           // handset faults started
  bool ended_by_signal = false;
  bool powered_at_f9 = false;
  bool save_refused = false;   // the handset refused the save at F9 (more F9s followed)  // a power line was high just before F9 came
  int64_t test_ms = 0;      // test-clock time the episode ran
  std::string failure;      // empty: the promise held
  std::string script;       // the keys and faults, in order, for replaying by eye
};

struct SoakReport {
  int ran = 0;                       // episodes run
  int powered_at_f9 = 0;             // episodes whose F9 found the handset powered
  int failures = 0;                  // episodes whose promise did not hold
  std::vector<SoakEpisode> failed;   // those episodes, with their scripts
  int64_t heap_growth_bytes = 0;  // heap in use after the last episode minus after the first
  int64_t test_ms = 0;            // test-clock time of all episodes
};

// Runs the episodes of `s` one after another, each on a fresh station.
SoakReport run_soak(const SoakSettings& s);

// One episode alone (the building block of run_soak).
SoakEpisode run_soak_episode(int number, uint32_t seed, const SoakSettings& s);

}  // namespace kr7q::testing
