#pragma once
// The handset's identity as named texts: the one table of its fields, in the
// order the power-up reads them, for whatever shows or writes them (the
// identify job, a trim backup's header, a plan's readings).
#include <string>
#include <utility>
#include <vector>

#include "handset/session.h"

namespace kr7q {

// A field's name in words ("software version", "product number 1") and its
// text with the blanks and NUL padding at its ends trimmed.
using IdentityText = std::pair<std::string, std::string>;

// "software version", "imei", "product number 1", "product number 2",
// "station info", then "product type" when product_type is given and
// "trim form" when trim_form is given (texts as given).
std::vector<IdentityText> identity_texts(const Identity& id, const std::string* product_type = nullptr,
                                         const std::string* trim_form = nullptr);

// name with each blank written as separator ("software_version", "product-number-1").
std::string identity_key(const std::string& name, char separator);

}  // namespace kr7q
