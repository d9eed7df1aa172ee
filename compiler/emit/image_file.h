// Writing a whole file so that a failure leaves no partial file behind.
#pragma once

#include <cstddef>
#include <cstdint>

namespace orbelc {

// Creates or replaces the file `path` with `length` bytes. A regular file is
// written to a temporary file in the same folder and renamed over the old
// one, so on any failure the old file (or no file) remains. Other existing
// targets (devices, pipes) are written in place. False on any failure.
bool WriteFileReplacing(const char *path, const uint8_t *data, size_t length);

}  // namespace orbelc
