#include "platform/line_input.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/excerpt.h"
#include "platform/keymap.h"
#include "platform/keys.h"

namespace kr7q {

namespace {


// Removes the fd from the clock's watch when a wait ends, however it ends.
class Watching {
 public:
  Watching(PollClock& clock, int fd, std::function<void(short)> cb) : clock_(clock), fd_(fd) {
    clock_.add_fd(fd_, std::move(cb));
  }
  ~Watching() { clock_.remove_fd(fd_); }
  Watching(const Watching&) = delete;
  Watching& operator=(const Watching&) = delete;

 private:
  PollClock& clock_;
  int fd_;
};

}  // namespace

void TypedDecoder::clear() {
  line_.clear();
  seq_.clear();
  after_cr_ = false;
}

void TypedDecoder::feed(std::string_view bytes, TypedInput* out) {
  for (const char ch : bytes) {
    const auto c = static_cast<unsigned char>(ch);
    const bool lf_after_cr = after_cr_ && c == '\n';
    after_cr_ = false;
    if (!seq_.empty()) {
      seq_ += ch;
      if (seq_.size() == 2) {
        // Only CSI and SS3 start a key's sequence; Esc with anything else (Alt
        // and a key) is dropped with that key.
        if (c != '[' && c != 'O') seq_.clear();
        continue;
      }
      if (c >= 0x40 && c <= 0x7E) {
        if (key_for_sequence(seq_) == key::F(9)) ++out->f9;
        seq_.clear();
      } else if (c < 0x20 || c > 0x3F || seq_.size() > 16) {
        // No parameter or intermediate byte: the sequence is broken, dropped whole.
        seq_.clear();
      }
      continue;
    }
    if (c == 0x1B) {
      seq_.assign(1, ch);
    } else if (c == '\r' || c == '\n') {
      if (lf_after_cr) continue;
      after_cr_ = c == '\r';
      out->lines.push_back(line_);
      line_.clear();
      out->echo += "\n";
    } else if (c == 0x7F || c == 0x08) {
      if (!line_.empty()) {
        line_.pop_back();
        out->echo += "\b \b";
      }
    } else if (c == 0x15) {
      out->echo += std::string(line_.size(), '\b') + std::string(line_.size(), ' ') + std::string(line_.size(), '\b');
      line_.clear();
    } else if (c >= 0x20) {
      line_ += ch;
      out->echo += ch;
    }
  }
}

LineInput::LineInput(PollClock& clock, int fd, std::ostream& echo) : clock_(clock), fd_(fd), echo_(echo) {
  terminal_ = ::isatty(fd_) == 1;
  if (terminal_) modes_.save(fd_);
}

LineInput::~LineInput() {
  if (in_unit_) set_keys_mode(false);
  clock_.remove_fd(fd_);
}

void LineInput::set_keys_mode(bool keys) {
  // Key by key without echo; Ctrl-C, Ctrl-\ stay signals that end the loop.
  if (keys) {
    modes_.keys_mode();
  } else {
    modes_.restore();
  }
}

void LineInput::take_input() {
  char buf[512];
  const ssize_t n = ::read(fd_, buf, sizeof buf);
  if (n > 0) {
    if (in_unit_ && terminal_) on_unit_bytes({buf, static_cast<size_t>(n)});
    else pending_.append(buf, static_cast<size_t>(n));
  } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
    ended_ = true;
    clock_.remove_fd(fd_);
  }
}

std::optional<std::string> LineInput::next_line() {
  Watching w(clock_, fd_, [this](short) { take_input(); });
  while (true) {
    const size_t nl = pending_.find('\n');
    if (nl != std::string::npos) {
      std::string line = trimmed(std::string_view(pending_).substr(0, nl));
      pending_.erase(0, nl + 1);
      return line;
    }
    if (ended_) {
      // A last line without its line end still counts.
      if (pending_.empty()) return std::nullopt;
      std::string line = trimmed(pending_);
      pending_.clear();
      return line;
    }
    clock_.wait_until(kNever);
  }
}

void LineInput::begin_unit(int stop_status) {
  stop_status_ = stop_status;
  stopped_ = false;
  answers_.clear();
  decoder_.clear();
  if (!terminal_ || ended_) return;
  in_unit_ = true;
  set_keys_mode(true);
  clock_.add_fd(fd_, [this](short) { take_input(); });
}

void LineInput::on_unit_bytes(std::string_view bytes) {
  TypedInput got;
  decoder_.feed(bytes, &got);
  if (asking_) {
    echo_ << got.echo << std::flush;
    for (std::string& l : got.lines) answers_.push_back(trimmed(l));
  } else {
    // Typed while no question is open: it answers nothing (an F9 begun stays held).
    decoder_.drop_line();
  }
  if (got.f9 > 0 && !stopped_) {
    stopped_ = true;
    if (asking_) echo_ << "\n" << std::flush;
    throw ExitRequest(stop_status_, "stopped by F9");
  }
}

std::optional<std::string> LineInput::question_line() {
  if (!in_unit_) return next_line();
  asking_ = true;
  answers_.clear();
  decoder_.drop_line();
  struct Closing {
    bool& asking;
    ~Closing() { asking = false; }
  } closing{asking_};
  while (answers_.empty()) {
    if (ended_) return std::nullopt;
    clock_.wait_until(kNever);
  }
  std::string line = answers_.front();
  answers_.erase(answers_.begin());
  return line;
}

void LineInput::end_unit() {
  if (!in_unit_) return;
  in_unit_ = false;
  clock_.remove_fd(fd_);
  // What was typed during the unit belongs to no line of the loop.
  modes_.drop_typed();
  set_keys_mode(false);
  decoder_.clear();
  answers_.clear();
}

}  // namespace kr7q
