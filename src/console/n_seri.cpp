// The prompted line editor: a fixed-width overwrite field, edited in place
// until Enter or Esc.
#include <cstring>

#include "console/cons.h"
#include "console/key_codes.h"

namespace kr7q {

bool Cons::field_accepts(int type, unsigned int key) const {
  if (key < 0x21 || key > 0x7F) return false;
  switch (type) {
    case kFieldDigits:
      return (key >= '0' && key <= '9') || key == '-' || key == '+';
    case kFieldHex:
      return (key >= '0' && key <= '9') || (key >= 'A' && key <= 'F') || (key >= 'a' && key <= 'f');
    default:
      return true;
  }
}

// Draws title, "[", max_len blanks and "]" from (x, y) and edits the field.
// Enter copies the whole field, blanks included, into str; Esc leaves str as
// it was. The field is at most kMaxField wide (a wider request is narrowed);
// a width below 1 offers no field and counts as Esc.
int Cons::input_str2(const char* title, char* str, int max_len, int x, int y, int type) {
  if (str == nullptr || max_len < 1) return 0;
  if (max_len > kMaxField) max_len = kMaxField;
  if (title == nullptr) title = "";
  const uint8_t attr = current_attr();
  const int title_len = static_cast<int>(std::strlen(title));
  const int xx = x + title_len + 1;

  put_cells(x, y, title, title_len, attr);
  put_cells(x + title_len, y, "[", 1, attr);
  char buf[kMaxField + 1];
  for (int i = 0; i < max_len; ++i) {
    buf[i] = ' ';
    put_cells(xx + i, y, " ", 1, attr);
  }
  buf[max_len] = '\0';
  put_cells(xx + max_len, y, "]", 1, attr);

  if (input_str(buf, max_len, xx, y, type) != 1) return 0;
  std::memcpy(str, buf, static_cast<size_t>(max_len) + 1);
  return 1;
}

// Edits str (max_len characters) shown at screen column xx, row y, in
// overwrite mode; the cursor is shown while editing and hidden afterwards.
// Returns 1 for Enter, 0 for Esc; str holds the edited text either way.
int Cons::input_str(char* str, int max_len, int xx, int y, int type) {
  if (str == nullptr || max_len < 1) return 0;
  const uint8_t attr = current_attr();
  // Screen positions: the whole screen is the window while the field is edited.
  window_save();
  const int len = static_cast<int>(strnlen(str, static_cast<size_t>(max_len)));
  if (len > 0) put_cells(xx, y, str, len, attr);
  screen_._setcursortype(kNormalCursor);

  auto store = [&](int pos, char c) {
    str[pos] = c;
    put_cells(xx + pos, y, &c, 1, attr);
  };

  // A stop key ends the edit as it would any wait; the field stays as typed
  // and the window and cursor are put back by Cons::unwind.
  stop_if_queued();
  int pos = 0;
  unsigned int k = 0;
  for (;;) {
    screen_.gotoxy(xx + pos, y);
    k = wait_in_key();
    if (k == kc::kEnter || k == kc::kEsc) break;
    if (k == kc::kSpace || field_accepts(type, k)) {
      store(pos, static_cast<char>(k));
      ++pos;
    } else if (k == kc::kBackspace || k == kc::kDel) {
      store(pos, ' ');
      if (pos > 0) {
        --pos;
        store(pos, ' ');
      }
    } else if (k == kc::kLeft) {
      if (pos > 0) --pos;
    } else if (k == kc::kRight) {
      ++pos;
    } else if (k == 0) {
      idle();
    }
    if (pos > max_len - 1) pos = max_len - 1;
  }
  screen_._setcursortype(kNoCursor);
  window_load();
  return k == kc::kEnter ? 1 : 0;
}

}  // namespace kr7q
