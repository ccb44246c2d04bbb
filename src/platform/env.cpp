/*
 * Reads variables with getenv, keeping an unset one (nullopt) apart from an empty one.
 */
#include "platform/env.h"

#include <cstdlib>

namespace kr7q {

std::optional<std::string> ProcessEnv::get(const std::string& name) const {
  const char* v = std::getenv(name.c_str());
  if (!v) return std::nullopt;
  return std::string(v);
}

}  // namespace kr7q
