// Instruction encoding and the compression rule.
#include "image_writer.h"

#include <zlib.h>

#include <cassert>
#include <cstring>

#include "orbel/instruction_codec.h"

namespace orbelc {
namespace {

// Appends the instruction stream to `out`.
void AppendStream(const CommandList &commands, std::vector<uint8_t> &out) {
  const size_t start = out.size();
  // Label commands are counted here too although they give no bytes, so the guess is never too
  // small.
  out.resize(start + commands.size() * orbelisa::kMaxInstructionLength);  // an upper bound, cut below
  // Taken only after the resize, which may move the buffer; nothing in the loop grows `out`, so
  // the pointer stays valid.
  uint8_t *at = out.data() + start;
  for (const Command &command : commands) {
    const unsigned k = command.count;
    // BuildLineMap skips Commands by this same test; if the two differed, its addresses would no
    // longer match the stream.
    if (k < 1 || k > 3 || command.IsLabel()) continue;
    // Every instruction was validated, which gave it its opcode.
    assert(IsInstruction(command.opcode) && "an instruction reached emission without an opcode");
    // Operand slots beyond `k` stay 0.
    orbelisa::Instruction instruction{command.form, uint8_t(command.opcode), uint8_t(k), {0, 0, 0}};
    for (unsigned i = 0; i < k; ++i) instruction.operands[i] = command.operands[i].value;
    at += orbelisa::EncodeInstruction(instruction, at);
  }
  // With nothing encoded, `at` still points at `start` and `out` gets back its old size.
  out.resize(size_t(at - out.data()));
}

}  // namespace

std::vector<uint8_t> EncodeStream(const CommandList &commands) {
  std::vector<uint8_t> stream;
  AppendStream(commands, stream);
  return stream;
}

bool CompressPayload(const uint8_t *block, size_t length, int level, std::vector<uint8_t> &out) {
  // Room for zlib's worst case, where the data grows: 1000 bytes get 1000 + 10 + 13 = 1023.
  uLongf capacity = uLongf(length + length / 100 + 13);
  out.resize(capacity);
  // compress2 replaces `capacity` with the compressed length. An equal length counts as no gain,
  // and an empty block fails too, since a zlib stream is never empty.
  if (compress2(out.data(), &capacity, block, uLong(length), level) != Z_OK || capacity >= length) return false;
  out.resize(capacity);
  return true;
}

std::vector<uint8_t> BuildRawImage(const CommandList &commands, int32_t registerCount) {
  std::vector<uint8_t> image(kImageHeaderSize, 0);
  AppendStream(commands, image);
  // The other header bytes keep the 0 they were created with, so the unpacked size at offset 5
  // reads 0, which marks a raw payload.
  orbelisa::StoreLittle32(image.data() + 1, uint32_t(registerCount));
  return image;
}

std::vector<uint8_t> BuildImage(const CommandList &commands, int32_t registerCount) {
  std::vector<uint8_t> image = BuildRawImage(commands, registerCount);
  const size_t streamLength = image.size() - kImageHeaderSize;
  std::vector<uint8_t> compressed;
  if (CompressPayload(image.data() + kImageHeaderSize, streamLength, kCompressionLevel, compressed)) {
    // Cuts the raw payload but keeps the header with its register count. A 400-byte stream that
    // compresses to 120 gives an image of 9 + 120 bytes with 400 at offset 5.
    image.resize(kImageHeaderSize);
    image.insert(image.end(), compressed.begin(), compressed.end());
    orbelisa::StoreLittle32(image.data() + 5, uint32_t(streamLength));
  }
  return image;
}

}  // namespace orbelc
