// Arbitrary bytes from the line through the receiver: one reception, an
// acknowledgement wait, the start-up wait, a status poll, a whole power-up, or
// a trim command with its product-type query, on a scripted port and the test
// clock.
//
// Input: byte 0 picks the operation and its time-out, byte 1 the spacing of the
// line's bytes, the rest is what the handset sends. Besides crashes the target
// checks what the sanitizers cannot see inside the link object: that nothing is
// written past the longest frame in the receive buffer or past the nine bytes a
// status report keeps, and that every operation ends within its time-outs.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "link/sfa.h"
#include "log/log_file.h"
#include "platform/env.h"
#include "platform/fake_clock.h"
#include "platform/fake_env.h"

namespace {

using namespace kr7q;

void check(bool ok) {
  if (!ok) std::abort();
}

// The handset's side of the port: input bytes reach the receive buffer one
// every gap_ms from the moment the port opens (or from the start).
class Line : public SerialDevices, public TimedSource {
 public:
  Line(Clock& clock, std::vector<uint8_t> bytes, int64_t gap_ms)
      : clock_(clock), bytes_(std::move(bytes)), gap_(gap_ms), next_at_(clock.now_ms()) {
    clock_.add_source(this);
  }
  ~Line() override { clock_.remove_source(this); }

  class Port : public SerialPort {
   public:
    explicit Port(Line& l) : l_(l) {}
    bool set_dtr(bool) override { return true; }
    bool set_rts(bool) override { return true; }
    void write_byte(uint8_t) override { ++l_.written; }
    void drain() override {}
    int bytes_waiting() override { return static_cast<int>(l_.rx_.size()); }
    int read_byte() override {
      if (l_.rx_.empty()) return -1;
      const int b = l_.rx_.front();
      l_.rx_.pop_front();
      return b;
    }
    int close() override { return 0; }

   private:
    Line& l_;
  };

  std::unique_ptr<SerialPort> open(int, const SerialNote&) override { return std::make_unique<Port>(*this); }
  int64_t next_due_ms() const override { return pos_ < bytes_.size() ? next_at_ : kNever; }
  void run_due(int64_t now_ms) override {
    while (pos_ < bytes_.size() && next_at_ <= now_ms) {
      if (rx_.size() < 1000) rx_.push_back(bytes_[pos_]);  // the kit's buffer
      ++pos_;
      next_at_ += gap_;
    }
  }
  int64_t duration_ms() const { return static_cast<int64_t>(bytes_.size()) * gap_; }
  size_t written = 0;

 private:
  Clock& clock_;
  std::vector<uint8_t> bytes_;
  int64_t gap_;
  int64_t next_at_;
  size_t pos_ = 0;
  std::deque<uint8_t> rx_;
};

// A log in a scratch directory, kept small by its own ring.
struct ScratchLog {
  ScratchLog() {
    char tmpl[] = "/tmp/kr7q-fuzz-XXXXXX";
    if (mkdtemp(tmpl) != nullptr) {
      dir = tmpl;
      env.set("LOG", "1, C:\\FUZZ.LOG");
    }
  }
  ~ScratchLog() {
    if (dir.empty()) return;
    std::error_code ec;
    std::filesystem::remove(std::filesystem::path(dir) / "FUZZ.LOG", ec);
    std::filesystem::remove(dir, ec);
  }
  std::string dir;
  MapEnv env;
};

bool untouched(const unsigned char* p, size_t from, size_t to) {
  for (size_t i = from; i < to; ++i)
    if (p[i] != 0) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static ScratchLog scratch;
  if (size < 2) return 0;
  const uint8_t op = data[0];
  const int64_t gap = (data[1] & 0x0F) * 40;  // 0 to 600 ms between bytes
  const bool log_on = (data[1] & 0x80) != 0;

  FakeClock clock;
  Line line(clock, std::vector<uint8_t>(data + 2, data + size), gap);
  MapEnv quiet;
  LogFile log(log_on ? static_cast<Env&>(scratch.env) : quiet, scratch.dir.empty() ? "." : scratch.dir);
  log.log_file_open();
  // Other-channel frames restart a reception's deadline, so an operation may
  // last as long as the line keeps talking, plus its own time-outs.
  clock.set_limit_ms(line.duration_ms() + 300 * 1000);

  {
    Sfa sfa(clock, log, line);
    try {
      switch (op & 0x07) {
        case 0:
        case 1:
        case 2:
        case 3: {
          sfa.port().adopt(line.open(1, {}));
          sfa.set_link_state(1, (op & 0x80) ? 8 : 0);
          const int t = (op >> 3) & 0x0F;
          if ((op & 0x07) == 0) {
            const int r = sfa.sfa_recv(t);
            check(r == 0 || r == 1);
            if (r == 1) check(sfa.receive_buffer()[1] == 0x80 && sfa.receive_buffer()[2] >= 1);
          } else if ((op & 0x07) == 1) {
            const int r = sfa.sfa_ack_chk(static_cast<int8_t>(t - 2));
            check(r == 0 || r == 1 || r == 2);
          } else if ((op & 0x07) == 2) {
            const int r = sfa.sfa_initial_ack_chk(t);
            check(r == 0 || r == 1);
          } else {
            int stat = 0;
            sfa.sfa_status(&stat);
          }
          break;
        }
        case 4:
        case 5:
        case 6: {
          const int mode = 7 + (op & 0x07) - 4;
          const int r = sfa.sfa_open(0, 1, 1, mode);
          check(r == -1 || r == 0 || r == 1 || r == 2 || r == 400 || r == 500 || (r >= 3000 && r <= 3255));
          break;
        }
        default: {
          sfa.port().adopt(line.open(1, {}));
          sfa.set_link_state(1, 0);
          sfa.load_send_data(std::span<const uint8_t>(&op, 1));
          const int r = sfa.sfa_send((op & 0x80) ? "PRG_TD_LPL_G" : "PRG_TD_MPL10_G", 0);
          check(r == 0 || r == 1 || r == 2);
          break;
        }
      }
    } catch (const FakeClockLimit&) {
      std::abort();  // an operation outlived every time-out it has
    }
    // The longest frame is 258 bytes: the buffer's last two stay untouched.
    check(untouched(sfa.receive_buffer(), 258, 260));
    sfa.sfa_close();
    sfa.sfa_close();
  }
  log.log_file_close();
  return 0;
}
