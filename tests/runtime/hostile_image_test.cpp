// Random and mutated images: the reader never fails to decide, and whatever
// it accepts runs without touching memory outside the instance (run this
// under AddressSanitizer) and stays pausable.
#include <random>

#include "host_harness.h"
#include "image.h"
#include "orbel/instruction_codec.h"

namespace orbelrt::test {
namespace {

// Writes back through every operand it is given, whatever the direction, so host writes land in
// guest registers in the middle of a run. A cell may be null and is skipped. With ports 0 to 3 the
// values stay between 0 and 24: port 3 and an old value of 6 give 21 + 2 = 23.
void ScribblingHandler(ORBEL_cpu *, int32_t port, int32_t, uint32_t *r1, uint32_t *r2, uint32_t *r3) {
  for (uint32_t *cell : {r1, r2, r3})
    if (cell) *cell = static_cast<uint32_t>(port) * 7 + (*cell & 3);
}

// Mostly well-formed instructions with register operands near the file's
// end and targets near instruction starts, so that many pass validation.
std::vector<uint8_t> RandomStream(std::mt19937 &rng) {
  auto pick = [&](uint32_t n) { return static_cast<uint32_t>(rng() % n); };
  std::vector<uint8_t> stream;
  const int length = 1 + static_cast<int>(pick(12));
  for (int i = 0; i < length; ++i) {
    uint8_t opcode = static_cast<uint8_t>(pick(kOpcodeCount));
    int count = 1 + static_cast<int>(pick(3));
    // Redraws the count while the opcode has no shape for it, but gives up after eight tries, so
    // an unmatched pair can still go out.
    for (int tries = 0; tries < 8 && ShapeOf(opcode, count) == Shape::None; ++tries) count = 1 + static_cast<int>(pick(3));
    uint8_t form = static_cast<uint8_t>(orbelisa::FirstFormCode(count) + pick(orbelisa::FormsWith(count)));
    uint8_t size = orbelisa::LengthOf(count);
    // Each of these three corruptions hits about one instruction in 40, rare enough that many
    // streams stay valid.
    if (pick(40) == 0) opcode = static_cast<uint8_t>(pick(256));
    if (pick(40) == 0) form = static_cast<uint8_t>(pick(256));
    if (pick(40) == 0) size = static_cast<uint8_t>(pick(20));
    const uint8_t reserved = static_cast<uint8_t>(pick(256));
    orbelisa::Instruction instruction{form, opcode, static_cast<uint8_t>(count), {0, 0, 0}};
    for (int k = 0; k < count; ++k) {
      uint32_t value;
      switch (pick(4)) {
        case 0: value = pick(8); break;                          // low registers
        case 1: value = 250 + pick(10); break;                   // around the file's end
        case 2: value = 4 * pick(static_cast<uint32_t>(length) * 4 + 2); break;  // maybe a target
        default: value = static_cast<uint32_t>(rng()); break;    // anything
      }
      instruction.operands[k] = value;
    }
    // Encoded, then the size and reserved bytes as picked (maybe wrong).
    const size_t at = stream.size();
    orbelisa::AppendInstruction(stream, instruction);
    stream[at + 2] = size;
    stream[at + 3] = reserved;
  }
  return stream;
}

// The image must be one the reader accepts, because the start is asserted. A failed ASSERT here
// returns from this helper only; the calling test goes on.
void RunBriefly(ORBEL_cpu *cpu, const std::vector<uint8_t> &image) {
  SetCode(cpu, image);
  ASSERT_EQ(ORBEL_start(cpu), 1);
  // Waits about a millisecond at least if the program keeps running, since it may loop forever.
  for (int i = 0; i < 20 && ORBEL_isrunning(cpu); ++i) std::this_thread::sleep_for(std::chrono::microseconds(50));
  // A program that has already ended gives 0 here and skips the resume. The second pause goes
  // unchecked because the resumed run may end first.
  if (ORBEL_pause(cpu)) {
    ASSERT_EQ(ORBEL_resume(cpu), 1);
    ORBEL_pause(cpu);
  }
  // The instance is shared by all images of a test, so its state is put back before the next one.
  ORBEL_reset(cpu);
}

TEST(HostileImages, RandomStreams) {
  // The fixed seed makes a failing index repeatable; adding or reordering a draw changes every
  // later image.
  std::mt19937 rng(12345);
  ORBEL_cpu *cpu = ORBEL_new();
  for (int port = 0; port < 4; ++port) ORBEL_addioporthandler(cpu, port, ScribblingHandler);
  int accepted = 0;
  for (int i = 0; i < 3000; ++i) {
    std::vector<uint8_t> stream = RandomStream(rng);
    const uint32_t registers = rng() % 3 == 0 ? 256 + rng() % 8 : 0;
    std::vector<uint8_t> image =
        i % 4 == 0 ? Program::CompressedImageOf(stream, registers) : Program::RawImage(stream, registers);
    LoadedImage loaded = ReadImage(image.data(), image.size());
    // A message is present exactly when the image is refused.
    ASSERT_EQ(loaded.status == ImageStatus::Ok, loaded.message.empty());
    if (loaded.status != ImageStatus::Ok) continue;
    ++accepted;
    size_t decodedBytes = 0;
    // The decoded sizes must add up to the whole stream, with no byte skipped or counted twice.
    for (const DecodedInstruction &d : DecodeStream(loaded.stream.data(), loaded.stream.size())) decodedBytes += d.size;
    ASSERT_EQ(decodedBytes, loaded.stream.size());
    RunBriefly(cpu, image);
  }
  // Without this floor the test could pass with nearly every stream refused and nothing run.
  EXPECT_GT(accepted, 200) << "the generator should produce many valid programs";
  ORBEL_free(cpu);
}

TEST(HostileImages, MutatedImages) {
  std::mt19937 rng(777);
  Program p;
  // The Call target 72 is the offset of the Jmp after it: 12 + 12 + 16 + 16 + 8 + 8. Changing the
  // instructions before it means recomputing it.
  p.Add(kUM2, Opcode::Anew, {1, 16})
      .Add(kUM2, Opcode::Set, {2, 3})
      .Add(kURR, Opcode::Aset, {1, 2, 2})
      .Add(kURM, Opcode::Aget, {1, 3, 3})
      .Add(kU, Opcode::Out, {3})
      .Add(kL, Opcode::Call, {72})
      .Add(kUM, Opcode::Jmp, {0})
      .Add(kU, Opcode::Push, {3})
      .Add(kU, Opcode::Pop, {4})
      .Add(kUM, Opcode::Ret, {0});
  const std::vector<uint8_t> images[2] = {p.Image(), p.CompressedImage()};
  ORBEL_cpu *cpu = ORBEL_new();
  ORBEL_addioporthandler(cpu, 0, ScribblingHandler);
  for (int i = 0; i < 800; ++i) {
    std::vector<uint8_t> image = images[i % 2];
    const int flips = 1 + static_cast<int>(rng() % 4);
    // Flips may hit the same bit twice and cancel, so an image can come through unchanged.
    for (int f = 0; f < flips; ++f) image[rng() % image.size()] ^= static_cast<uint8_t>(1u << (rng() % 8));
    // Cuts one image in eight to a shorter length, possibly to nothing.
    if (rng() % 8 == 0) image.resize(rng() % image.size());
    LoadedImage loaded = ReadImage(image.data(), image.size());
    // Refused images still go through ORBEL_setcode, so the public entry point meets them too, but
    // they are not started.
    if (loaded.status == ImageStatus::Ok) RunBriefly(cpu, image);
    else ORBEL_setcode(cpu, image.data(), static_cast<int32_t>(image.size()));
  }
  ORBEL_free(cpu);
}

}  // namespace
}  // namespace orbelrt::test
