#include "platform/dos_path.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>
#include <strings.h>
#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <vector>

namespace kr7q {

namespace {

std::string join(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  if (dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

bool exists(const std::string& p) {
  struct stat st;
  return ::lstat(p.c_str(), &st) == 0;
}

bool is_link(const std::string& p) {
  struct stat st;
  return ::lstat(p.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// DOS names are blind to case and this system's are not: when `dir/name` does
// not exist but an entry of dir differs from name only in case, that entry is
// the one meant (a media file copied as "box.dst" is found as "BOX.DST").
std::string match_case(const std::string& dir, const std::string& name) {
  const std::string exact = join(dir, name);
  if (exists(exact)) return exact;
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

struct Mapped {
  std::string path;
  std::string start;  // where the path starts: drive_root, or "" for the current directory
  std::string rel;    // the path below start, '/' between names, no "." or ".."
  std::string error;  // empty: the path is safe to use
};

// The one walk behind map_dos_path and resolve_dos_path. Each name is matched
// for case in the directory reached so far; "." is skipped. With check set,
// ".." steps back to the directory before the last name (by the walk, not the
// kernel, so it cannot climb out through a link), and the first step that
// would leave the start or meets a symbolic link ends the walk with an error.
Mapped walk(const std::string& dos_path, const std::string& drive_root, bool check) {
  std::string rest = dos_path;
  std::string start;  // empty: the current directory
  const char* above = "the current directory";
  const bool has_drive =
      rest.size() >= 2 && std::isalpha(static_cast<unsigned char>(rest[0])) && rest[1] == ':';
  if (has_drive) rest.erase(0, 2);
  if (has_drive || (!rest.empty() && (rest[0] == '\\' || rest[0] == '/'))) {
    start = drive_root;
    above = "the drive root";
  }

  std::vector<std::string> dirs{start};  // the directory reached after each name
  std::vector<std::string> names{""};    // the same below start, for the open
  std::string part;
  std::string error;
  auto step = [&] {
    if (part.empty() || part == "." || !error.empty()) {
      part.clear();
      return;
    }
    if (part == ".." && !check) {
      dirs.push_back(join(dirs.back(), part));  // left to the kernel, as given
      names.push_back(join(names.back(), part));
    } else if (part == "..") {
      if (dirs.size() == 1) error = std::string("'..' climbs above ") + above;
      dirs.pop_back();
      names.pop_back();
      if (dirs.empty()) dirs.push_back(start);
      if (names.empty()) names.push_back("");
    } else {
      dirs.push_back(match_case(dirs.back(), part));
      names.push_back(join(names.back(), dirs.back().substr(dirs.back().find_last_of('/') + 1)));
      if (check && is_link(dirs.back())) error = dirs.back() + " is a symbolic link";
    }
    part.clear();
  };
  for (char c : rest) {
    if (c == '\\' || c == '/') {
      step();
    } else {
      part += c;
    }
  }
  step();
  const std::string& out = dirs.back();
  return {out.empty() ? "." : out, start, names.back(), error};
}

}  // namespace

std::string map_dos_path(const std::string& dos_path, const std::string& drive_root) {
  return walk(dos_path, drive_root, false).path;
}

bool resolve_dos_path(const std::string& dos_path, const std::string& drive_root,
                      std::string* path, std::string* error) {
  Mapped m = walk(dos_path, drive_root, true);
  if (!m.error.empty()) {
    *error = m.error;
    return false;
  }
  *path = m.path;
  return true;
}

int open_dos_file(const std::string& dos_path, const std::string& drive_root, FileAccess how,
                  std::string* path, std::string* error) {
  path->clear();
  Mapped m = walk(dos_path, drive_root, true);
  if (!m.error.empty()) {
    *error = m.error;
    return -1;
  }
  *path = m.path;
  // The look above names a link or a climb for the message; the open below is
  // what keeps the file inside the start, whatever changes meanwhile.
  const int root = ::open(m.start.empty() ? "." : m.start.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (root < 0) {
    *error = std::strerror(errno);
    return -1;
  }
  const int fd = open_beneath(root, m.rel, how, error, m.start);
  const int err = errno;
  ::close(root);
  errno = err;
  return fd;
}

}  // namespace kr7q
