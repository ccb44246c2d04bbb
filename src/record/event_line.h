#pragma once
// One line of a session record looked at without building it in memory: a
// single pass checks that the line is one well-formed JSON text (the same
// grammar a full JSON reader accepts: strings of valid UTF-8 with valid
// escapes, numbers that fit a double, nothing after the value) and, when it
// is an object, notes where each of its top-level members is. The fields a
// reader wants are then decoded one by one, on demand. A line costs about
// one look at each byte and allocates nothing once the member list has grown
// to the widest line seen.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kr7q {

class EventLine {
 public:
  // Looks at one line (without its line feed). Returns true when it is an
  // event: a JSON object whose "t" and "event" are strings. Otherwise false
  // with the reason in *why: "not JSON", or "not an event (needs "t" and
  // "event")" for well-formed JSON of another shape.
  bool scan(std::string_view line, std::string* why);

  // The event's kind and time stamp as written (escapes undone); valid until
  // the next scan.
  const std::string& kind() const { return kind_; }
  const std::string& stamp() const { return stamp_; }
  // A top-level string member as bytes (each character up to U+00FF becomes
  // its byte, others '?'); empty when missing or not a string.
  std::string text(std::string_view key) const;
  // A top-level member that is a whole number from 0 up; nullopt otherwise.
  std::optional<int64_t> count(std::string_view key) const;
  // A top-level member that is a JSON number, as a double; nullopt otherwise.
  std::optional<double> number(std::string_view key) const;

 private:
  struct Member {
    std::string_view key;    // as written between its quotes (escapes kept)
    std::string_view value;  // the value's text as written
  };
  // The last member named key (a later duplicate wins), or null.
  const Member* find(std::string_view key) const;
  // The text of a JSON string value (with its quotes) as UTF-8; false when the
  // value is not a string.
  static bool string_value(std::string_view raw, std::string* out);

  std::vector<Member> members_;  // the top-level members of the last line
  std::vector<char> nesting_;    // open arrays ('[') and objects ('{') while scanning
  std::string kind_, stamp_;     // "event" and "t" of the last event line
};

}  // namespace kr7q
