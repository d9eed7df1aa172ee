#include "file_io.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace orbeltool {

std::string DisplayName(const std::string &path) { return path == kStandardInput ? "<stdin>" : path; }

// Accepts more spellings than ReadWholeFile treats specially: there only kStandardInput reads from
// stdin, and the device paths are opened like any other file.
bool IsStandardInput(const std::string &path) {
  return path == kStandardInput || path == "/dev/stdin" || path == "/dev/fd/0" || path == "/proc/self/fd/0";
}

std::optional<std::vector<uint8_t>> ReadWholeFile(
    const std::string &path, std::string *error, const std::function<bool(const std::vector<uint8_t> &)> &stopAt) {
  const bool standardInput = path == kStandardInput;
  const std::string name = DisplayName(path);
  struct stat info{};
  if (!standardInput && stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
    *error = "cannot read " + name + ": it is a directory";
    return std::nullopt;
  }
  FILE *file = standardInput ? stdin : std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    *error = "cannot read " + name + ": " + std::strerror(errno);
    return std::nullopt;
  }
  std::vector<uint8_t> bytes;
  // A regular file's size is known: one block, not a doubling per size
  // (each a copy of what was read and fresh pages faulted in).
  if (!standardInput && S_ISREG(info.st_mode) && info.st_size > 0) bytes.reserve(size_t(info.st_size));
  uint8_t buffer[65536];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
    bytes.insert(bytes.end(), buffer, buffer + n);
    if (stopAt && stopAt(bytes)) break;
  }
  bool failed = std::ferror(file) != 0;
  int savedErrno = errno;
  if (!standardInput) std::fclose(file);
  if (failed) {
    *error = "cannot read " + name + ": " + std::strerror(savedErrno);
    return std::nullopt;
  }
  return bytes;
}

namespace {

bool WriteDirectly(const std::string &path, const uint8_t *data, size_t size, std::string *error) {
  FILE *file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) {
    *error = "cannot write " + path + ": " + std::strerror(errno);
    return false;
  }
  bool ok = size == 0 || std::fwrite(data, 1, size, file) == size;
  int savedErrno = errno;
  // fclose writes out what is still buffered, so a full disk may show only here. An earlier error
  // keeps its own errno.
  if (std::fclose(file) != 0 && ok) {
    ok = false;
    savedErrno = errno;
  }
  if (!ok) *error = "cannot write " + path + ": " + std::strerror(savedErrno);
  return ok;
}

}  // namespace

// A regular file (or a new one) is written to a temporary name in the same
// folder and renamed over the target, so a failed write never leaves a
// partial image behind and an old one stays intact. Anything else (a device,
// a pipe) is written in place.
bool WriteWholeFile(const std::string &path, const uint8_t *data, size_t size, std::string *error) {
  struct stat info{};
  if (stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) return WriteDirectly(path, data, size, error);
  std::string temporary = path + ".partial-XXXXXX";
  // mkstemp fills in the X's in place, so temporary then holds the real name. Being in the
  // target's folder also matters because rename cannot cross file systems.
  int fd = mkstemp(temporary.data());
  if (fd < 0) {
    *error = "cannot write " + path + ": " + std::strerror(errno);
    return false;
  }
  // The mask can only be read by setting it, hence the second call to put it back. mkstemp makes
  // the file private to its owner; with a mask of 022 this gives the usual 0644.
  mode_t mask = umask(0);
  umask(mask);
  fchmod(fd, 0666 & ~mask);
  bool ok = true;
  // write may take only part of the data, so the loop goes on from done, and a call interrupted by
  // a signal is repeated. With size 0 it does not run and an empty file is put in place.
  for (size_t done = 0; ok && done < size;) {
    ssize_t n = write(fd, data + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) done += static_cast<size_t>(n);
  }
  int savedErrno = errno;
  if (close(fd) != 0 && ok) {
    ok = false;
    savedErrno = errno;
  }
  // Renaming comes only after a successful close, so the target is replaced only once every write
  // has been accepted.
  if (ok && rename(temporary.c_str(), path.c_str()) != 0) {
    ok = false;
    savedErrno = errno;
  }
  if (!ok) {
    unlink(temporary.c_str());
    *error = "cannot write " + path + ": " + std::strerror(savedErrno);
  }
  return ok;
}

bool WriteStandardOutput(const std::string &text) {
  const bool written = std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
  // The text may sit in the buffer after fwrite, so only the flush shows whether it could be
  // written.
  if (std::fflush(stdout) == 0 && written) return true;
  std::fprintf(stderr, "orbel: cannot write standard output: %s\n", std::strerror(errno));
  return false;
}

// The result includes the dot: "a/b.tar.gz" gives ".gz", and "lib.d/file" gives "" because its dot
// belongs to the folder.
std::string Extension(const std::string &path) {
  size_t slash = path.find_last_of('/');
  size_t dot = path.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
  if (dot == (slash == std::string::npos ? 0 : slash + 1)) return "";  // ".hidden" has no extension
  return path.substr(dot);
}

// A path without an extension just gets the new one added, so "prog" with ".x" becomes "prog.x".
std::string ReplaceExtension(const std::string &path, const std::string &extension) {
  std::string current = Extension(path);
  return path.substr(0, path.size() - current.size()) + extension;
}

}  // namespace orbeltool
