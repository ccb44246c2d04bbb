#pragma once
#include <optional>
#include <string>

namespace kr7q {

// The process environment (PORT, LOG).
class Env {
 public:
  virtual ~Env() = default;
  virtual std::optional<std::string> get(const std::string& name) const = 0;
};

class ProcessEnv : public Env {
 public:
  std::optional<std::string> get(const std::string& name) const override;
};

}  // namespace kr7q
