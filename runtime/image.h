// Image reader, validator and instruction decoder of the runtime.
//
// This is the internal static library `orbelrt_image`: liborbelrt.so links it
// for ORBEL_setcode, and the command-line tool, tests and fuzzers link it to
// ask whether bytes are a valid image and to decode them. Nothing here is
// exported from the shared library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace orbelrt {

// Limits that keep a hostile header from making the host allocate gigabytes.
inline constexpr uint32_t kMaxRegisterCount = 16u << 20;  // 16 Mi registers
inline constexpr uint32_t kMaxStreamBytes = 256u << 20;   // 256 MiB of instruction stream
inline constexpr uint32_t kMinRegisterCount = 255;        // the register file is never smaller
inline constexpr uint32_t kImageHeaderSize = 9;
inline constexpr int kPortCount = 255;                    // ports 0..254

enum class ImageStatus {
  Ok,
  TooShort,        // fewer than 9 bytes
  TooManyRegisters,
  StreamTooLarge,  // unpacked size (or raw payload) beyond kMaxStreamBytes, or negative
  InflateFailed,   // the payload does not inflate to exactly the unpacked size
  InvalidStream,   // the instruction stream fails validation
};

// Result of reading an image: on Ok, the instruction stream and the register
// file size the VirtualCpu gets; otherwise a message naming the first fault
// (with its byte offset in the stream for InvalidStream).
struct LoadedImage {
  ImageStatus status = ImageStatus::TooShort;
  uint32_t registerCount = kMinRegisterCount;  // cells of the register file (>= 255)
  std::vector<uint8_t> stream;                 // empty unless status is Ok
  uint32_t faultOffset = 0;                    // InvalidStream: offset of the faulty instruction
  std::string message;                         // empty on Ok
};

// Reads (inflating when the unpacked size is non-zero) and validates an image.
LoadedImage ReadImage(const uint8_t *data, size_t length);

// Validates an uncompressed instruction stream for a register file of
// `registerCount` cells. Returns an empty string when valid, else a message;
// *faultOffset receives the offset of the first faulty instruction.
std::string ValidateStream(const uint8_t *stream, size_t length, uint32_t registerCount,
                           uint32_t *faultOffset);

// One decoded instruction of a (validated) stream.
struct DecodedInstruction {
  uint32_t address = 0;
  uint8_t form = 0;
  uint8_t opcode = 0;
  uint8_t size = 0;      // 8, 12 or 16
  uint8_t count = 0;     // operands: 1, 2 or 3
  uint32_t operands[3] = {0, 0, 0};
};

// Decodes a validated stream into instructions, in address order.
std::vector<DecodedInstruction> DecodeStream(const uint8_t *stream, size_t length);

// Lower-case mnemonic of an opcode of the instruction set, or nullptr.
const char *OpcodeMnemonic(uint8_t opcode);

}  // namespace orbelrt
