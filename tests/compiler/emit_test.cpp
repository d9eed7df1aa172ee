// Emission: the compression rule both ways, repeated compiles and files.
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "compiler_fixture.h"

namespace orbelc::testing {
namespace {

// Pins the bytes that a loaded program compiles to, in memory through Image and on disk through
// CompileToFile. An image starts with nine bytes: a zero, the variable count at offset 1 and the
// unpacked stream length at offset 5, both 32-bit little-endian as Read32 decodes them. A zero
// length goes with a raw or empty stream; otherwise zlib data follows. The tests work on the state
// inherited from CompilerTest, so the message or image that one call leaves there is visible to
// the next.
uint32_t Read32(const uint8_t *p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }

class EmitTest : public CompilerTest {
 protected:
  // Copies the image out, because a later Load releases the memory that state holds. On null it
  // records a failure and returns an empty vector, so the caller's comparison still runs.
  std::vector<uint8_t> Image() {
    int32_t size = -1;
    const uint8_t *image = CompileToMem(state, &size);
    EXPECT_NE(image, nullptr);
    return image ? std::vector<uint8_t>(image, image + size) : std::vector<uint8_t>{};
  }
};

std::string Repeated(const std::string &line, int times) {
  std::string text = "var {[a], [b]}\n";
  for (int i = 0; i < times; ++i) text += line + "\n";
  return text;
}

TEST_F(EmitTest, EmptyOrLabelOnlyListGivesTheNineByteImage) {
  EXPECT_EQ(Image(), (std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 0, 0, 0}));  // before any load
  // Three variables put 3 into the count, while labels take no bytes, so nothing follows the
  // header.
  Load("var {[a], [b], [c]}\nx:\n@@:");
  EXPECT_EQ(Image(), (std::vector<uint8_t>{0, 3, 0, 0, 0, 0, 0, 0, 0}));
  Load("bogus");  // after a failed load: the empty list
  EXPECT_EQ(Image(), (std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(OptimizeCommands(state, 1), 1);
  EXPECT_EQ(Error(), "Unknown command: bogus, line 1");
}

TEST_F(EmitTest, ShortStreamStaysRaw) {
  ASSERT_EQ(Load("exit 7"), 1);
  // Byte 36 is the form, then come the opcode 0, the size 8, a zero and the operand 7 in four
  // bytes. Zlib framing would make eight bytes longer, so the length field stays 0 and the image
  // has 9 + 8 = 17 bytes.
  EXPECT_EQ(Image(), (std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 0, 0, 0, 36, 0, 8, 0, 7, 0, 0, 0}));
}

TEST_F(EmitTest, RepetitiveStreamIsCompressedToItsRawLength) {
  ASSERT_EQ(Load(Repeated("add u[a] u[b] 1", 1000)), 1);
  const std::vector<uint8_t> image = Image();
  ASSERT_GT(image.size(), 9u);
  EXPECT_EQ(Read32(&image[1]), 2u);
  const uint32_t unpacked = Read32(&image[5]);
  EXPECT_EQ(unpacked, 16000u);
  EXPECT_LT(image.size(), 1000u);
  std::vector<uint8_t> stream(unpacked);
  uLongf length = unpacked;
  ASSERT_EQ(uncompress(stream.data(), &length, image.data() + 9, uLong(image.size() - 9)), Z_OK);
  ASSERT_EQ(length, unpacked);
  for (size_t at = 0; at < stream.size(); at += 16) {
    ASSERT_EQ(stream[at], 131);
    ASSERT_EQ(stream[at + 1], 2);
    ASSERT_EQ(stream[at + 2], 16);
    // Each command has a four-byte head and three four-byte operands, so the third operand, the
    // immediate 1, sits at 4 + 2 * 4 = 12.
    ASSERT_EQ(Read32(&stream[at + 12]), 1u);
  }
}

TEST_F(EmitTest, CompressPayloadKeepsOnlyAGain) {
  std::vector<uint8_t> out;
  const uint8_t noise[8] = {1, 200, 3, 77, 5, 99, 7, 13};
  EXPECT_FALSE(CompressPayload(noise, sizeof noise, 9, out));
  const std::vector<uint8_t> zeros(4096, 0);
  ASSERT_TRUE(CompressPayload(zeros.data(), zeros.size(), 9, out));
  EXPECT_LT(out.size(), zeros.size());
}

TEST_F(EmitTest, CompilesAreRepeatableAndReadOnly) {
  ASSERT_EQ(Load(Repeated("set u[a] 1", 3)), 1);
  const std::string listing = GetAssembly(state);
  const std::vector<uint8_t> first = Image();
  EXPECT_EQ(Image(), first);
  EXPECT_EQ(GetAssembly(state), listing);
  EXPECT_TRUE(state.hasLastImage);
  Load("");
  EXPECT_FALSE(state.hasLastImage);  // a load releases the image
}

TEST_F(EmitTest, NothingToDoWhenNoProgramIsSet) {
  state.noProgram = true;
  int32_t size = 1234;
  EXPECT_EQ(CompileToMem(state, &size), nullptr);
  // The refusal comes before size is written, so the caller's value survives.
  EXPECT_EQ(size, 1234);
  EXPECT_EQ(Error(), "Nothing to do");
  state.lastError.clear();
  // The message is about the program and not the path: that check comes before the file is
  // created.
  EXPECT_EQ(CompileToFile(state, "/nonexistent-dir/x.obx"), 0);
  EXPECT_EQ(Error(), "Nothing to do");
  state.lastError.clear();
  EXPECT_EQ(OptimizeCommands(state, 0), 0);
  EXPECT_EQ(Error(), "Nothing to do");
}

class FileTest : public EmitTest {
 protected:
  void SetUp() override {
    folder = std::filesystem::temp_directory_path() /
             ("orbelc_emit_" + std::to_string(::getpid()) + "_" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Files left by an earlier process with the same id would upset the counts of FilesInFolder.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
  }
  void TearDown() override { std::filesystem::remove_all(folder); }
  std::vector<uint8_t> ReadFile(const std::filesystem::path &path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  // CompileToFile under a file size limit, so that the write fails half way.
  int32_t CompileWithFileSizeLimit(const std::string &path, rlim_t bytes) {
    struct rlimit saved {};
    EXPECT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // SIGXFSZ ends the process by default; once it is ignored, a write past the limit fails with
    // an error instead.
    auto previous = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limited = saved;
    // Only the soft limit drops, so the saved value can be restored without privileges.
    limited.rlim_cur = bytes;
    EXPECT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    const int32_t result = CompileToFile(state, path.c_str());
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);
    return result;
  }
  size_t FilesInFolder() { return size_t(std::distance(std::filesystem::directory_iterator(folder), {})); }
  std::filesystem::path folder;
};

TEST_F(FileTest, WritesAndReplacesTheFile) {
  const std::string path = (folder / "out.obx").string();
  { std::ofstream(path) << std::string(5000, 'x'); }
  ASSERT_EQ(Load("exit 1"), 1);
  ASSERT_EQ(CompileToFile(state, path.c_str()), 1);
  // The old file of 5000 bytes is longer than the image, so a tail left behind by an overwrite
  // would show here.
  EXPECT_EQ(ReadFile(path), (std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 0, 0, 0, 36, 0, 8, 0, 1, 0, 0, 0}));
  EXPECT_FALSE(state.hasLastImage);
  EXPECT_EQ(FilesInFolder(), 1u);
  EXPECT_EQ(Image().size(), 17u);  // a compile to memory after it releases nothing twice
  EXPECT_EQ(CompileToFile(state, path.c_str()), 1);
}

TEST_F(FileTest, MissingFolderOrFolderName) {
  ASSERT_EQ(Load("exit 1"), 1);
  const std::string missing = (folder / "no" / "such.obx").string();
  EXPECT_EQ(CompileToFile(state, missing.c_str()), 0);
  EXPECT_EQ(Error(), "Can't create file: " + missing);
  const std::string directory = folder.string();
  EXPECT_EQ(CompileToFile(state, directory.c_str()), 0);
  EXPECT_EQ(Error(), "Can't create file: " + directory);
  EXPECT_EQ(CompileToFile(state, ""), 0);
  EXPECT_EQ(Error(), "Can't create file: ");
  EXPECT_EQ(FilesInFolder(), 0u);
}

TEST_F(FileTest, FailedWriteIsReportedAndLeavesNoPartialFile) {
  ASSERT_EQ(Load("exit 1"), 1);  // a 17-byte image
  if (std::filesystem::exists("/dev/full")) {
    EXPECT_EQ(CompileToFile(state, "/dev/full"), 0);
    EXPECT_EQ(Error(), "Can't create file: /dev/full");
  }
  const std::string path = (folder / "out.obx").string();
  // Twelve of the 17 bytes fit, so the write starts well and then fails.
  EXPECT_EQ(CompileWithFileSizeLimit(path, 12), 0);
  EXPECT_EQ(Error(), "Can't create file: " + path);
  EXPECT_EQ(FilesInFolder(), 0u);
}

TEST_F(FileTest, FailedReplaceKeepsTheOldFile) {
  const std::string path = (folder / "keep.obx").string();
  { std::ofstream(path) << "old"; }
  ASSERT_EQ(Load("exit 1"), 1);
  EXPECT_EQ(CompileWithFileSizeLimit(path, 12), 0);
  EXPECT_EQ(ReadFile(path), (std::vector<uint8_t>{'o', 'l', 'd'}));
  // The count of 1 also rules out a leftover temporary file beside the old one.
  EXPECT_EQ(FilesInFolder(), 1u);
}

}  // namespace
}  // namespace orbelc::testing
