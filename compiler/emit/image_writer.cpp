// Instruction encoding and the compression rule.
#include "image_writer.h"

#include <zlib.h>

#include <cassert>
#include <cstring>


namespace orbelc {
namespace {

void PutLittleEndian32(uint8_t *out, uint32_t value) {
  out[0] = uint8_t(value);
  out[1] = uint8_t(value >> 8);
  out[2] = uint8_t(value >> 16);
  out[3] = uint8_t(value >> 24);
}

// Appends the instruction stream to `out`.
void AppendStream(const CommandList &commands, std::vector<uint8_t> &out) {
  const size_t start = out.size();
  out.resize(start + commands.size() * 16);  // an upper bound, cut below
  uint8_t *at = out.data() + start;
  for (const Command &command : commands) {
    const unsigned k = command.count;
    if (k < 1 || k > 3 || command.IsLabel()) continue;
    // Every instruction was validated, which gave it its opcode.
    assert(IsInstruction(command.opcode) && "an instruction reached emission without an opcode");
    at[0] = command.form;
    at[1] = uint8_t(command.opcode);
    at[2] = uint8_t(4 + 4 * k);  // what the front end stores as the size
    at[3] = 0;
    for (unsigned i = 0; i < k; ++i) PutLittleEndian32(at + 4 + 4 * i, command.operands[i].value);
    at += 4 + 4 * k;
  }
  out.resize(size_t(at - out.data()));
}

}  // namespace

std::vector<uint8_t> EncodeStream(const CommandList &commands) {
  std::vector<uint8_t> stream;
  AppendStream(commands, stream);
  return stream;
}

bool CompressPayload(const uint8_t *block, size_t length, int level, std::vector<uint8_t> &out) {
  uLongf capacity = uLongf(length + length / 100 + 13);
  out.resize(capacity);
  if (compress2(out.data(), &capacity, block, uLong(length), level) != Z_OK || capacity >= length) return false;
  out.resize(capacity);
  return true;
}

std::vector<uint8_t> BuildRawImage(const CommandList &commands, int32_t registerCount) {
  std::vector<uint8_t> image(kImageHeaderSize, 0);
  AppendStream(commands, image);
  PutLittleEndian32(image.data() + 1, uint32_t(registerCount));
  return image;
}

std::vector<uint8_t> BuildImage(const CommandList &commands, int32_t registerCount) {
  std::vector<uint8_t> image = BuildRawImage(commands, registerCount);
  const size_t streamLength = image.size() - kImageHeaderSize;
  std::vector<uint8_t> compressed;
  if (CompressPayload(image.data() + kImageHeaderSize, streamLength, kCompressionLevel, compressed)) {
    image.resize(kImageHeaderSize);
    image.insert(image.end(), compressed.begin(), compressed.end());
    PutLittleEndian32(image.data() + 5, uint32_t(streamLength));
  }
  return image;
}

}  // namespace orbelc
