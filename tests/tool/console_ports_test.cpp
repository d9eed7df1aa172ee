// The standard console ports, driven directly through their handler with
// register cells of our own and pipes standing in for the terminal.
#include <fcntl.h>
#include <unistd.h>

#include <bit>
#include <cmath>
#include <limits>
#include <thread>

#include <gtest/gtest.h>

#include "console.h"
#include "console_ports.h"

namespace orbeltool {
namespace {

// Owns both ends of a pipe. CloseWriter leaves -1 in its slot so that the destructor does not
// close that descriptor a second time.
struct Pipe {
  int fds[2];
  Pipe() { EXPECT_EQ(pipe(fds), 0); }
  ~Pipe() {
    for (int fd : fds)
      if (fd >= 0) close(fd);
  }
  int reader() const { return fds[0]; }
  int writer() const { return fds[1]; }
  // The tests send before anything reads, so the text must fit the pipe's buffer or write would
  // block.
  void Send(const std::string &text) { ASSERT_EQ(write(fds[1], text.data(), text.size()), ssize_t(text.size())); }
  void CloseWriter() {
    close(fds[1]);
    fds[1] = -1;
  }
  // Whatever is in the pipe now, without waiting.
  std::string Drain() {
    // The flag stays set after the call. With the writer still open, an empty pipe makes read
    // return -1 instead of blocking, which ends the loop.
    fcntl(fds[0], F_SETFL, O_NONBLOCK);
    std::string text;
    char buffer[4096];
    ssize_t n;
    while ((n = read(fds[0], buffer, sizeof buffer)) > 0) text.append(buffer, size_t(n));
    return text;
  }
};

uint32_t FloatBits(float value) { return std::bit_cast<uint32_t>(value); }

struct FormatCase {
  PortAction action;
  std::vector<uint32_t> values;
  std::string text;
};

TEST(ConsolePorts, FormatsEachPrintingPort) {
  // The values are raw 32-bit register cells and the action alone decides how they read:
  // 0xFFFFFFFF prints as -1 when signed, and 0x10A prints as a line feed because its low byte is
  // 0x0A. Number ports put blanks between values and end the line; PrintChars adds nothing.
  const FormatCase cases[] = {
      {PortAction::PrintUnsigned, {7}, "7\n"},
      {PortAction::PrintUnsigned, {0, 4294967295u, 12}, "0 4294967295 12\n"},
      {PortAction::PrintSigned, {0xFFFFFFFFu, 0x80000000u, 5}, "-1 -2147483648 5\n"},
      {PortAction::PrintFloat, {FloatBits(1.0f), FloatBits(0.1f), FloatBits(-0.0f)}, "1 0.1 -0\n"},
      {PortAction::PrintFloat, {FloatBits(1e10f), FloatBits(3.4028235e38f)}, "1e+10 3.4028235e+38\n"},
      {PortAction::PrintFloat,
       {FloatBits(std::numeric_limits<float>::infinity()), FloatBits(-std::numeric_limits<float>::infinity())},
       "inf -inf\n"},
      {PortAction::PrintChars, {'H', 'i', 0x10Au}, "Hi\n"},  // only the low byte counts
      {PortAction::ReadInteger, {1}, ""},
  };
  for (const FormatCase &c : cases) EXPECT_EQ(FormatOutput(c.action, c.values), c.text);
}

TEST(ConsolePorts, FloatTextReadsBackAsTheSameValue) {
  // 16777217 is 2^24 + 1, which a float cannot hold, so that literal is already rounded to
  // 16777216 before it is printed.
  for (float value : {1.0f / 3.0f, 123456.789f, 1e-30f, 16777217.0f, -2.5e-7f}) {
    std::string text = FormatOutput(PortAction::PrintFloat, std::vector<uint32_t>{FloatBits(value)});
    EXPECT_EQ(std::strtof(text.c_str(), nullptr), value) << text;
  }
}

TEST(ConsolePorts, HandlerDispatchesByPortDirectionAndInstance) {
  Pipe out;
  Console console(-1, out.writer());
  ORBEL_cpu *cpu = ORBEL_new(), *otherCpu = ORBEL_new();
  ASSERT_NE(cpu, nullptr);
  ASSERT_NE(otherCpu, nullptr);
  BindConsole(cpu, &console);
  // The bits of b tell the two printing ports apart: port 1 shows them as -2, port 0 as
  // 4294967294.
  uint32_t a = 1, b = 0xFFFFFFFEu;
  ConsolePortHandler(cpu, 1, ORBEL_PORT_OUT, &a, &b, nullptr);
  ConsolePortHandler(cpu, 0, ORBEL_PORT_OUT, &b, nullptr, nullptr);
  ConsolePortHandler(cpu, 1, ORBEL_PORT_IN, &a, nullptr, nullptr);   // printing port used with in
  ConsolePortHandler(cpu, 7, ORBEL_PORT_OUT, &a, nullptr, nullptr);  // no such console port
  ConsolePortHandler(otherCpu, 1, ORBEL_PORT_OUT, &a, nullptr, nullptr);  // not bound
  BindConsole(cpu, nullptr);
  ConsolePortHandler(cpu, 1, ORBEL_PORT_OUT, &a, nullptr, nullptr);  // unbound again
  ORBEL_free(cpu);
  ORBEL_free(otherCpu);
  console.Flush();
  // Only the first two calls print. The other four must add no text, and the in on a printing port
  // must leave its cell unchanged.
  EXPECT_EQ(out.Drain(), "1 -2\n4294967294\n");
  EXPECT_EQ(a, 1u);
}

TEST(ConsolePorts, ReadsSignedDecimalsModulo32Bits) {
  Pipe in;
  Console console(in.reader(), -1);
  in.Send("  12\t-7\n+3 4294967295 -2147483648 99999999999 x 5");
  in.CloseWriter();
  // The last value does not fit 32 bits and wraps: 99999999999 - 23 * 4294967296 = 1215752191.
  const uint32_t expected[] = {12, uint32_t(-7), 3, 0xFFFFFFFFu, 0x80000000u, uint32_t(99999999999ull)};
  for (uint32_t value : expected) {
    EXPECT_EQ(console.ReadInteger(), value);
    EXPECT_FALSE(console.AtEnd());
  }
  // A word that is no number acts like the end of input: the read gives 0 and AtEnd turns true,
  // although a 5 still follows.
  EXPECT_EQ(console.ReadInteger(), 0u);  // "x" is not a number
  EXPECT_TRUE(console.AtEnd());
}

TEST(ConsolePorts, EndFlagIsSetOnlyWhenAReadFindsNothing) {
  Pipe in;
  Console console(in.reader(), -1);
  in.Send("5");  // a last number without a line end still counts
  in.CloseWriter();
  // Starting at 9, a value no read here should give, shows that the cells were really written.
  uint32_t value = 9, flag = 9;
  PerformPortAction(console, PortAction::ReadInteger, &value, nullptr, nullptr);
  PerformPortAction(console, PortAction::ReadEndFlag, &flag, nullptr, nullptr);
  EXPECT_EQ(value, 5u);
  EXPECT_EQ(flag, 0u);
  uint32_t second = 9, third = 9;
  // One action fills each cell it is given, and null stands for an operand not used. Both reads
  // find nothing here, so both cells become 0 and the flag turns 1.
  PerformPortAction(console, PortAction::ReadInteger, &second, &third, nullptr);
  PerformPortAction(console, PortAction::ReadEndFlag, &flag, &value, nullptr);
  EXPECT_EQ(second, 0u);
  EXPECT_EQ(third, 0u);
  EXPECT_EQ(flag, 1u);
  EXPECT_EQ(value, 1u);
}

TEST(ConsolePorts, ReadsBytesUntilTheEnd) {
  Pipe in;
  Console console(in.reader(), -1);
  in.Send("a\xFF");
  in.CloseWriter();
  uint32_t a = 0, b = 0, c = 0;
  // Three cells for two bytes: the third read meets the end and gives 0xFFFFFFFF, which cannot be
  // confused with the byte 0xFF, stored as 255.
  PerformPortAction(console, PortAction::ReadByte, &a, &b, &c);
  EXPECT_EQ(a, uint32_t('a'));
  EXPECT_EQ(b, 0xFFu);
  EXPECT_EQ(c, 0xFFFFFFFFu);
  EXPECT_TRUE(console.AtEnd());
}

TEST(ConsolePorts, OutputWaitsUntilFlushOrRead) {
  Pipe in, out;
  Console console(in.reader(), out.writer());
  uint32_t question = '?';
  PerformPortAction(console, PortAction::PrintChars, &question, nullptr, nullptr);
  EXPECT_EQ(out.Drain(), "");
  in.Send("1\n");
  uint32_t answer = 0;
  PerformPortAction(console, PortAction::ReadInteger, &answer, nullptr, nullptr);
  EXPECT_EQ(out.Drain(), "?");  // the prompt is out before the program waits for input
  EXPECT_EQ(answer, 1u);
}

TEST(ConsolePorts, LargeOutputIsWrittenWithoutWaitingForTheEnd) {
  Pipe out;
  ASSERT_GT(fcntl(out.writer(), F_SETPIPE_SZ, 4 * Console::kFlushThreshold), 0);  // room for it all
  Console console(-1, out.writer());
  std::string line(1000, 'x');
  // Hands over more than kFlushThreshold bytes without calling Flush, so whatever Drain finds was
  // written by Console on its own.
  for (size_t written = 0; written <= Console::kFlushThreshold; written += line.size()) console.Write(line);
  EXPECT_GE(out.Drain().size(), Console::kFlushThreshold);
}

TEST(ConsolePorts, CancelWakesAReadWaitingForInput) {
  Pipe in;  // the writer stays open: without Cancel the read would wait forever
  Console console(in.reader(), -1);
  uint32_t value = 9;
  std::thread reader([&] { value = console.ReadInteger(); });
  // Gives the thread time to block in its read. Should Cancel come first after all, the same
  // results are expected.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  console.Cancel();
  // value belongs to the reader thread until the join; looking at it earlier would be a data race.
  reader.join();
  EXPECT_EQ(value, 0u);
  EXPECT_TRUE(console.AtEnd());
}

TEST(ConsolePorts, DescriptionListsEveryPort) {
  std::string text = DescribeConsolePorts();
  // The blank after the number keeps "port 1 " from being found inside a longer number such as
  // "port 10 ".
  for (const ConsolePort &entry : kConsolePorts)
    EXPECT_NE(text.find("port " + std::to_string(entry.port) + " "), std::string::npos);
}

}  // namespace
}  // namespace orbeltool
