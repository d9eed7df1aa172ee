// Messages framed as JSON-RPC over standard input and output frames them,
// as the debug adapter and language server protocols use it: a header
// block of "Name: value" lines ended by CR LF, an empty line, then exactly
// Content-Length bytes of body (a JSON text, here passed on as it is).
#pragma once

#include <cstddef>
#include <mutex>
#include <optional>
#include <string>

namespace orbeltool::jsonrpc {

// Bodies larger than this are refused: no header can make the reader
// allocate without bound.
constexpr size_t kMaxBodyBytes = 64u << 20;

// Reads framed messages from a file descriptor.
class MessageReader {
 public:
  explicit MessageReader(int fd) : fd_(fd) {}
  // The next body; nullopt at the end of the input (*error empty) or on a
  // malformed frame (*error says what was wrong; the stream cannot go on).
  std::optional<std::string> Read(std::string *error);

 private:
  bool Fill();  // reads more bytes into buffer_; false at end of input
  int fd_;
  std::string buffer_;
};

// Writes framed messages to a file descriptor; several threads may write.
class MessageWriter {
 public:
  explicit MessageWriter(int fd) : fd_(fd) {}
  // false once the reader has gone away.
  bool Write(const std::string &body);

 private:
  int fd_;
  std::mutex lock_;
};

// The header block and body of one message, as Write sends it.
std::string Frame(const std::string &body);

}  // namespace orbeltool::jsonrpc
