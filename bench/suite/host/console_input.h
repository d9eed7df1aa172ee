// The console input ports of the suite's host, numbered and behaving as the
// `orbel` tool's: port 5 `in` reads one byte of standard input into each
// register (4294967295 at the end of the input), port 6 `in` gives 1 once a
// read has hit the end, else 0. Standard input is read in large blocks, so
// a port call costs a buffer step, not a system call.
#pragma once

#include <orbel/orbelrt.h>

#include <cstddef>
#include <cstdint>

namespace suite {

inline constexpr int32_t kByteInputPort = 5;
inline constexpr int32_t kEndFlagPort = 6;

class ConsoleInput {
 public:
  explicit ConsoleInput(int fd = 0) : fd_(fd) {}
  ConsoleInput(const ConsoleInput &) = delete;
  ConsoleInput &operator=(const ConsoleInput &) = delete;

  // Carries out an `in` on port 5 or 6 for the non-null cells; anything
  // else (another port, an `out`) does nothing.
  void Perform(int32_t port, int32_t direction, uint32_t *r1, uint32_t *r2, uint32_t *r3);

 private:
  uint32_t NextByte();  // 0..255, or 4294967295 at the end (and the end flag set)

  int fd_;
  bool ended_ = false;
  size_t next_ = 0, filled_ = 0;
  unsigned char buffer_[1 << 16];
};

}  // namespace suite
