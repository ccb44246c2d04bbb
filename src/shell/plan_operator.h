#pragma once
// The operator of a test plan at the terminal: a question on standard error,
// the answer read as a line from standard input through the clock's wait, so
// a signal still ends the run while the operator looks at the handset.
#include <optional>
#include <ostream>
#include <string>

#include "plan/plan_runner.h"
#include "platform/poll_clock.h"

namespace kr7q {

// The answer a line gives to an operator step: p, pass, y, yes are pass
// (true), f, fail, n, no are fail (false), any case, outer blanks dropped;
// nullopt for anything else.
std::optional<bool> operator_answer(std::string line);

class TerminalOperator : public PlanOperator {
 public:
  // in_fd: the terminal's input (not owned); prompt: where the question goes.
  TerminalOperator(PollClock& clock, int in_fd, std::ostream& prompt);
  ~TerminalOperator() override;

  // Shows "QUESTION [p]ass / [f]ail: " and reads lines until one is p, pass,
  // y, yes (pass) or f, fail, n, no (fail), any case; nullopt when the input
  // ends first.
  std::optional<bool> ask(const std::string& question) override;

 private:
  PollClock& clock_;
  int fd_;                // the terminal's input
  std::ostream& prompt_;  // the questions
  std::string pending_;   // bytes read past the last whole line
  bool ended_ = false;    // the input ended (end of file or an error)
};

}  // namespace kr7q
