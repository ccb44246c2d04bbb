#include "handset/identity_texts.h"

#include "platform/excerpt.h"

namespace kr7q {

std::vector<IdentityText> identity_texts(const Identity& id, const std::string* product_type,
                                         const std::string* trim_form) {
  std::vector<IdentityText> out = {
      {"software version", trimmed(id.nd_version)}, {"imei", trimmed(id.nd_imei)},
      {"product number 1", trimmed(id.nd_prodct_1)}, {"product number 2", trimmed(id.nd_prodct_2)},
      {"station info", trimmed(id.nd_stinfo)},
  };
  if (product_type != nullptr) out.emplace_back("product type", *product_type);
  if (trim_form != nullptr) out.emplace_back("trim form", *trim_form);
  return out;
}

std::string identity_key(const std::string& name, char separator) {
  std::string key = name;
  for (char& c : key)
    if (c == ' ') c = separator;
  return key;
}

}  // namespace kr7q
