#pragma once
#include <map>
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
