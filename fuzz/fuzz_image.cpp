// Image round-trip fuzzer: arbitrary bytes are read as an image. When the
// runtime's validator accepts them, the decoder must decode the whole stream
// into well-formed instructions at consecutive addresses, the stream must
// validate on its own, and the same stream packed again (raw and compressed)
// must read back to the same bytes. When it rejects them, the reason must be
// reported and no stream kept. The tool's disassembler (`orbel dis`) must
// agree: it accepts exactly what the validator accepts and prints one line
// per instruction.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "image.h"
#include "image_bytes.h"
#ifdef ORBEL_FUZZ_DISASSEMBLER
#include "disassemble.h"
#endif

namespace {

[[noreturn]] void Fail(const char *what, const std::string &detail = {}) {
  std::fprintf(stderr, "fuzz_image: %s%s%s\n", what, detail.empty() ? "" : ": ", detail.c_str());
  std::abort();
}

void CheckDecoded(const std::vector<uint8_t> &stream) {
  std::vector<orbelrt::DecodedInstruction> decoded = orbelrt::DecodeStream(stream.data(), stream.size());
  uint32_t address = 0;
  for (const orbelrt::DecodedInstruction &instruction : decoded) {
    if (instruction.address != address) Fail("decoded instructions are not consecutive");
    if (instruction.size != 8 && instruction.size != 12 && instruction.size != 16)
      Fail("decoded size is not 8, 12 or 16");
    if (instruction.count != (instruction.size - 4) / 4) Fail("operand count does not match the size");
    if (address + instruction.size > stream.size()) Fail("decoded instruction runs past the stream");
    const uint8_t *bytes = stream.data() + address;
    if (instruction.form != bytes[0] || instruction.opcode != bytes[1] || instruction.size != bytes[2])
      Fail("decoded header bytes differ from the stream");
    for (int k = 0; k < instruction.count; ++k) {
      if (instruction.operands[k] != orbelfuzz::ReadU32(bytes + 4 + 4 * k))
        Fail("decoded operand differs from the stream");
    }
    if (orbelrt::OpcodeMnemonic(instruction.opcode) == nullptr) Fail("a validated opcode has no mnemonic");
    address += instruction.size;
  }
  if (address != stream.size()) Fail("the decoded instructions do not cover the stream");
}

void ExpectSameStream(const std::vector<uint8_t> &image, const orbelrt::LoadedImage &original,
                      const char *which) {
  orbelrt::LoadedImage again = orbelrt::ReadImage(image.data(), image.size());
  if (again.status != orbelrt::ImageStatus::Ok) Fail(which, "rejected: " + again.message);
  if (again.stream != original.stream) Fail(which, "reads back as another stream");
  if (again.registerCount != original.registerCount) Fail(which, "reads back with another register count");
}

// The disassembler's verdict and output for the same bytes.
void CheckDisassembler(const uint8_t *data, size_t size, const orbelrt::LoadedImage &loaded) {
#ifdef ORBEL_FUZZ_DISASSEMBLER
  std::string text, error;
  bool accepted = orbeltool::DisassembleImage(std::vector<uint8_t>(data, data + size), &text, &error);
  if (accepted != (loaded.status == orbelrt::ImageStatus::Ok))
    Fail("the disassembler and the validator disagree", accepted ? "disassembled" : error);
  if (!accepted) {
    if (error.empty()) Fail("the disassembler rejected an image without a message");
    return;
  }
  size_t instructionLines = 0;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = std::min(text.find('\n', start), text.size());
    if (end > start && text[start] != '#' && text.compare(start, 2, "l_") != 0) ++instructionLines;
    start = end + 1;
  }
  if (instructionLines != orbelrt::DecodeStream(loaded.stream.data(), loaded.stream.size()).size())
    Fail("the disassembly does not have one line per instruction");
#else
  (void)data, (void)size, (void)loaded;
#endif
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  orbelrt::LoadedImage loaded = orbelrt::ReadImage(data, size);
  CheckDisassembler(data, size, loaded);
  if (loaded.status != orbelrt::ImageStatus::Ok) {
    if (loaded.message.empty()) Fail("a rejected image has no message");
    if (!loaded.stream.empty()) Fail("a rejected image kept a stream");
    return 0;
  }
  if (!loaded.message.empty()) Fail("an accepted image has a message", loaded.message);
  if (loaded.registerCount < orbelrt::kMinRegisterCount || loaded.registerCount > orbelrt::kMaxRegisterCount)
    Fail("register count outside the limits");
  if (loaded.stream.size() > orbelrt::kMaxStreamBytes) Fail("stream beyond the limit");

  uint32_t faultOffset = 0;
  std::string verdict =
      orbelrt::ValidateStream(loaded.stream.data(), loaded.stream.size(), loaded.registerCount, &faultOffset);
  if (!verdict.empty()) Fail("the accepted stream fails validation on its own", verdict);
  CheckDecoded(loaded.stream);

  uint32_t headerCount = orbelfuzz::ReadU32(data + 1);
  ExpectSameStream(orbelfuzz::MakeImage(headerCount, loaded.stream.data(), loaded.stream.size(), false),
                   loaded, "the stream packed raw");
  ExpectSameStream(orbelfuzz::MakeImage(headerCount, loaded.stream.data(), loaded.stream.size(), true),
                   loaded, "the stream packed compressed");
  return 0;
}
