#pragma once
// Files of the trim jobs on disk: a new file written whole or not at all
// (NewFile, the platform's file routine), and a backup read whole.
#include <cstddef>
#include <string>

#include "platform/file_open.h"

namespace kr7q {

// Reads a regular file of at most max_bytes whole. Returns false with *error.
bool read_small_file(const std::string& path, size_t max_bytes, std::string* text, std::string* error);

}  // namespace kr7q
