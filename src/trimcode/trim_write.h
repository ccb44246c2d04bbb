#pragma once
// Trim writes through the link: a PRG_TD_ command whose data bytes depend on
// the handset's trim form asks the handset for its product type first (every
// time: the handset needs the question before a power-level write), codes
// the value for the form it answered and sends exactly those bytes. Nothing
// rewrites the frame afterwards.
#include <cstdint>
#include <functional>
#include <vector>

#include "link/sfa.h"
#include "trimcode/trim_items.h"

namespace kr7q {

// GET_PRD_TYP, and from its answer the trim form. Returns the send's result;
// *form is set only on Sfa::kDone.
int read_trim_form(Sfa& sfa, TrimForm* form);

// The data bytes of a write for the handset's form.
using TrimCoder = std::function<std::vector<uint8_t>(TrimForm)>;

// Sends command with the bytes code(form) gives. With needs_form, the form is
// read first (read_trim_form); when that fails nothing is written, the log
// and the session record say why, and the query's result is returned.
// Without needs_form the bytes are coded for the one-byte form and sent at
// once. *used (when given) is the form the bytes were coded for. Returns the
// codes of Sfa::sfa_send.
int send_trim_write(Sfa& sfa, const char* command, bool needs_form, const TrimCoder& code,
                    TrimForm* used = nullptr);

// F6's write of a typed number to a value of kind (typed_trim_value for the
// handset's form; the form is read for a power level).
int write_typed_trim(Sfa& sfa, const char* command, TrimKind kind, int16_t typed);

// A value kept in form `from` (a trim backup) written in the handset's form
// (the form is read for a power level); *written and *used (when given)
// become the value as it was coded and the form it was coded for, and are
// left alone when nothing was written.
int write_trim_value(Sfa& sfa, const char* command, TrimKind kind, int value, TrimForm from, int* written = nullptr,
                     TrimForm* used = nullptr);

// A group write (or any PRG_TD_ command that carries power levels only):
// one-byte level values, widened for a two-byte handset.
int write_trim_levels(Sfa& sfa, const char* command, std::span<const uint8_t> levels);

}  // namespace kr7q
