#pragma once
// The handset link: the serial port and the two power lines, frames out,
// replies in with their time-outs, and opening and closing the link (which
// powers the handset into test, normal or soft-SIM mode).
//
// Every operation is synchronous and single-threaded. Waits go through
// Clock::wait_until, so they block on the port instead of spinning.
#include <cstdint>
#include <functional>
#include <memory>

#include "log/log_file.h"
#include "platform/clock.h"
#include "platform/serial_port.h"

namespace kr7q {

struct GSM_HH_CODE;

class Sfa {
 public:
  Sfa(Clock& clock, LogFile& log, SerialDevices& devices);
  ~Sfa();

  // Serial line and supply lines.
  int sfa_232_open(int comno, int mode);
  void sfa_232_close();
  int sfa_232_send(unsigned char dat);
  int sfa_232_recv();
  void sfa_ms_ign(int mode);
  void sfa_ms_supply(int mode);

  // Dictionary lookup; logs "SFA:COMMAND UNKNOWN : name" on a miss.
  int command_cmp(const char* command_name);

  // Sending.
  int sfa_send(const char* command_name, int mode);
  int sfa_n_send(const char* command_name, int mode, int length);
  int sfa_send_key(const char* chr);

  // Receiving.
  int sfa_recv_size();
  // Receives one frame of channel 0x80 into sfa_r_param within timeout
  // seconds (frames of other channels are dropped and do not extend it).
  // Returns 1 for a frame, 0 for none.
  int sfa_recv(int timeout);
  // The same for the idle loops: returns 0 at once, between frames, as soon
  // as key_waiting says a key is there (so the loop can act on it) or the
  // clock reaches give_up_ms (so the loop's pass ends in time).
  int sfa_recv_idle(int timeout, int64_t give_up_ms = kNever);
  int sfa_ack_chk(int8_t timeout);
  int sfa_initial_ack_chk(int timeout);
  void sfa_recv_buf_clr();
  // Files the frames waiting (giving way to a waiting key, and for at most
  // kIdleDrainMs) and returns the link mode; *stat gets the last status
  // sub-code in modes 8 and 9, else -1.
  int sfa_status(int* stat);
  // How long one idle pass may spend on the frames waiting, in ms.
  static constexpr int kIdleDrainMs = 1000;
  void sfa_rdat_chk();

  // Opening and closing.
  int sfa_open(int debug_flg, int comno, int power_type, int mode);
  void sfa_close();
  void initial_groval();
  int sfa_norm_ack(int mode);

  // Module state.
  unsigned char sfa_s_param[260]{};
  unsigned char sfa_r_param[260]{};
  unsigned char sfa_stat[260]{};
  int sub_stat = -1;
  int sfa_power = -1;
  int data_frame = 0;
  int mode_stat = -1;
  int sfa_sw = 0;
  int supply_stat = 0;
  int ignition_stat = 0;
  std::unique_ptr<SerialPort> sfa_port;
  char logbuf[256]{};
  // Set by the station: true while a key waits to be read. Idle receptions
  // give way to it; unset, they never do.
  std::function<bool()> key_waiting;

 private:
  // Writes one formatted line (through logbuf) or a fixed text to the log.
  void logf(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
  void log_line(const char* text);
  void send_frame(const unsigned char* frame, int len);
  int after_send(const char* command_name, const GSM_HH_CODE& entry, int mode);
  bool product_type_is_wide() const;
  void power_down_after_failure();
  void log_first_frame_bytes();
  int recv_frame(int timeout, bool give_way, int64_t give_up_ms);
  bool key_is_waiting() const;

  Clock& clock_;
  LogFile& log_;
  SerialDevices& devices_;
};

}  // namespace kr7q
