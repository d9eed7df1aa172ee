/*
 * Perform fills the non-null cells one by one through NextByte, which refills the buffer from the
 * descriptor only once its bytes are used up.
 */
#include "console_input.h"

#include <unistd.h>

#include <cerrno>
#include <initializer_list>

namespace suite {

uint32_t ConsoleInput::NextByte() {
  if (next_ == filled_ && !ended_) {
    ssize_t n;
    do n = read(fd_, buffer_, sizeof buffer_);
    while (n < 0 && errno == EINTR);
    next_ = 0;
    filled_ = n > 0 ? static_cast<size_t>(n) : 0;
  }
  // Still equal after a refill, the indexes mean that read returned 0 or failed; ended_ then stops
  // later calls from reading again.
  if (next_ == filled_) {
    ended_ = true;
    return 0xFFFFFFFFu;
  }
  return buffer_[next_++];
}

void ConsoleInput::Perform(int32_t port, int32_t direction, uint32_t *r1, uint32_t *r2, uint32_t *r3) {
  if (direction != ORBEL_PORT_IN || (port != kByteInputPort && port != kEndFlagPort)) return;
  for (uint32_t *cell : {r1, r2, r3}) {
    if (cell == nullptr) continue;
    *cell = port == kByteInputPort ? NextByte() : (ended_ ? 1u : 0u);
  }
}

}  // namespace suite
