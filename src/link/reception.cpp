#include "link/reception.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "link/link_log.h"

namespace kr7q {

int Reception::read_byte() {
  const int b = port_.read_byte();
  if (b < 0) return -1;  // nothing there after all (device gone): nothing logged
  log_hex_byte(log_, "                    # RECV DATA: ", static_cast<uint8_t>(b), "   ");
  return b;
}

int Reception::receive(int timeout, bool give_way, int64_t give_up_ms) {
  const int64_t deadline = clock_.time_s() + timeout;
  if (link_on_ == 0) return 0;
  // A frame's entries (a line a byte) in one write once it is whole or given up.
  LogFile::Batch batch(log_);

  rx_.start();
  int result = 0;
  int known = 0;  // bytes known to be waiting: no need to ask the port again
  // Idle receptions: once a key waits, a frame begun gets kKeyFrameMs more to
  // end (one of the longest frames takes 50 ms at line rate), so a frame cut
  // off by noise or a falling-silent handset never holds the key.
  int64_t key_limit = kNever;
  while (!rx_.complete() && clock_.time_s() < deadline && clock_.now_ms() < key_limit) {
    if (known == 0) {
      // Between frames a waiting key comes first: a line full of noise must
      // not keep the operator's F9 from being read.
      if (give_way && rx_.hunting() && (key_is_waiting() || clock_.now_ms() >= give_up_ms)) break;
      if (give_way && key_limit == kNever && key_is_waiting()) key_limit = clock_.now_ms() + kKeyFrameMs;
      known = bytes_waiting();
    }
    const int b = known > 0 ? read_byte() : -1;
    if (b < 0) {
      // Nothing waiting: sleep until a byte comes or the deadline's second.
      // Only a command's wait may be given up; the idle loops give way to keys.
      known = 0;
      if (give_way) {
        clock_.wait_until(std::min(deadline * 1000, key_limit));
      } else if (wait_or_stop(deadline * 1000)) {
        break;
      }
      continue;
    }
    --known;
    if (rx_.feed(static_cast<uint8_t>(b)) != FrameReceiver::Step::kComplete) continue;
    trace_skipped();
    const unsigned char* f = rx_.buffer();
    const auto frame_len = static_cast<size_t>(rx_.frame_len());
    if (f[1] == 0x80) {
      result = 1;
      trace_.frame_received(f, frame_len);
    } else {
      // Another channel's frame: dropped. The wait keeps its deadline,
      // so a stream of such frames cannot hold the station for ever.
      trace_.frame_dropped(f, frame_len);
      rx_.start();
    }
  }
  trace_skipped();
  if (result == 0 && !rx_.hunting()) trace_.frame_cut(rx_.buffer(), static_cast<size_t>(rx_.taken()));
  if (result == 1) rx_.file_status();
  log_hex_byte(log_, "# RECV STATUS: ", static_cast<uint8_t>(result), {});
  return result;
}

int Reception::await_ack(int8_t timeout) {
  const int64_t start = clock_.time_s();
  const int64_t limit = static_cast<int64_t>(timeout) + 2;
  stopped_ = false;
  const unsigned char* f = rx_.buffer();
  while (clock_.time_s() - start <= limit) {
    if (bytes_waiting() < 4) {
      // A frame is read only once four bytes are there; wake on the next byte
      // or when the last second of the wait has passed.
      if (wait_or_stop((start + limit + 1) * 1000)) break;
      continue;
    }
    if (receive(5, false, kNever) == 0) {
      if (stopped_) break;
      ack_outcome_ = CommandOutcome::kCutOff;
      return LinkCodes::kNak;
    }
    if (FrameReceiver::is_ack(f) || FrameReceiver::is_answer(f)) {
      ack_outcome_ = FrameReceiver::is_ack(f) ? CommandOutcome::kAck : CommandOutcome::kAnswer;
      return LinkCodes::kDone;
    }
    if (FrameReceiver::is_nak(f)) {
      const int code = f[4];
      const char* text = FrameReceiver::nak_text(code);
      if (text) log_text(log_, text);
      ack_outcome_ = CommandOutcome::kNak;
      nak_code_ = code;
      if (trace_.is_open()) {
        char unknown[16];
        std::snprintf(unknown, sizeof unknown, "NAK %02X", code);
        trace_.note('!', text ? text : unknown);
      }
      return LinkCodes::kNak;
    }
    // Status reports and start-up frames: the wait goes on.
  }
  if (stopped_) {
    // Given up at the operator's word: the command counts as failed, and its
    // answer, should it still come, is dropped before the next command.
    log_text(log_, "ACK_CHK STOPPED");
    trace_.note('!', "STOPPED: the wait for the acknowledgement was given up");
    ack_outcome_ = CommandOutcome::kStopped;
    late_reply_ = true;
    late_deadline_ms_ = (start + limit + 1) * 1000;
    return LinkCodes::kStopped;
  }
  log_text(log_, "ACK_CHK TIMEOUT");
  trace_.note('!', "TIME-OUT: no acknowledgement within " + std::to_string(limit) + " s");
  ack_outcome_ = CommandOutcome::kTimeOut;
  return LinkCodes::kTimeOut;
}

int Reception::await_startup(int timeout) {
  const int64_t start = clock_.time_s();
  stopped_ = false;
  while (clock_.time_s() - start <= timeout) {
    if (bytes_waiting() == 0) {
      if (wait_or_stop((start + timeout + 1) * 1000)) return 0;
      continue;
    }
    if (receive(5, false, kNever) == 1 && FrameReceiver::is_startup(rx_.buffer())) return 1;
    if (stopped_) return 0;
  }
  return 0;
}

void Reception::drain() {
  if (link_on_ == 0) return;
  while (bytes_waiting() > 0) {
    const int b = read_byte();
    if (b < 0) break;
    rx_.skip(static_cast<uint8_t>(b));
  }
  trace_skipped();
}

void Reception::drain_frames(int64_t stop_ms) {
  while (bytes_waiting() > 0 && !key_is_waiting() && clock_.now_ms() < stop_ms) receive(2, true, stop_ms);
}

void Reception::trace_skipped() {
  if (rx_.skipped_count() == 0) return;
  trace_.bytes_skipped(rx_.skipped(), rx_.skipped_kept(), rx_.skipped_count());
  rx_.clear_skipped();
}

bool Reception::stop_asked() {
  if (!stop_waiting || !stop_waiting()) return false;
  if (clock_.now_ms() < stop_grace_until_ms_) return false;
  stopped_ = true;
  gave_up_for_stop_ = true;
  return true;
}

bool Reception::wait_or_stop(int64_t deadline_ms) {
  if (!stop_waiting) {
    clock_.wait_until(deadline_ms);
    return false;
  }
  if (stop_asked()) return true;
  int64_t until = std::min(deadline_ms, clock_.now_ms() + kStopCheckMs);
  if (stop_grace_until_ms_ > clock_.now_ms()) until = std::min(until, stop_grace_until_ms_);
  clock_.wait_until(until);
  return stop_asked();
}

bool Reception::pause_or_stop(int ms) {
  if (!stop_waiting) {
    clock_.delay(ms);
    return false;
  }
  const int64_t end = clock_.now_ms() + ms;
  while (clock_.now_ms() < end)
    if (wait_or_stop(end)) return true;
  return stop_asked();
}

bool Reception::clear_to_send(const char* command_name) {
  // F9 has given up a wait and still waits to switch the handset off: the
  // rest of that routine's commands would only hold it back (the save is
  // sent with no stop wired). A command F9 merely came after goes out.
  if (!stop_waiting || !stop_waiting()) gave_up_for_stop_ = false;
  if (gave_up_for_stop_ || !drop_late_reply()) {
    log_format(log_, "SFA:%s NOT SENT : POWER-OFF ASKED FOR", command_name);
    trace_.note('!', std::string("STOPPED: ") + command_name + " not sent, the power-off was asked for");
    return false;
  }
  return true;
}

bool Reception::drop_late_reply() {
  if (!late_reply_) return true;
  // The answer to the command whose wait was given up must not be taken for
  // the answer to this one: it is awaited (until that command's own wait
  // would have ended) and dropped. The save has no stop wired and waits it
  // out; any other command gives way to an F9 typed meanwhile, the answer
  // still awaited before the save.
  const unsigned char* f = rx_.buffer();
  while (clock_.now_ms() < late_deadline_ms_) {
    if (bytes_waiting() < 4) {
      if (wait_or_stop(late_deadline_ms_)) return false;
      continue;
    }
    if (receive(5, false, kNever) == 0) break;
    if (FrameReceiver::is_ack(f) || FrameReceiver::is_nak(f) || FrameReceiver::is_answer(f)) {
      log_text(log_, "SFA:LATE REPLY DISCARDED");
      trace_.note('!', "late reply to an abandoned command discarded");
      break;
    }
  }
  late_reply_ = false;
  return true;
}

}  // namespace kr7q
