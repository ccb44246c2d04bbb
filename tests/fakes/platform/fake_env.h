#pragma once
// An environment held in a map, so a test sets PORT, LOG and the rest without
// touching the process's own.
#include <map>
#include <optional>
#include <string>

#include "platform/env.h"

namespace kr7q {

class MapEnv : public Env {
 public:
  MapEnv() = default;
  MapEnv(std::map<std::string, std::string> vars) : vars_(std::move(vars)) {}
  void set(const std::string& name, const std::string& value) { vars_[name] = value; }
  void unset(const std::string& name) { vars_.erase(name); }
  std::optional<std::string> get(const std::string& name) const override;

 private:
  std::map<std::string, std::string> vars_;
};

}  // namespace kr7q
