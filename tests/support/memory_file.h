// An anonymous in-memory file: the console reads and writes it as it does
// standard input and output, and no write blocks however much is printed.
// Header-only, so that tests linking the runtime's internals and tests
// linking the shared libraries can both use it.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <string>

namespace orbeltest {

class MemoryFile {
 public:
  explicit MemoryFile(const std::string &contents) : fd_(memfd_create("orbel-test-console", MFD_CLOEXEC)) {
    for (size_t at = 0; fd_ >= 0 && at < contents.size();) {
      const ssize_t n = write(fd_, contents.data() + at, contents.size() - at);
      if (n <= 0) break;
      at += size_t(n);
    }
    Rewind();
  }
  ~MemoryFile() {
    if (fd_ >= 0) close(fd_);
  }
  MemoryFile(const MemoryFile &) = delete;
  MemoryFile &operator=(const MemoryFile &) = delete;

  int fd() const { return fd_; }
  void Rewind() const {
    if (fd_ >= 0) lseek(fd_, 0, SEEK_SET);
  }
  // Everything written so far, from the start.
  std::string ReadAll() const {
    Rewind();
    std::string text;
    char buffer[4096];
    for (ssize_t n; fd_ >= 0 && (n = read(fd_, buffer, sizeof buffer)) > 0;) text.append(buffer, size_t(n));
    return text;
  }

 private:
  int fd_;
};

}  // namespace orbeltest
