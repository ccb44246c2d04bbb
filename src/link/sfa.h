#pragma once
// The handset link: the serial port and the two power lines, frames out,
// replies in with their time-outs, and opening and closing the link (which
// powers the handset into test, normal or soft-SIM mode).
//
// Every operation is synchronous and single-threaded. Waits go through
// Clock::wait_until, so they block on the port instead of spinning.
#include <cstdint>
#include <memory>

#include "log/log_file.h"
#include "platform/clock.h"
#include "platform/serial_port.h"
#include "record/records.h"

namespace kr7q {

struct GSM_HH_CODE;

class Sfa {
 public:
  // records: where session records and the frame trace go; none: neither.
  Sfa(Clock& clock, LogFile& log, SerialDevices& devices, Records* records = nullptr);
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

  // After a GET_PRD_TYP answer: true when the handset's product type sorts
  // after "KR7Q" (it keeps power-level trim values in two bytes).
  bool product_type_is_wide() const;

  // Receiving.
  int sfa_recv_size();
  int sfa_recv(int timeout);
  int sfa_ack_chk(int8_t timeout);
  int sfa_initial_ack_chk(int timeout);
  void sfa_recv_buf_clr();
  int sfa_status(int* stat);
  void sfa_rdat_chk();

  // Opening and closing.
  int sfa_open(int debug_flg, int comno, int power_type, int mode);
  void sfa_close();
  void initial_groval();
  int sfa_norm_ack(int mode);

  // Module state.
 private:
  Records off_records_;  // stands in when the station records nothing
 public:
  Records& records;      // session records and frame trace; screens add their events here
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

 private:
  // Writes one formatted line (through logbuf) or a fixed text to the log.
  void logf(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
  void log_line(const char* text);
  void send_frame(const char* command_name, const unsigned char* frame, int len);
  int after_send(const char* command_name, const GSM_HH_CODE& entry, int mode, const unsigned char* frame,
                 int len);
  void record_refused(const char* command_name, const char* why);
  void trace_skipped();
  void power_down_after_failure();
  void log_first_frame_bytes();

  // What the last acknowledgement wait saw, for the session record.
  CommandOutcome ack_outcome_ = CommandOutcome::kTimeOut;
  int nak_code_ = -1;                // the code of the last NAK
  unsigned char skipped_[64]{};      // bytes skipped while hunting, for the trace
  int skipped_n_ = 0;                // how many (those beyond 64 are counted only)
  Clock& clock_;
  LogFile& log_;
  SerialDevices& devices_;
};

}  // namespace kr7q
