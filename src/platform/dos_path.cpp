#include "platform/dos_path.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

#include <cctype>

namespace kr7q {

namespace {

std::string join(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  if (dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

bool exists(const std::string& p) {
  struct stat st;
  return ::stat(p.c_str(), &st) == 0;
}

// DOS names are blind to case and this system's are not: when `dir/name` does
// not exist but an entry of dir differs from name only in case, that entry is
// the one meant (a media file copied as "box.dst" is found as "BOX.DST").
std::string match_case(const std::string& dir, const std::string& name) {
  const std::string exact = join(dir, name);
  if (name == "." || name == ".." || exists(exact)) return exact;
  DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
  if (!d) return exact;
  std::string found;
  while (const dirent* e = ::readdir(d)) {
    if (::strcasecmp(e->d_name, name.c_str()) == 0) {
      found = e->d_name;
      break;
    }
  }
  ::closedir(d);
  return found.empty() ? exact : join(dir, found);
}

}  // namespace

std::string map_dos_path(const std::string& dos_path, const std::string& drive_root) {
  std::string rest = dos_path;
  std::string out;  // empty: the current directory
  const bool has_drive =
      rest.size() >= 2 && std::isalpha(static_cast<unsigned char>(rest[0])) && rest[1] == ':';
  if (has_drive) {
    rest.erase(0, 2);
    out = drive_root;
  } else if (!rest.empty() && rest[0] == '\\') {
    out = drive_root;  // "\X" is the root of the current drive: the drive root too
  } else if (!rest.empty() && rest[0] == '/') {
    out = "/";  // already a path of this system
  }

  std::string part;
  auto flush = [&] {
    if (!part.empty()) out = match_case(out, part);
    part.clear();
  };
  for (char c : rest) {
    if (c == '\\' || c == '/') {
      flush();
    } else {
      part += c;
    }
  }
  flush();
  return out.empty() ? "." : out;
}

}  // namespace kr7q
