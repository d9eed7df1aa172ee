// The console a running program talks to: an output buffer that is written
// to a file descriptor at the end of the run and before every read, and an
// input reader over another descriptor that a second thread can interrupt.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

namespace orbeltool {

class Console {
 public:
  // Output beyond this many buffered bytes is written at once, so that a
  // program printing in an endless loop does not fill the memory.
  static constexpr size_t kFlushThreshold = 64 * 1024;

  // An inputFd of -1 is an empty input: every read sees its end.
  Console(int inputFd, int outputFd);
  ~Console();
  Console(const Console &) = delete;
  Console &operator=(const Console &) = delete;

  void Write(const std::string &text);
  void Flush();

  // Reads a signed decimal integer (blanks before it are skipped, an optional
  // sign is allowed, the value is kept modulo 2^32). On end of input or on a
  // character that cannot start a number, stores 0 and sets the end flag.
  uint32_t ReadInteger();
  // Reads one byte; 0xFFFFFFFF and the end flag at end of input.
  uint32_t ReadByte();
  // 1 once a read could not deliver a value, else 0.
  bool AtEnd() const;
  // True once a write failed (the reader of standard output went away);
  // later output is dropped.
  bool OutputBroken() const;

  // Wakes a read that is waiting for input; it and all later reads report end
  // of input. Safe to call from any thread while another one reads.
  void Cancel();

 private:
  int Peek();  // next byte, or -1 at end of input (or after Cancel)
  void Advance();
  bool Fill();
  void WriteAll(const char *data, size_t size);

  int inputFd_;
  int outputFd_;
  int cancelPipe_[2] = {-1, -1};
  mutable std::mutex lock_;  // output buffer and end flag: the worker writes, the host flushes
  std::string output_;
  bool outputBroken_ = false;  // the reader went away: drop further output
  bool atEnd_ = false;
  char input_[4096];
  size_t inputPos_ = 0;
  size_t inputLen_ = 0;
  bool inputDone_ = false;
};

}  // namespace orbeltool
