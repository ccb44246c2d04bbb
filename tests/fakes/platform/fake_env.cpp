/*
 * Looks a variable up; an unset name gives nullopt, not "".
 */
#include "platform/fake_env.h"

namespace kr7q {

std::optional<std::string> MapEnv::get(const std::string& name) const {
  auto it = vars_.find(name);
  if (it == vars_.end()) return std::nullopt;
  return it->second;
}

}  // namespace kr7q
