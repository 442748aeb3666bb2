#pragma once

// Private to the POSIX files of the platform layer.

#include <unistd.h>

namespace zuk::platform {

// Closes the descriptor when it goes out of scope.
struct FileDescriptor {
  int fd = -1;
  ~FileDescriptor() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace zuk::platform
