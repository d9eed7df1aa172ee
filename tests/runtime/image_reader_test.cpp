// Reading images: header fields, raw and compressed payloads, limits.
#include <sys/resource.h>

#include <gtest/gtest.h>

#include "image.h"
#include "program_builder.h"

namespace orbelrt::test {
namespace {

// Builds images by hand or through Program, passes them to ReadImage, and checks the status,
// stream, register count, message and fault offset that come back. An image starts with nine
// header bytes: a reserved byte, then the register count and the unpacked size, both
// little-endian. An unpacked size of zero means the instruction stream follows as it is, while a
// nonzero size means it is zlib data. The rejection tests that inspect the stream expect it to be
// empty, so a caller gets no partial program from those failures. The last test exercises
// DecodeStream and OpcodeMnemonic, which need no header.
std::vector<uint8_t> Header(uint32_t registers, uint32_t unpacked) {
  std::vector<uint8_t> image{0};
  PutLittle32(image, registers);
  PutLittle32(image, unpacked);
  return image;
}

LoadedImage Read(const std::vector<uint8_t> &image) { return ReadImage(image.data(), image.size()); }

// Register 0 exists in every register file, so tests using this program depend only on the
// declared count.
Program OneInstruction() {
  Program p;
  p.Add(kU, Opcode::Inc, {0});
  return p;
}

TEST(ImageReader, EmptyRawImageIsTheEmptyProgram) {
  LoadedImage image = Read(Header(0, 0));
  EXPECT_EQ(image.status, ImageStatus::Ok);
  EXPECT_TRUE(image.stream.empty());
  EXPECT_EQ(image.registerCount, 255u);
}

TEST(ImageReader, ShorterThanHeaderIsRejected) {
  // Lengths 0 to 8 all lack part of the header; nine zero bytes are already a valid image, as the
  // test above shows.
  for (size_t length = 0; length < 9; ++length) {
    std::vector<uint8_t> image = Header(0, 0);
    image.resize(length);
    EXPECT_EQ(Read(image).status, ImageStatus::TooShort) << length;
  }
  // The length 20 would cover a header, so the null pointer itself has to cause the rejection.
  EXPECT_EQ(ReadImage(nullptr, 20).status, ImageStatus::TooShort);
}

TEST(ImageReader, RegisterFileSize) {
  // A declared count below 255 is raised to 255, and from there up to the limit it is taken as
  // given: 1 gives 255 cells, 256 gives 256.
  const struct {
    uint32_t declared, cells;
  } cases[] = {{0, 255}, {1, 255}, {255, 255}, {256, 256}, {1000, 1000}, {kMaxRegisterCount, kMaxRegisterCount}};
  for (const auto &c : cases) {
    LoadedImage image = Read(OneInstruction().Image(c.declared));
    EXPECT_EQ(image.status, ImageStatus::Ok) << c.declared;
    EXPECT_EQ(image.registerCount, c.cells) << c.declared;
  }
}

TEST(ImageReader, RegisterCountBeyondLimitOrNegativeIsRejected) {
  // The last two values are negative when read as signed, so a signed comparison with the limit
  // alone would let them through.
  for (uint32_t declared : {kMaxRegisterCount + 1, 0x80000000u, 0xFFFFFFFFu}) {
    LoadedImage image = Read(OneInstruction().Image(declared));
    EXPECT_EQ(image.status, ImageStatus::TooManyRegisters) << declared;
    EXPECT_TRUE(image.stream.empty());
  }
}

TEST(ImageReader, ReservedBytesAreIgnored) {
  Program p;
  p.Add(kU, Opcode::Inc, {3});
  std::vector<uint8_t> image = p.Image();
  image[0] = 0xAB;
  image[9 + 3] = 0xCD;  // reserved byte of the instruction
  LoadedImage loaded = Read(image);
  ASSERT_EQ(loaded.status, ImageStatus::Ok);
  EXPECT_EQ(loaded.stream.size(), 8u);
}

TEST(ImageReader, CompressedPayloadInflates) {
  Program p;
  // Two hundred equal 12-byte instructions make 2400 bytes that pack well, so the image stays
  // smaller than the stream even with its header.
  for (int i = 0; i < 200; ++i) p.Add(kUM2, Opcode::Add, {1, 7});
  std::vector<uint8_t> image = p.CompressedImage(300);
  ASSERT_LT(image.size(), p.Stream().size());
  LoadedImage loaded = Read(image);
  ASSERT_EQ(loaded.status, ImageStatus::Ok) << loaded.message;
  EXPECT_EQ(loaded.stream, p.Stream());
  EXPECT_EQ(loaded.registerCount, 300u);
}

TEST(ImageReader, CompressedPayloadFaultsAreRejected) {
  Program p;
  for (int i = 0; i < 50; ++i) p.Add(kUM2, Opcode::Add, {1, 7});
  const std::vector<uint8_t> good = p.CompressedImage();
  const uint32_t n = static_cast<uint32_t>(p.Stream().size());

  // Rewrites only bytes 5 to 8, the unpacked size, and leaves the payload intact. The stream has
  // 50 * 12 = 600 bytes, so n - 12 claims 588, a whole number of instructions: the size mismatch
  // has to be noticed while inflating, because the shortened stream would pass as valid.
  auto withUnpacked = [&](uint32_t unpacked) {
    std::vector<uint8_t> image = good;
    for (int i = 0; i < 4; ++i) image[5 + i] = static_cast<uint8_t>(unpacked >> (8 * i));
    return image;
  };
  std::vector<uint8_t> truncated = good;
  // Removes the four-byte checksum that ends zlib data and two bytes of the deflate data before
  // it.
  truncated.resize(good.size() - 6);
  std::vector<uint8_t> corrupted = good;
  // Index 12 is the fourth payload byte, past the two-byte zlib header, so the damage lies in the
  // deflate data.
  corrupted[12] ^= 0x55;
  std::vector<uint8_t> garbage = Header(0, 64);
  garbage.insert(garbage.end(), 40, 0x77);

  const struct {
    const char *name;
    std::vector<uint8_t> image;
    ImageStatus status;
  } cases[] = {
      {"unpacked size larger than the stream", withUnpacked(n + 4), ImageStatus::InflateFailed},
      {"unpacked size smaller than the stream", withUnpacked(n - 12), ImageStatus::InflateFailed},
      {"truncated payload", truncated, ImageStatus::InflateFailed},
      {"corrupted payload", corrupted, ImageStatus::InflateFailed},
      {"not zlib at all", garbage, ImageStatus::InflateFailed},
      {"empty payload", Header(0, 8), ImageStatus::InflateFailed},
      {"negative unpacked size", withUnpacked(0xFFFFFFF0u), ImageStatus::StreamTooLarge},
      {"unpacked size beyond the limit", withUnpacked(kMaxStreamBytes + 4), ImageStatus::StreamTooLarge},
  };
  // The status tells a failed inflate from a size refused by the limit, but both must leave a
  // message and no stream.
  for (const auto &c : cases) {
    LoadedImage loaded = Read(c.image);
    EXPECT_EQ(loaded.status, c.status) << c.name;
    EXPECT_TRUE(loaded.stream.empty()) << c.name;
    EXPECT_FALSE(loaded.message.empty()) << c.name;
  }
}

TEST(ImageReader, LargeCompressedStreamInflatesThroughGrowingBuffer) {
  Program p;
  // Makes 360,000 bytes, above the 262,144 asserted below. The changing immediate helps to expose
  // a piece copied to the wrong offset.
  for (int i = 0; i < 30000; ++i) p.Add(kUM2, Opcode::Add, {1, static_cast<uint32_t>(i % 7)});
  ASSERT_GT(p.Stream().size(), 256u * 1024);
  LoadedImage loaded = Read(p.CompressedImage());
  ASSERT_EQ(loaded.status, ImageStatus::Ok) << loaded.message;
  EXPECT_EQ(loaded.stream, p.Stream());
}

// A 14-byte image that claims 256 MiB of stream must not make the reader
// allocate and touch that much before the inflate fails.
TEST(ImageReader, HugeClaimedUnpackedSizeCostsOnlyWhatInflates) {
  std::vector<uint8_t> image = Header(0, kMaxStreamBytes);
  // A valid two-byte zlib header, then a stored block that breaks off inside its length fields, so
  // inflate produces no output and runs out of input.
  image.insert(image.end(), {0x78, 0x9c, 0x00, 0x00, 0x00});
  // ru_maxrss is a high-water mark that never falls, counted in KiB on Linux, so the difference
  // shows only growth beyond the earlier peak.
  auto peakResidentKiB = [] {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
  };
  const long before = peakResidentKiB();
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Read(image).status, ImageStatus::InflateFailed);
  EXPECT_LT(peakResidentKiB() - before, 64 * 1024) << "peak resident memory grew by more than 64 MiB";
}

TEST(ImageReader, InvalidStreamIsRejectedWithItsOffset) {
  Program p;
  // The default file has registers 0 to 254, so the second instruction is the bad one, and it
  // starts at offset 8, after the first.
  p.Add(kU, Opcode::Inc, {0}).Add(kU, Opcode::Inc, {255});
  LoadedImage loaded = Read(p.Image());
  EXPECT_EQ(loaded.status, ImageStatus::InvalidStream);
  EXPECT_EQ(loaded.faultOffset, 8u);
  EXPECT_TRUE(loaded.stream.empty());
  EXPECT_NE(loaded.message.find("register 255"), std::string::npos) << loaded.message;
}

TEST(ImageReader, DecodeStreamAndMnemonics) {
  Program p;
  // The sizes are 12, 16 and 8 bytes, which puts the instructions at 0, 12 and 28.
  p.Add(kUM2, Opcode::Set, {1, 0xDEADBEEF}).Add(kURM, Opcode::Aget, {1, 2, 3}).Add(kL, Opcode::Jmp, {0});
  std::vector<DecodedInstruction> decoded = DecodeStream(p.Stream().data(), p.Stream().size());
  ASSERT_EQ(decoded.size(), 3u);
  EXPECT_EQ(decoded[0].address, 0u);
  EXPECT_EQ(decoded[0].count, 2);
  EXPECT_EQ(decoded[0].operands[1], 0xDEADBEEFu);
  EXPECT_EQ(decoded[1].address, 12u);
  EXPECT_EQ(decoded[1].form, kURM);
  EXPECT_EQ(decoded[1].size, 16);
  EXPECT_EQ(decoded[1].operands[2], 3u);
  EXPECT_EQ(decoded[2].address, 28u);
  EXPECT_STREQ(OpcodeMnemonic(decoded[2].opcode), "jmp");
  EXPECT_STREQ(OpcodeMnemonic(0), "exit");
  EXPECT_STREQ(OpcodeMnemonic(39), "afree");
  EXPECT_EQ(OpcodeMnemonic(kOpcodeCount), nullptr);

  // A stream that breaks off decodes up to the break, never past its end.
  std::vector<uint8_t> broken = p.Stream();
  // Overwrites the size byte of the second instruction with a size no instruction has, so only the
  // first one decodes.
  broken[12 + 2] = 99;
  EXPECT_EQ(DecodeStream(broken.data(), broken.size()).size(), 1u);
  // Ten bytes are fewer than the 12 the first instruction needs, so nothing decodes.
  EXPECT_EQ(DecodeStream(broken.data(), 10).size(), 0u);
}

}  // namespace
}  // namespace orbelrt::test
