// Trim writes: the form asked for, the value coded, the bytes sent.
#include "trimcode/trim_write.h"

namespace kr7q {

int read_trim_form(Sfa& sfa, TrimForm* form) {
  const int ret = sfa.sfa_n_send("GET_PRD_TYP", 0, -1);
  // Only the answer's own data count (after its message id); bytes past its
  // end are left over from earlier, longer frames.
  if (ret == Sfa::kDone) *form = trim_form_of_product_type(sfa.last_frame().data() + 4, sfa.last_frame()[2] - 1);
  return ret;
}

int send_trim_write(Sfa& sfa, const char* command, bool needs_form, const TrimCoder& code, TrimForm* used) {
  TrimForm form = TrimForm::kOneByte;
  if (needs_form) {
    if (const int query = read_trim_form(sfa, &form); query != Sfa::kDone) {
      // Without the product type the value form is unknown; a calibration
      // value in the wrong form would be stored four times too large or small.
      sfa.refuse(command, "PRODUCT TYPE NOT READ", "product type not read", query);
      return query;
    }
  }
  if (used) *used = form;
  const std::vector<uint8_t> bytes = code(form);
  return sfa.sfa_send_data(command, bytes.data(), static_cast<int>(bytes.size()), 0);
}

int write_typed_trim(Sfa& sfa, const char* command, TrimKind kind, int16_t typed) {
  return send_trim_write(sfa, command, kind == TrimKind::kPowerLevel, [&](TrimForm f) {
    return encode_trim_value(kind, f, typed_trim_value(kind, f, typed));
  });
}

int write_trim_value(Sfa& sfa, const char* command, TrimKind kind, int value, TrimForm from, int* written,
                     TrimForm* used) {
  return send_trim_write(sfa, command, kind == TrimKind::kPowerLevel, [&](TrimForm f) {
    const int v = convert_trim_value(kind, value, from, f);
    if (written) *written = v;
    if (used) *used = f;
    return encode_trim_value(kind, f, v);
  });
}

int write_trim_levels(Sfa& sfa, const char* command, std::span<const uint8_t> levels) {
  return send_trim_write(sfa, command, true, [&](TrimForm f) { return encode_levels(f, levels); });
}

}  // namespace kr7q
