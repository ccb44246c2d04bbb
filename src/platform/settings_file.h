#pragma once
// Reading a file of "key = value" lines: the station's configuration files and
// the simulated handset's profile. Blank lines and lines starting with '#' are
// skipped; a value may be written in double quotes, and a '#' after a blank
// starts a comment outside them. The file must be a plain file (opened by
// open_named_file: links on the way followed, the name itself no link) of at
// most 1 MB with lines of at most 400 characters: anything
// larger is a wrong file (a device, a log, a binary) and is refused rather
// than read on.
#include <functional>
#include <string>

namespace kr7q {

// One line that set a key.
struct Setting {
  std::string key;    // the text before '=', blanks trimmed
  std::string value;  // the text after it: blanks trimmed, quotes and comment removed
  int line = 0;       // its line number, from 1
  std::string at;     // "FILE:LINE: ", the start of a message about it
};

constexpr size_t kMaxSettingsFileBytes = 1 << 20;
constexpr size_t kMaxSettingsLineChars = 400;

// Takes what the line says; returns what is wrong with it, or "" when it is fine.
using TakeSetting = std::function<std::string(const Setting&)>;

// Reads path and hands take one Setting a line, in file order, up to the first
// mistake. `what` names the file in messages ("profile", "configuration
// file"). A key given on two lines is refused unless repeatable(key) says it
// may be. Returns false with one line in *error naming the file (and the
// line, where one is at fault): the file cannot be opened or read, is no plain
// file, is too large, a line is too long, has no '=', has no key, has an
// unclosed or trailed quote, or take refused it.
bool read_settings_file(const std::string& path, const char* what, const TakeSetting& take, std::string* error,
                        const std::function<bool(const std::string&)>& repeatable = {});

// A piece of outside text in a message: quoted, short, control bytes escaped.
std::string quoted(const std::string& s);

}  // namespace kr7q
