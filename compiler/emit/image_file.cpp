// WriteFileReplacing: temporary file, complete write, rename.
#include "image_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>

namespace orbelc {
namespace {

// write() may accept only part of the data, so the loop advances past what was taken and retries
// after a signal. A length of 0 succeeds without a call.
bool WriteAll(int fd, const uint8_t *data, size_t length) {
  while (length > 0) {
    const ssize_t written = ::write(fd, data, length);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (written == 0) return false;
    data += written;
    length -= size_t(written);
  }
  return true;
}

// Used for existing targets such as devices and pipes, which a rename would replace with a regular
// file.
bool WriteInPlace(const char *path, const uint8_t *data, size_t length) {
  const int fd = ::open(path, O_WRONLY | O_TRUNC | O_CLOEXEC);
  if (fd < 0) return false;
  const bool written = WriteAll(fd, data, length);
  return (::close(fd) == 0) && written;
}

}  // namespace

bool WriteFileReplacing(const char *path, const uint8_t *data, size_t length) {
  if (!path || !*path) return false;
  std::string target = path;
  struct stat status{};
  bool exists = ::stat(path, &status) == 0;
  if (exists && !S_ISREG(status.st_mode)) return S_ISDIR(status.st_mode) ? false : WriteInPlace(path, data, length);
  // rename() needs write permission on the folder only, so without this check a read-only file
  // would be replaced.
  if (exists && ::access(path, W_OK) != 0) return false;
  // Replace the file a symbolic link points to, not the link.
  if (exists) {
    if (char *resolved = ::realpath(path, nullptr)) {
      target = resolved;
      std::free(resolved);
    }
  }

  const size_t slash = target.rfind('/');
  // The temporary file shares the target's folder because rename() cannot cross file systems.
  // "out/a.img" splits into "out/" and "a.img".
  const std::string folder = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
  std::string temporary;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    temporary = folder + "." + base.substr(0, 96) + ".tmp" + std::to_string(::getpid()) + "_" + std::to_string(attempt);
    // O_EXCL refuses an existing name, so a leftover file is skipped by trying the next attempt
    // number.
    fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) return false;
  }
  if (fd < 0) return false;
  bool ok = WriteAll(fd, data, length);
  // The replacement is a new file, so the old permission bits must be copied onto it.
  if (ok && exists) ::fchmod(fd, status.st_mode & 07777);
  // close() comes first in the expression so that it runs even after a failed write.
  ok = (::close(fd) == 0) && ok;
  if (ok) ok = ::rename(temporary.c_str(), target.c_str()) == 0;
  if (!ok) ::unlink(temporary.c_str());
  return ok;
}

}  // namespace orbelc
