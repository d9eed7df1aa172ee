/*
 * Compiles test programs through the library's C interface, runs the image on a fresh machine, and
 * checks that the listing and the image agree. A run resets the one file-wide console, lets the
 * machine's port handler fill its output, and copies that output once the machine is freed. Since
 * every run shares that console, runs must not overlap. The listing check needs no machine: it
 * walks the text and the decoded instruction stream in step.
 */
#include "program_host.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <chrono>
#include <mutex>
#include <sstream>
#include <thread>
#include <type_traits>

#include "image.h"
#include "orbel/orbelc.h"
#include "orbel/orbelrt.h"

namespace orbel_optimizer_tests {

namespace {

// File-wide because the port handler is given no context of its own. The handler and Run both take
// the lock before they touch the other fields.
struct Console {
  std::mutex lock;
  std::string input;
  // Index of the next unread byte of the input, shared by number and character reads, so the two
  // can be mixed.
  size_t inputAt = 0;
  // Set by a read that fails, not by taking the last byte, and kept until the next Run. Port 6
  // reports it as 1 or 0.
  bool endOfInput = false;
  std::string output;
};
Console console;

template <typename T>
void AppendNumber(std::string &out, T value) {
  // Large enough for the longest 32-bit integer and for the shortest exact form of a float, so the
  // error code needs no check. No terminator is written, hence the append by pointer range.
  char text[48];
  auto result = std::to_chars(text, text + sizeof text, value);
  out.append(text, result.ptr);
}

// Serves all ports from 0 to 6. A null register pointer is skipped, so one call handles one to
// three operands.
void ConsolePort(ORBEL_cpu *, int32_t port, int32_t direction, uint32_t *r1, uint32_t *r2, uint32_t *r3) {
  std::lock_guard<std::mutex> guard(console.lock);
  uint32_t *registers[3] = {r1, r2, r3};
  // The values of one call share a line: 5 and 7 on port 0 give "5 7" and a line feed. The
  // separator depends on the first register present, not on the first slot.
  if (direction == ORBEL_PORT_OUT && port >= 0 && port <= 2) {
    bool first = true;
    for (uint32_t *r : registers) {
      if (!r) continue;
      if (!first) console.output += ' ';
      first = false;
      if (port == 0) AppendNumber(console.output, *r);
      // The same bits read differently by port: 0xFFFFFFFF is 4294967295 on port 0 and -1 here.
      if (port == 1) AppendNumber(console.output, static_cast<int32_t>(*r));
      if (port == 2) AppendNumber(console.output, std::bit_cast<float>(*r));
    }
    console.output += '\n';
  } else if (direction == ORBEL_PORT_OUT && port == 3) {
    // Only the low byte counts, and no separator or line feed is added: 0x141 prints "A".
    for (uint32_t *r : registers)
      if (r) console.output += static_cast<char>(*r & 0xFF);
  } else if (direction == ORBEL_PORT_IN) {
    // Several registers in one call are filled in order, each taking the next number or byte.
    for (uint32_t *r : registers) {
      if (!r) continue;
      if (port == 4) {
        // The cast matters because std::isspace is undefined for negative char values.
        while (console.inputAt < console.input.size() && std::isspace(static_cast<unsigned char>(console.input[console.inputAt])))
          ++console.inputAt;
        const char *first = console.input.data() + console.inputAt;
        int32_t value = 0;
        auto [end, error] = std::from_chars(first, console.input.data() + console.input.size(), value);
        // End of input, text that is no number and a number beyond int32 all end here. The
        // position stays at the offending text, so another number read fails again, while port 5
        // can still take its characters.
        if (error != std::errc()) {
          console.endOfInput = true;
          *r = 0;
        } else {
          console.inputAt += static_cast<size_t>(end - first);
          *r = static_cast<uint32_t>(value);
        }
      } else if (port == 5) {
        if (console.inputAt < console.input.size()) {
          *r = static_cast<unsigned char>(console.input[console.inputAt++]);
        } else {
          // Cannot be mistaken for data, as a byte read gives 0 to 255.
          console.endOfInput = true;
          *r = 0xFFFFFFFFu;
        }
      } else if (port == 6) {
        *r = console.endOfInput ? 1 : 0;
      }
    }
  }
}

// Splits at white space only; punctuation stays attached to its word.
std::vector<std::string> Words(const std::string &line) {
  std::vector<std::string> words;
  std::istringstream in(line);
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

// The 32-bit value of a listing operand: registers and labels by number,
// integers in decimal, floats as decimal or "$" and their bits in hex.
bool OperandValue(const std::string &text, uint32_t &value) {
  auto parse = [&](const char *first, const char *last, auto &number, int base = 10) {
    std::from_chars_result result;
    if constexpr (std::is_floating_point_v<std::remove_reference_t<decltype(number)>>) {
      (void)base;
      result = std::from_chars(first, last, number);
    } else {
      result = std::from_chars(first, last, number, base);
    }
    // The whole text must be used up, so "12x" is rejected rather than read as 12.
    return result.ec == std::errc() && result.ptr == last;
  };
  const char *first = text.data(), *last = text.data() + text.size();
  // "u[r12]" skips three characters and yields 12; "l[l_40]" skips four and yields 40. The closing
  // bracket is left out of the parsed range.
  if (text.size() > 4 && text[1] == '[' && text.back() == ']') {
    const size_t skip = text[0] == 'l' ? 4 : 3;  // "l[l_" or "u[r"
    return parse(first + skip, last - 1, value);
  }
  // Must precede the float test, since hex digits may include an "e".
  if (text[0] == '$') return parse(first + 1, last, value, 16);
  // A point, an exponent or the "n" of "inf" and "nan" marks a float. This comes before the minus
  // test so that "-1.5" is not parsed as an integer.
  if (text.find_first_of(".en") != std::string::npos) {
    float f = 0;
    const auto result = std::from_chars(first, last, f);
    if (result.ptr != last) return false;
    // A literal beyond the float range (the listing's 1e39) reads as infinity.
    if (result.ec == std::errc::result_out_of_range) f = text[0] == '-' ? -INFINITY : INFINITY;
    else if (result.ec != std::errc()) return false;
    value = std::bit_cast<uint32_t>(f);
    return true;
  }
  // Unsigned parsing refuses a minus sign, so negatives go through int32: "-1" becomes 0xFFFFFFFF.
  if (text[0] == '-') {
    int32_t v = 0;
    if (!parse(first, last, v)) return false;
    value = static_cast<uint32_t>(v);
    return true;
  }
  return parse(first, last, value);
}

}  // namespace

CompiledProgram Compile(const std::string &source, bool optimize) {
  CompiledProgram program;
  // The optimizer works on the loaded source, so it runs only after a successful load. On failure
  // ok stays false and the error text is fetched at once.
  if (!BCCompiler_LoadSource(source.c_str()) || (optimize && !BCCompiler_OptimizeCommands(1))) {
    program.error = BCCompiler_GetLastError();
    return program;
  }
  int32_t length = 0;
  const uint8_t *image = BCCompiler_CompileToMem(&length);
  if (!image) {
    program.error = BCCompiler_GetLastError();
    return program;
  }
  // Copied, so the result does not depend on how long the library keeps its buffer.
  program.image.assign(image, image + length);
  program.listing = BCCompiler_GetAssembly();
  program.ok = true;
  return program;
}

RunOutput Run(const std::vector<uint8_t> &image, const std::string &input) {
  {
    // The block ends the lock before the machine starts; held any longer, it would stall the
    // handler at the program's first port access.
    std::lock_guard<std::mutex> guard(console.lock);
    console.input = input;
    console.inputAt = 0;
    console.endOfInput = false;
    console.output.clear();
  }
  RunOutput result;
  ORBEL_cpu *cpu = ORBEL_new();
  if (!cpu) return result;
  for (int32_t port = 0; port <= 6; ++port) ORBEL_addioporthandler(cpu, port, ConsolePort);
  ORBEL_setcode(cpu, image.data(), static_cast<int32_t>(image.size()));
  // If the start is refused, finished stays false and the output is empty.
  if (ORBEL_start(cpu) == 1) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (ORBEL_isrunning(cpu) && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::microseconds(50));
    // Asked again because the loop may have stopped at the deadline; a program that ended just
    // then still counts as finished.
    result.finished = !ORBEL_isrunning(cpu);
  }
  // After a timeout the program may still be running, so the output is copied only after this
  // call, and under the handler's lock.
  ORBEL_free(cpu);
  std::lock_guard<std::mutex> guard(console.lock);
  result.output = console.output;
  return result;
}

int64_t StreamSize(const std::vector<uint8_t> &image) {
  const orbelrt::LoadedImage loaded = orbelrt::ReadImage(image.data(), image.size());
  return loaded.status == orbelrt::ImageStatus::Ok ? static_cast<int64_t>(loaded.stream.size()) : -1;
}

std::string CompareListingWithImage(const std::string &listing, const std::vector<uint8_t> &image) {
  const orbelrt::LoadedImage loaded = orbelrt::ReadImage(image.data(), image.size());
  if (loaded.status != orbelrt::ImageStatus::Ok) return "invalid image: " + loaded.message;
  const auto decoded = orbelrt::DecodeStream(loaded.stream.data(), loaded.stream.size());
  // The register count is stored little-endian in bytes 1 to 4: 03 01 00 00 means 259. The last
  // byte is made unsigned first, so shifting it by 24 cannot reach a sign bit.
  const uint32_t headerCount = image.size() >= 5 ? (image[1] | image[2] << 8 | image[3] << 16 | uint32_t(image[4]) << 24) : 0;

  uint32_t listedRegisters = 0;
  size_t next = 0;
  uint32_t address = 0;
  size_t start = 0;
  while (start < listing.size()) {
    // Lines end in a lone carriage return, the last one included.
    size_t end = listing.find('\r', start);
    if (end == std::string::npos) return "listing text after its last line end";
    const std::string line = listing.substr(start, end - start);
    start = end + 1;
    if (line.rfind("var {", 0) == 0) {
      // Each declared register contributes one opening bracket. Without such a line the count
      // stays 0.
      listedRegisters = static_cast<uint32_t>(std::count(line.begin(), line.end(), '['));
      continue;
    }
    if (line.rfind("# ", 0) == 0) continue;
    if (line.rfind("l_", 0) == 0) {
      // A label takes no space, so its number must equal the address of the next instruction.
      if (std::stoul(line.substr(2)) != address) return "label line at the wrong address: " + line;
      continue;
    }
    const std::vector<std::string> words = Words(line);
    if (words.empty()) return "empty listing line";
    if (next >= decoded.size()) return "listing has more instructions than the image: " + line;
    const orbelrt::DecodedInstruction &instruction = decoded[next++];
    const std::string where = "instruction " + std::to_string(next - 1) + " (" + line + "): ";
    const char *mnemonic = orbelrt::OpcodeMnemonic(instruction.opcode);
    if (!mnemonic || words[0] != mnemonic) return where + "image has " + (mnemonic ? mnemonic : "?");
    if (instruction.address != address) return where + "image address " + std::to_string(instruction.address);
    if (words.size() - 1 != instruction.count) return where + "operand count differs";
    for (size_t k = 1; k < words.size(); ++k) {
      uint32_t value = 0;
      if (!OperandValue(words[k], value)) return where + "unreadable operand " + words[k];
      if (value != instruction.operands[k - 1]) return where + "operand " + words[k] + " differs from the image";
    }
    // One word for the instruction and one for each operand: with two operands, the next address
    // is 12 bytes on.
    address += 4 + 4 * static_cast<uint32_t>(instruction.count);
  }
  if (next != decoded.size()) return "image has more instructions than the listing";
  if (listedRegisters != headerCount && !(listedRegisters == 0 && headerCount == 0))
    return "listing declares " + std::to_string(listedRegisters) + " registers, the header " + std::to_string(headerCount);
  return "";
}

}  // namespace orbel_optimizer_tests
