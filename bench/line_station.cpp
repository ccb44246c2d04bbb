// The line station: the real binary running the 50-step plan on 1, 4 and 8
// slots at once, each slot's port a pseudo-terminal whose far end is the
// peer that answers every frame at once (peer.h).
//
// Each round runs one slot, four and eight (in that order, rounds repeated so
// that machine drift falls on every size alike) and takes, per run:
//   - the time from the start to the exit of the program, all slots done;
//   - the CPU time of the program and its slot processes (wait4's usage,
//     which holds the slots the program waited for), per exchange (frames the
//     peers heard).
// Targets (medians over the rounds): 4 slots within 1.1x the time of one, 8
// within 1.2x (on 2 cores or more); CPU per exchange with 4 slots within 1.2x
// that of one. Exit status 1 when one is missed, 2 when a run fails.
//
//   build/bench/line_station
//   LINE_ROUNDS=9 KR7Q_BINARY=build/kr7q-station build/bench/line_station
#include <sys/resource.h>
#include <sys/wait.h>

#include <filesystem>
#include <map>
#include <memory>

#include "peer.h"

namespace {

using namespace bench;
namespace fs = std::filesystem;

struct Figures {
  double wall_s = 0;       // start to exit
  double cpu_us_per = 0;   // CPU of the program and its slots per exchange, microseconds
};

Figures run_slots(const std::string& binary, int n, const fs::path& dir) {
  std::vector<std::unique_ptr<Peer>> peers;
  for (int i = 0; i < n; ++i) peers.push_back(std::make_unique<Peer>(true));
  std::vector<std::string> args{binary, "--no-records"};
  for (const auto& p : peers) {
    args.push_back("-d");
    args.push_back(p->slave_path());
  }
  args.insert(args.end(), {"run", "plan.toml"});
  const int64_t t0 = now_ns();
  const pid_t pid = ::fork();
  if (pid < 0) fail("fork failed");
  if (pid == 0) {
    if (::chdir(dir.c_str()) != 0) _exit(127);
    const int in = ::open("/dev/null", O_RDONLY), out = ::creat("out", 0644);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(out, 2);
    // The peers' own ends of the pseudo-terminals stay here.
    for (int fd = 3; fd < 1024; ++fd) ::close(fd);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  rusage ru{};
  if (::wait4(pid, &status, 0, &ru) != pid) fail("wait4 failed");
  const int64_t t1 = now_ns();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::ifstream in(dir / "out");
    fail("the run of " + std::to_string(n) + " slots failed:\n" +
         std::string(std::istreambuf_iterator<char>(in), {}));
  }
  uint64_t frames = 0;
  for (const auto& p : peers) frames += p->frames();
  const double cpu_us = (ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) * 1e6 + ru.ru_utime.tv_usec + ru.ru_stime.tv_usec;
  return {(t1 - t0) / 1e9, frames > 0 ? cpu_us / static_cast<double>(frames) : 0};
}

}  // namespace

int main() {
  const char* b = std::getenv("KR7Q_BINARY");
  const std::string binary = b != nullptr ? b : KR7Q_BINARY;
  const fs::path dir = fs::temp_directory_path() / ("kr7q-line-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  std::ofstream(dir / "plan.toml") << fifty_step_plan();
  const int rounds = env_int("LINE_ROUNDS", 5);
  const int sizes[] = {1, 4, 8};
  std::map<int, std::vector<double>> wall, cpu;
  for (int r = 0; r < rounds; ++r) {
    for (int n : sizes) {
      const Figures f = run_slots(binary, n, dir);
      wall[n].push_back(f.wall_s);
      cpu[n].push_back(f.cpu_us_per);
    }
  }
  fs::remove_all(dir);
  const long cores = ::sysconf(_SC_NPROCESSORS_ONLN);
  bool ok = true;
  const double one = median(wall[1]), cpu_one = median(cpu[1]);
  std::printf("the 50-step plan, %d rounds, %ld cores:\n", rounds, cores);
  std::printf("  1 slot : %.3f s, CPU %.1f us an exchange\n", one, cpu_one);
  const struct {
    int n;
    double target;
    bool applies;
  } targets[] = {{4, 1.1, true}, {8, 1.2, cores >= 2}};
  for (const auto& t : targets) {
    const double ratio = median(wall[t.n]) / one;
    const bool met = !t.applies || ratio <= t.target;
    ok = ok && met;
    std::printf("  %d slots: %.3f s, %.2fx one slot (target %.1fx) %s; CPU %.1f us an exchange, %.2fx\n", t.n,
                median(wall[t.n]), ratio, t.target, !t.applies ? "n/a (one core)" : met ? "ok" : "OVER",
                median(cpu[t.n]), median(cpu[t.n]) / cpu_one);
  }
  const double cpu_ratio = median(cpu[4]) / cpu_one;
  std::printf("  CPU per exchange, 4 slots: %.2fx one slot (target 1.2x) %s\n", cpu_ratio,
              cpu_ratio <= 1.2 ? "ok" : "OVER");
  ok = ok && cpu_ratio <= 1.2;
  return ok ? 0 : 1;
}
