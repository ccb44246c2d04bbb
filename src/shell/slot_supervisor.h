#pragma once
// The line station's supervisor: every slot of a plan run in a process of its
// own (its own lock, session, record and power lines), the parent drawing one
// line per slot and passing signals and F9 on, so that one slot's waits,
// faults or death never hold up or take down another.
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "plan/plan_runner.h"

namespace kr7q {

// One slot as the supervisor starts it.
struct SlotJob {
  int number = 0;          // from 1
  std::string device;      // what the view names ("/dev/ttyUSB0", "simulated")
  std::string port;        // the port whose lines go low when the slot's process dies; empty: none (simulated)
  int input_fd = -1;       // in the slot's process, with SlotView::loop: the pipe its loop reads lines from
};

// Tells the supervisor how a slot's run goes: one line a fact on the slot's
// status pipe, its fields apart by tabs ("up IMEI", "step N OF NAME", "end N
// VERDICT VALUE"). Writes are whole lines of at most 512 bytes (atomic on a pipe);
// a write that fails (the parent gone) is dropped.
class SlotReporter : public PlanWatch {
 public:
  explicit SlotReporter(int fd) : fd_(fd) {}
  void up(const std::string& imei) override;
  void step_begins(int number, int of, const std::string& name) override;
  void step_ends(int number, const StepAttempt& last) override;

 private:
  void line(const std::string& text);
  int fd_;
};

// What a slot's process runs: the plan on slot, reporting to reporter.
// Returns the slot's exit status. Runs in the child, after the fork.
using SlotBody = std::function<int(const SlotJob& slot, SlotReporter& reporter)>;

// How the supervisor shows the slots.
struct SlotView {
  bool terminal = false;  // out is a terminal: one line per slot redrawn in place (at most 10 a second)
  int keys_fd = -1;       // the terminal to read F9 from (with loop: the lines, terminal or not); -1: none
  // run --loop: each slot runs units in a loop of its own. A line read: empty
  // starts every idle slot, a slot's number alone starts that slot, q starts
  // no more units and ends when the running ones finish (so does the input's
  // end), any other line is a scan for the lowest idle slot.
  bool loop = false;
};

// Forks one process per slot (each asks the kernel for SIGTERM when the
// supervisor dies, and leaves the terminal's session), shows them on out and
// err as view says, and waits for all. On SIGINT, SIGTERM or SIGHUP (and F9,
// which counts as SIGINT) each slot is passed the signal, so that each switches
// its handset off; a slot whose process dies unhandled gets its port's lines
// dropped here. Returns 128 + n after a signal, else the strongest of the
// slots' statuses: 2, then 3 (a slot whose process died counts as 3), then 1,
// then 4, then 0.
int supervise_slots(const std::vector<SlotJob>& slots, const SlotBody& body, const SlotView& view, std::FILE* out,
                    std::FILE* err);

// The strongest of two slot statuses in the order supervise_slots gives.
int stronger_slot_status(int a, int b);

}  // namespace kr7q
