#pragma once
// The memory service menus of the test-set mode: memory programming (Shift-F4)
// and memory view (F4), with their menu rows, prompts and windows.
#include <string>

#include "service/mobile_variant.h"
#include "service/service_io.h"
#include "unit/bench.h"

namespace kr7q {

class MemoryMenus {
 public:
  MemoryMenus(Bench& bench, MobileVariant& variant);

  // Runs the memory programming entry `wret` (0-based row of sel_mem_prog,
  // 0 to 10; other values do nothing): writes one item of the handset's
  // memory. A command that fails is shown in the result box and ends the entry.
  void exec_mem_prog(int wret);
  // Runs the memory view entry `wret` (0-based row of sel_mem_view, 0 to 17;
  // other values do nothing): reads one item and shows it in a window until a
  // key. A command that fails is shown in the result box; no window stays open.
  void exec_mem_view(int wret);
  // Lists the languages set in the GET_MOBILE_VAR_7Q answer `read` got
  // (frame bytes 9 to 11) in a window at (25, 3), until a key.
  void DisplayLanguages(const Exchange& read);

  static const char* const sel_mem_prog[11];
  static const char* const sel_mem_view[18];

  // Prompts of memory programming (column 40).
  static constexpr service::Prompt kAuxDacPrompt{"Aux-DAC Data [0-1023]", 22, 4};
  static constexpr service::Prompt kChargeDacPrompt{"CHARGE-DAC Data [0-1023]", 22, 4};
  static constexpr service::Prompt kErrFlagPrompt{"Enable Err Code Flag [Y/N]", 21, 1};
  static constexpr service::Prompt kProductTypePrompt{"PRODUCT TYPE", 23, 10};
  static constexpr service::Prompt kDatePrompt{"DATE [YYYY/MM/DD]", 21, 8};
  static constexpr service::Prompt kTimePrompt{"TIME [HH/MM/SS]", 22, 6};
  static constexpr service::Prompt kUlpdPrompt{"ULPD STATUS OFF/ON     [0-1]", 21, 1};
  static constexpr service::Prompt kChargeModePrompt{"CHARGE MODE OFF/ON     [0-1]", 21, 1};
  static constexpr service::Prompt kOutOfRangePrompt{"ERROR VAL NOT IN RANGE [ret]", 21, 1};
  // Prompts of memory view.
  static constexpr service::Prompt kRepeatPrompt{"REPEAT [Y/N]", 21, 1};
  static constexpr service::Prompt kGaugingPrompt{"GAUGING TESTS [16 - 255]", 21, 3};

  // Module state.
  char LanguagesSelected[24][15] = {};  // names of the languages last listed, "%13.13s"

 private:
  // Memory programming entries with more than one step.
  void erase();
  void dac(const service::Prompt& prompt, int selector);
  void error_flag();
  void product_type();
  void clock_time_date();
  void on_off(const service::Prompt& prompt, const char* command);
  // Memory view entries with a dialogue of their own.
  void adc_lines();
  // Asks for the number of gauging tests until it is from 16 to 255 (an
  // answer without a number, or Esc, asks again); returns it.
  int ask_gauging_tests();
  // Leaves a refusal in the pane until a key, so it is read before the pane is cleared.
  void refuse(const char* why);

  Bench& bench_;
  MobileVariant& variant_;
  std::string entry_;  // the programming entry running, as its writes are recorded
};

}  // namespace kr7q
