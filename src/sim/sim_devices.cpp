#include <utility>

#include "sim/handset.h"
#include "sim/sim_handset.h"

namespace kr7q::sim {

// The one port of the adapter. It drives the handset while open; after close,
// or once the adapter is gone, every call does nothing.
class SimPort : public SerialPort {
 public:
  SimPort(Handset* handset, Clock& clock, bool* open_flag)
      : handset_(handset), clock_(clock), open_flag_(open_flag) {}
  ~SimPort() override { close(); }

  bool set_dtr(bool high) override {
    if (!handset_) return false;
    handset_->set_dtr(high);
    return true;
  }
  bool set_rts(bool high) override {
    if (!handset_) return false;
    handset_->set_rts(high);
    return true;
  }
  void write_byte(uint8_t b) override {
    if (handset_) handset_->receive_byte(b);
  }
  void drain() override {
    if (!handset_) return;
    // The handset wakes the wait when the last byte has left, to the
    // microsecond; the deadline is that moment's millisecond.
    const int64_t done = handset_->tx_done_us();
    while (handset_ && clock_.now_us() < done) clock_.wait_until((done + 999) / 1000);
  }
  int bytes_waiting() override { return handset_ ? handset_->bytes_waiting() : 0; }
  int read_byte() override { return handset_ ? handset_->read_byte() : -1; }
  int close() override {
    if (!handset_) return 0;
    handset_->port_closed();
    handset_ = nullptr;
    *open_flag_ = false;
    return 0;
  }

  // The adapter is going away while the port is still held.
  void detach() {
    handset_ = nullptr;
  }

 private:
  Handset* handset_;
  Clock& clock_;
  bool* open_flag_;
};

struct SimDevices::Adapter {
  Adapter(Clock& c, Profile p) : clock(c), handset(c, std::move(p)) {}
  Clock& clock;
  Handset handset;
  bool open = false;
  SimPort* port = nullptr;
};

SimDevices::SimDevices(Clock& clock, Profile profile)
    : adapter_(std::make_unique<Adapter>(clock, std::move(profile))) {}

SimDevices::~SimDevices() {
  if (adapter_->port && adapter_->open) adapter_->port->detach();
}

std::unique_ptr<SerialPort> SimDevices::open(int comno, const SerialNote& note) {
  if (adapter_->open) {
    if (note) note("COM" + std::to_string(comno) + ": the simulated adapter is already in use");
    return nullptr;
  }
  adapter_->open = true;
  auto port = std::make_unique<SimPort>(&adapter_->handset, adapter_->clock, &adapter_->open);
  adapter_->port = port.get();
  // A freshly opened port has both lines low.
  adapter_->handset.set_rts(false);
  adapter_->handset.set_dtr(false);
  return port;
}

const std::vector<std::vector<uint8_t>>& SimDevices::frames_received() const {
  return adapter_->handset.frames_received();
}
bool SimDevices::dtr() const { return adapter_->handset.dtr(); }
bool SimDevices::rts() const { return adapter_->handset.rts(); }
bool SimDevices::powered() const { return adapter_->handset.powered(); }
bool SimDevices::port_open() const { return adapter_->open; }
Profile& SimDevices::profile() { return adapter_->handset.profile(); }
Handset& SimDevices::handset() { return adapter_->handset; }

void SimDevices::keep_frames(bool keep) { adapter_->handset.keep_frames(keep); }

}  // namespace kr7q::sim
