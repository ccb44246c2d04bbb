#pragma once
// The handset's own view of the station's command frames: which command a
// received frame is, by its channel byte, message id, fixed parameters and
// count byte. The handset keeps this table for itself (it does not share the
// station's dictionary), so it checks the station's frames independently.
//
// One frame may carry several names (the station's dictionary has aliases,
// for example GET_PRD_TYP and GET_PROD_TYPE are both 00 80 01 88); every one of
// them is reported, and a fault in a profile may use any of them.
#include <cstdint>
#include <string>
#include <vector>

namespace kr7q::sim {

// The families of commands, each in its own file with its rows and what the
// handset does with them: test_commands.cpp (test mode, start-up answers,
// keys), memory_commands.cpp (memory settings and the mobile variant),
// custom_commands.cpp (HKD table, phone book, rates, media block) and
// trim_commands.cpp (trim values).
enum class Family : uint8_t { kTest, kMemory, kCustom, kTrim };

struct Command {
  std::string name;
  uint8_t channel = 0x80;
  uint8_t id = 0;
  std::vector<uint8_t> params;  // fixed bytes after the message id
  std::vector<uint8_t> counts;  // count bytes this command comes with; empty: any
  Family family = Family::kTest;
  uint8_t op = 0;               // what to do, in the family's own codes
  int arg = 0;                  // the operation's argument (which block, which group ...)
};

using CommandTable = std::vector<Command>;

// One row of a family's table. prefix: message id, then the fixed parameters;
// op is the family's own code.
struct CommandRow {
  const char* name;
  std::vector<uint8_t> prefix;
  uint8_t op;
  int arg = 0;
  std::vector<uint8_t> counts = {};  // empty: any count byte
};

// Appends rows of one family to the table, channel 0x80. Every row's prefix
// holds at least the message id.
void add_rows(CommandTable& table, Family family, const std::vector<CommandRow>& rows);

// Each family's rows, in its own file; Commands() appends them in this order.
void add_test_commands(CommandTable& table);
void add_memory_commands(CommandTable& table);
void add_custom_commands(CommandTable& table);
void add_trim_commands(CommandTable& table);

// A decoded frame: the command it is (nullptr when the handset does not know
// it) and every name it goes by.
struct Decoded {
  const Command* command = nullptr;
  std::vector<std::string> names;
};

class Commands {
 public:
  // The table of every family's rows.
  Commands();

  // Which command frame (a whole frame, start byte to last byte) is: the row
  // of its channel and message id, with a count byte it allows, whose fixed
  // parameters the frame carries; the one with the most fixed parameters wins
  // and the rows as specific as it are its other names. Returns no command and
  // no names for a frame shorter than 4 bytes or one the handset does not know.
  Decoded decode(const std::vector<uint8_t>& frame) const;
  // Whether a command name (any case) is one the handset knows.
  bool knows(const std::string& name) const;

  // Every row, in the order the families were added.
  const CommandTable& all() const { return table_; }

 private:
  CommandTable table_;
};

// Upper-case copy of a command name (names are compared without regard to case).
std::string upper(std::string s);

}  // namespace kr7q::sim
