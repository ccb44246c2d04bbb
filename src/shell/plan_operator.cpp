#include "shell/plan_operator.h"

#include <unistd.h>

#include <cerrno>

#include "platform/excerpt.h"

namespace kr7q {

std::optional<bool> operator_answer(std::string line) {
  line = trimmed(line);
  for (char& c : line) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  if (line == "p" || line == "pass" || line == "y" || line == "yes") return true;
  if (line == "f" || line == "fail" || line == "n" || line == "no") return false;
  return std::nullopt;
}

TerminalOperator::TerminalOperator(PollClock& clock, int in_fd, std::ostream& prompt)
    : clock_(clock), fd_(in_fd), prompt_(prompt) {}

TerminalOperator::~TerminalOperator() { clock_.remove_fd(fd_); }

std::optional<bool> TerminalOperator::ask(const std::string& question) {
  // Read only while a question is open: what is typed before belongs to no question.
  clock_.add_fd(fd_, [this](short) {
    char buf[256];
    const ssize_t n = ::read(fd_, buf, sizeof buf);
    if (n > 0) pending_.append(buf, static_cast<size_t>(n));
    else if (n == 0 || (errno != EINTR && errno != EAGAIN)) ended_ = true;
  });
  std::optional<bool> answer;
  prompt_ << question << " [p]ass / [f]ail: " << std::flush;
  while (!answer) {
    const size_t nl = pending_.find('\n');
    if (nl == std::string::npos) {
      if (ended_) break;
      try {
        clock_.wait_until(kNever);
      } catch (const ExitRequest&) {
        // A signal at the question: what follows starts on a line of its own.
        prompt_ << "\n" << std::flush;
        throw;
      }
      continue;
    }
    answer = operator_answer(pending_.substr(0, nl));
    pending_.erase(0, nl + 1);
    if (!answer) prompt_ << "answer p (pass) or f (fail): " << std::flush;
  }
  clock_.remove_fd(fd_);
  if (!answer) prompt_ << "\n";
  return answer;
}

}  // namespace kr7q
