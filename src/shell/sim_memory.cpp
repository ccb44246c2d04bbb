#include "shell/sim_memory.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "trimproc/backup_file.h"
#include "platform/excerpt.h"
#include "sim/state_file.h"

namespace kr7q {

namespace {

// A state file is about 9 KB; anything much larger is some other file.
constexpr size_t kMaxStateBytes = 64 * 1024;

std::string named(const std::string& path) { return excerpt(path, 200); }

}  // namespace

bool load_sim_memory(const std::string& path, const Clock& clock, sim::Handset& handset, std::string* error) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 && errno == ENOENT) return true;
  const std::string cannot = named(path) + ": cannot read the simulated handset's memory: ";
  // A path that is no regular file has no useful size here, so it passes on to read_small_file,
  // which is given the same limit.
  if (S_ISREG(st.st_mode) && static_cast<size_t>(st.st_size) > kMaxStateBytes) {
    *error = cannot + "it is larger than " + std::to_string(kMaxStateBytes / 1024) +
             " KB, which no state file is; name another file in the profile's state key";
    return false;
  }
  std::string text, why;
  if (!read_small_file(path, kMaxStateBytes, &text, &why)) {
    *error = cannot + why;
    return false;
  }
  sim::Eeprom memory = handset.eeprom();
  if (!sim::read_state_text(text, clock, &memory, &why)) {
    // "line N: ..." becomes "PATH:N: ...", as the profile's messages are.
    const bool at_line = why.rfind("line ", 0) == 0;
    *error = named(path) + (at_line ? ":" + why.substr(5) : ": " + why) +
             " (the file is left as it is: mend it, or move it away to start from the factory state)";
    return false;
  }
  // restore_memory also reloads the working trim values, so they match the loaded memory at once.
  handset.restore_memory(memory);
  return true;
}

bool save_sim_memory(const std::string& path, const Clock& clock, const sim::Handset& handset, std::string* error) {
  NewFile file;
  std::string why;
  // The file is the handset's own: each run replaces it.
  if (!file.create(path, true, &why) || !file.commit(sim::state_text(handset.eeprom(), clock), &why)) {
    *error = named(path) + ": cannot write the simulated handset's memory: " + why;
    return false;
  }
  return true;
}

}  // namespace kr7q
