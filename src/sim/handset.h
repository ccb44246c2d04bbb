#pragma once
// The simulated adapter and handset behind the port: power lines, the frame
// receiver, the handset's states and its memory, and the bytes it sends,
// scheduled on the clock at the line rate.
#include <array>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "sim/commands.h"
#include "sim/custom_commands.h"
#include "sim/memory_commands.h"
#include "sim/sim_handset.h"
#include "sim/trim_commands.h"

namespace kr7q::sim {

// One character at 57600 baud, 8 data bits, even parity, 1 stop bit: 11 bits.
constexpr int64_t kByteUs = 191;
// A pause this long inside a frame from the station restarts the receiver.
constexpr int64_t kFrameGapUs = 100 * 1000;
// The adapter's receive buffer towards the station; beyond it bytes are lost
// as on an overrun UART.
constexpr size_t kRxBufferBytes = 4096;

// Handset states as its status reports give them.
enum HandsetState : uint8_t {
  kStateNoSim = 0,
  kStateIdle = 7,
  kStateIncoming = 8,
  kStateConversation = 9,
};

// What survives a power-off: the handset's non-volatile memory, one part for
// each family of commands that programs it.
struct Eeprom {
  MemorySettings memory;  // memory settings and mobile variant
  CustomData custom;      // HKD table, phone book, rates, media block
  TrimMemory trim;        // saved trim values
  bool operator==(const Eeprom&) const = default;
};

class Handset : public TimedSource {
 public:
  // A handset switched off, its memory in the factory state, scheduled as a
  // timed source on clock (which must outlive it).
  Handset(Clock& clock, Profile profile);
  // Leaves the clock's timed sources.
  ~Handset() override;
  Handset(const Handset&) = delete;
  Handset& operator=(const Handset&) = delete;

  // TimedSource, timed to the microsecond on the clock's time line.
  // The clock time (ms, rounded up) of the next thing the handset does by
  // itself (its start-up frame, a status report, a byte reaching the
  // station, the station's last byte leaving the line), or kNever.
  int64_t next_due_ms() const override;
  // The same to the microsecond.
  int64_t next_due_us() const override;
  // Does what fell due up to the clock's now_us() and puts the bytes that
  // have crossed the line by then in the station's receive buffer.
  void run_due(int64_t now_ms) override;

  // The port's side.
  // MAIN SUPPLY: low switches the handset off at once (its running state is
  // lost, its memory kept); high with IGNITION high starts a boot of boot_ms.
  void set_dtr(bool high);
  // IGNITION: high with MAIN SUPPLY high starts a boot; low during the first
  // boot stops it; once running the handset ignores it.
  void set_rts(bool high);
  // One byte from the station, on the wire kByteUs after the one before. A
  // frame that is whole (its count byte says so) is answered; a gap of more
  // than kFrameGapUs inside a frame starts the receiver again.
  void receive_byte(uint8_t b);
  // When the station's last byte is on the wire, in clock microseconds.
  int64_t tx_done_us() const { return tx_free_us_; }
  // The bytes that have reached the station and wait to be read.
  int bytes_waiting();
  // The next of them (0 to 255), or -1 when none waits.
  int read_byte();
  // The port is closed: both lines low, a frame half received dropped.
  void port_closed();

  bool dtr() const { return dtr_; }
  bool rts() const { return rts_; }
  // Switched on: MAIN SUPPLY high and booting or running.
  bool powered() const { return dtr_ && phase_ != Phase::kOff; }
  // Every whole frame received while keep_frames is on (start byte to last byte).
  const std::vector<std::vector<uint8_t>>& frames_received() const { return frames_; }
  // Whether frames_received keeps every frame (the default, for tests) or
  // none from now on (a benchmark of a long load, whose memory must not grow).
  void keep_frames(bool keep) { keep_frames_ = keep; }
  // The profile it runs with; a change takes effect from the next frame or boot.
  Profile& profile() { return profile_; }

  // For tests: the handset's inside.
  // Off; booting; start-up frame sent, waiting for the station's answer; in
  // test mode; in normal mode (or soft SIM); dead (a faulty start-up from
  // the profile: it answers nothing until switched off).
  enum class Phase { kOff, kBooting, kAwaitAnswer, kTest, kNormal, kDead };
  Phase phase() const { return phase_; }
  // The call state its status reports give (HandsetState).
  int state() const { return state_; }
  // Whether the station has switched it to the dummy SIM (soft-SIM mode).
  bool dummy_sim() const { return dummy_sim_; }
  // What it keeps across a power-off.
  const Eeprom& eeprom() const { return eeprom_; }
  // Puts memory in place of what it keeps (a memory kept from an earlier run),
  // and makes its saved trim values the working ones, as a power-up does.
  void restore_memory(const Eeprom& memory);

 private:
  void reset_eeprom();
  void power_off();
  void start_boot(int64_t at_us);
  void send_startup();
  using Frame = std::vector<uint8_t>;  // start byte to last byte
  void handle_frame(const Frame& frame, int64_t at_us);
  void dispatch(const Command& c, const Frame& f, int64_t at_us);

  // What the handset does with a command of each family, in the file of the
  // family's name (test_commands.cpp ...). at: when the frame's last byte
  // arrived, in microseconds of the clock.
  void answer_startup(const Command& c, const Frame& f, int64_t at);
  void test_command(const Command& c, const Frame& f, int64_t at);
  void memory_command(const Command& c, const Frame& f, int64_t at);
  void custom_command(const Command& c, const Frame& f, int64_t at);
  void trim_command(const Command& c, const Frame& f, int64_t at);
  // Whether the frame carries at least this many bytes after the message id.
  static bool has(const Frame& f, size_t data_bytes) { return f.size() >= 4 + data_bytes; }
  // NAK 01, data out of range.
  void range_error(int64_t at) { reply_nak(0x01, at); }
  void on_key(uint8_t code, int64_t at_us);
  void status_tick(int64_t at_us);
  void set_state(int s, int64_t at_us);
  void send_status(uint8_t sub, uint8_t value, int64_t at_us);

  // Replies, after the think time and with the profile's garbage first.
  void reply_ack(int64_t at_us);
  void reply_nak(uint8_t code, int64_t at_us);
  void reply_data(const std::vector<uint8_t>& data, int64_t at_us);
  void reply(const std::vector<uint8_t>& frame, int64_t at_us);
  void queue_frame(const std::vector<uint8_t>& frame, int64_t at_us);
  void deliver(int64_t now_us);

  bool two_byte_trims() const;
  std::vector<uint8_t> text_field(const std::string& s, size_t width) const;
  std::vector<uint8_t> clock_bcd() const;
  uint8_t rssi_level();
  // A reading as the profile shapes it (see Reading), in its unit.
  double reading(const Reading& r);
  uint32_t random();
  int64_t now_us() const { return clock_.now_us(); }

  Clock& clock_;
  Profile profile_;
  Commands commands_;
  Eeprom eeprom_;

  // Power lines and the handset's running state (lost at power-off).
  bool dtr_ = false, rts_ = false;
  Phase phase_ = Phase::kOff;
  bool restarting_ = false;  // booting again after leaving test mode
  int64_t boot_due_us_ = kNever;
  int64_t status_due_us_ = kNever;
  bool status_enabled_ = false;
  bool dummy_sim_ = false;
  int state_ = kStateIdle;
  int incoming_ticks_ = 0;
  bool reported_ = false;  // the first report in normal mode has gone out
  std::string dialled_, last_dialled_;
  std::array<uint16_t, 256> trim_{};    // working trim values
  int channel_ = 62;
  int power_level_ = 0xFF;
  int agc_ = 0;

  // Station to handset: the frame receiver.
  std::vector<uint8_t> rx_frame_;
  int64_t rx_last_us_ = 0;
  int64_t tx_free_us_ = 0;
  int64_t tx_wake_us_ = kNever;  // the station's last byte leaves the line: a drain waits for it
  std::vector<std::vector<uint8_t>> frames_;
  bool keep_frames_ = true;  // frames_ records what arrives

  // Handset to station: bytes in flight and bytes arrived.
  struct Pending {
    int64_t due_us;
    uint8_t byte;
  };
  std::deque<Pending> out_;
  int64_t line_free_us_ = 0;
  std::deque<uint8_t> arrived_;

  uint32_t rng_ = 0x4B52375Au;
  // The readings' own generator, apart from rng_ so that a reading's spread
  // does not change the line noise or the calls that come in.
  uint64_t reading_rng_ = 0;
  int power_ups_ = 0;  // power-ups since the handset was made (not the restarts leaving test mode)
};

}  // namespace kr7q::sim
