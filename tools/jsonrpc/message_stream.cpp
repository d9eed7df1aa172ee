/*
 * Cuts a byte stream into length-prefixed messages and writes messages in the same form. Read
 * searches buffer_ for the empty line that ends a header block, calling Fill until it is there,
 * then takes as many body bytes as the header announced. Bytes past a body stay in buffer_ for the
 * next call, so one descriptor needs one MessageReader for its whole life.
 */
#include "message_stream.h"

#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <charconv>

namespace orbeltool::jsonrpc {

namespace {

constexpr size_t kMaxHeaderBytes = 8192;

// Letter case is ignored, and both texts must end together, so "Content" does not match
// "Content-Length". The casts matter because tolower is undefined for negative char values.
bool SameLetters(const std::string &a, const char *b) {
  size_t k = 0;
  for (; k < a.size() && b[k] != 0; ++k)
    if (std::tolower(static_cast<unsigned char>(a[k])) != std::tolower(static_cast<unsigned char>(b[k]))) return false;
  return k == a.size() && b[k] == 0;
}

std::string Trim(const std::string &text) {
  size_t begin = text.find_first_not_of(" \t");
  if (begin == std::string::npos) return "";
  return text.substr(begin, text.find_last_not_of(" \t") - begin + 1);
}

}  // namespace

bool MessageReader::Fill() {
  char chunk[65536];
  for (;;) {
    ssize_t got = read(fd_, chunk, sizeof chunk);
    if (got > 0) {
      buffer_.append(chunk, static_cast<size_t>(got));
      return true;
    }
    // A signal that interrupts read is not the end of the input; a read error of another kind is
    // treated as the end.
    if (got < 0 && errno == EINTR) continue;
    return false;
  }
}

std::optional<std::string> MessageReader::Read(std::string *error) {
  error->clear();
  size_t end;
  while ((end = buffer_.find("\r\n\r\n")) == std::string::npos) {
    // Tested only while no empty line has turned up, so input that never ends its header cannot
    // grow the buffer forever.
    if (buffer_.size() > kMaxHeaderBytes) {
      *error = "a header block longer than 8192 bytes";
      return std::nullopt;
    }
    if (!Fill()) {
      // Leftover bytes mean a message was cut off; an empty buffer means the input ended cleanly
      // between two messages.
      if (!buffer_.empty()) *error = "the input ended inside a header block";
      return std::nullopt;
    }
  }
  std::optional<size_t> length;
  size_t begin = 0;
  while (begin < end) {
    size_t lineEnd = buffer_.find("\r\n", begin);
    const std::string line = buffer_.substr(begin, lineEnd - begin);
    begin = lineEnd + 2;
    size_t colon = line.find(':');
    if (colon == std::string::npos) {
      *error = "a header line without ':'";
      return std::nullopt;
    }
    if (!SameLetters(Trim(line.substr(0, colon)), "Content-Length")) continue;  // Content-Type and others
    const std::string value = Trim(line.substr(colon + 1));
    size_t parsed = 0;
    auto result = std::from_chars(value.data(), value.data() + value.size(), parsed);
    // from_chars stops at the first character that is no digit, so "12x" parses as 12 and only the
    // pointer comparison refuses it.
    if (value.empty() || result.ec != std::errc() || result.ptr != value.data() + value.size() ||
        parsed > kMaxBodyBytes) {
      *error = "a bad Content-Length: '" + value + "'";
      return std::nullopt;
    }
    length = parsed;
  }
  if (!length) {
    *error = "a header block without Content-Length";
    return std::nullopt;
  }
  // The 4 is the CR LF CR LF itself; afterwards buffer_ starts at the body.
  buffer_.erase(0, end + 4);
  while (buffer_.size() < *length)
    if (!Fill()) {
      *error = "the input ended inside a message body";
      return std::nullopt;
    }
  std::string body = buffer_.substr(0, *length);
  buffer_.erase(0, *length);
  return body;
}

std::string Frame(const std::string &body) {
  return "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

bool MessageWriter::Write(const std::string &body) {
  const std::string frame = Frame(body);
  // Held over the whole loop, because write may take only part of a frame and another thread's
  // bytes must not land in between.
  std::lock_guard<std::mutex> hold(lock_);
  size_t written = 0;
  while (written < frame.size()) {
    ssize_t put = write(fd_, frame.data() + written, frame.size() - written);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    written += static_cast<size_t>(put);
  }
  return true;
}

}  // namespace orbeltool::jsonrpc
