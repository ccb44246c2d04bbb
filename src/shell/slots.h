#pragma once
// The slots of a line station: one handset on one adapter each, named on the
// command line (--device given again, shell globs) or the configuration
// (devices = ...), or simulated (--simulate --slots N).
#include <optional>
#include <string>
#include <vector>

#include "platform/env.h"

namespace kr7q {

// Expands each pattern that holds a glob character (* ? [) into the paths it
// matches, sorted; a pattern without one is kept as it is (a port that is to
// appear later, --wait-port). Returns false with one line in *error when a glob
// matches nothing, or when two names are the same device (a by-id link and
// the node it points to): the same character device, or the same file once
// links are followed. *out is set only on success.
bool expand_devices(const std::vector<std::string>& patterns, std::vector<std::string>* out, std::string* error);

// True when name holds the field {slot}.
bool has_slot_field(const std::string& name);

// name with every {slot} replaced by the slot's number (from 1).
std::string slot_name(const std::string& name, int slot);

// The IMEI of the unit `step` places after imei: its first 14 digits read as
// a number plus step (wrapping within 14 digits), then the Luhn check digit
// recomputed. An IMEI that is not 15 digits is returned as it is.
std::string imei_after(const std::string& imei, int step);

// The Luhn check digit of the digits in body.
char luhn_digit(const std::string& body);

// The environment as one slot sees it: {slot} in LOG's file name becomes the
// slot's number, so each slot traces its link into a file of its own.
class SlotEnv : public Env {
 public:
  SlotEnv(const Env& base, int slot) : base_(base), slot_(slot) {}
  std::optional<std::string> get(const std::string& name) const override;

 private:
  const Env& base_;
  int slot_;
};

}  // namespace kr7q
