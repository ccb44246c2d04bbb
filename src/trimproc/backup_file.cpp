// A trim backup read only as a plain file of bounded size.
#include "trimproc/backup_file.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/file_open.h"

namespace kr7q {

bool read_small_file(const std::string& path, size_t max_bytes, std::string* text, std::string* error) {
  const int fd = open_named_file(path, FileAccess::kRead, error);
  if (fd < 0) return false;
  std::string out;
  char buf[8192];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *error = std::strerror(errno);
      ::close(fd);
      return false;
    }
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
    if (out.size() > max_bytes) {
      *error = "it is larger than " + std::to_string(max_bytes / 1024) + " KB: no trim backup";
      ::close(fd);
      return false;
    }
  }
  ::close(fd);
  *text = std::move(out);
  return true;
}

}  // namespace kr7q
