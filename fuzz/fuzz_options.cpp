// Arbitrary command lines (words separated by NUL bytes) through the option
// parser. Checks that nothing crashes, that a refusal always says why, and that
// a second parse of the same line gives the same answer (getopt_long keeps its
// place in globals, which each parse must start afresh).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "shell/options.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> words{"kr7q-station"};
  std::string word;
  for (size_t i = 0; i < size && words.size() < 32; ++i) {
    if (data[i] == 0) {
      words.push_back(word);
      word.clear();
    } else {
      word += static_cast<char>(data[i]);
    }
  }
  if (!word.empty()) words.push_back(word);
  std::vector<const char*> argv;
  for (const std::string& w : words) argv.push_back(w.c_str());
  argv.push_back(nullptr);

  kr7q::Options first, second;
  std::string e1, e2;
  const bool ok1 = kr7q::parse_options(static_cast<int>(words.size()), argv.data(), &first, &e1);
  const bool ok2 = kr7q::parse_options(static_cast<int>(words.size()), argv.data(), &second, &e2);
  check(ok1 == ok2 && e1 == e2);
  check(ok1 ? e1.empty() : !e1.empty());
  if (ok1) {
    check(first.device == second.device && first.profile == second.profile && first.simulate == second.simulate);
    check(!(first.simulate && !first.device.empty()));
  }
  return 0;
}
