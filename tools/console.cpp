/*
 * Buffers a program's output and reads its input so that another thread can flush or cancel. The
 * mutex guards the output buffer and the two status flags; the input buffer has no lock, so only
 * one thread may read. Both read methods flush first, which makes a prompt appear before the wait,
 * then take bytes through Peek and Advance, with Fill refilling the buffer.
 */
#include "console.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace orbeltool {

Console::Console(int inputFd, int outputFd) : inputFd_(inputFd), outputFd_(outputFd) {
  // Without a pipe the console still works, but Cancel does nothing and Fill polls the input
  // alone.
  if (pipe(cancelPipe_) != 0) cancelPipe_[0] = cancelPipe_[1] = -1;
}

Console::~Console() {
  Flush();
  for (int fd : cancelPipe_)
    if (fd >= 0) close(fd);
}

void Console::Write(const std::string &text) {
  std::lock_guard guard(lock_);
  if (outputBroken_) return;
  output_ += text;
  if (output_.size() >= kFlushThreshold) {
    WriteAll(output_.data(), output_.size());
    output_.clear();
  }
}

void Console::Flush() {
  std::lock_guard guard(lock_);
  if (!outputBroken_ && !output_.empty()) WriteAll(output_.data(), output_.size());
  output_.clear();
}

// Caller holds lock_.
void Console::WriteAll(const char *data, size_t size) {
  // A write may take only part of the data, so the loop goes on with the rest.
  while (size > 0) {
    ssize_t n = write(outputFd_, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      outputBroken_ = true;
      return;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
}

bool Console::Fill() {
  if (inputDone_ || inputFd_ < 0) return false;
  for (;;) {
    pollfd fds[2] = {{inputFd_, POLLIN, 0}, {cancelPipe_[0], POLLIN, 0}};
    int ready = poll(fds, cancelPipe_[0] >= 0 ? 2 : 1, -1);
    if (ready < 0) {
      if (errno == EINTR) continue;
      break;
    }
    // Checked before reading, so cancelling wins over waiting input. The inputDone_ flag set below
    // makes it permanent.
    if (fds[1].revents != 0 && cancelPipe_[0] >= 0) break;
    ssize_t n = read(inputFd_, input_, sizeof input_);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) break;
    inputPos_ = 0;
    inputLen_ = static_cast<size_t>(n);
    return true;
  }
  inputDone_ = true;
  return false;
}

int Console::Peek() {
  if (inputPos_ == inputLen_ && !Fill()) return -1;
  // The unsigned cast keeps byte 0xFF at 255, distinct from the -1 for end of input.
  return static_cast<unsigned char>(input_[inputPos_]);
}

void Console::Advance() { ++inputPos_; }

uint32_t Console::ReadInteger() {
  Flush();
  int c = Peek();
  while (c == ' ' || (c >= '\t' && c <= '\r')) {
    Advance();
    c = Peek();
  }
  bool negative = false;
  if (c == '-' || c == '+') {
    negative = c == '-';
    Advance();
    c = Peek();
  }
  if (c < '0' || c > '9') {
    std::lock_guard guard(lock_);
    atEnd_ = true;
    return 0;
  }
  uint32_t value = 0;
  while (c >= '0' && c <= '9') {
    value = value * 10u + static_cast<uint32_t>(c - '0');
    Advance();
    c = Peek();
  }
  // Unsigned arithmetic wraps: "-5" gives 4294967291 and "4294967297" gives 1. The character that
  // ended the number stays unread.
  return negative ? 0u - value : value;
}

uint32_t Console::ReadByte() {
  Flush();
  int c = Peek();
  if (c < 0) {
    std::lock_guard guard(lock_);
    atEnd_ = true;
    return 0xFFFFFFFFu;
  }
  Advance();
  return static_cast<uint32_t>(c);
}

bool Console::AtEnd() const {
  std::lock_guard guard(lock_);
  return atEnd_;
}

bool Console::OutputBroken() const {
  std::lock_guard guard(lock_);
  return outputBroken_;
}

void Console::Cancel() {
  if (cancelPipe_[1] < 0) return;
  char byte = 1;
  ssize_t ignored = write(cancelPipe_[1], &byte, 1);
  (void)ignored;
}

}  // namespace orbeltool
