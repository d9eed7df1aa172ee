// An example host written against the C++ interface <orbel/orbel.hpp>:
// compiles a program, gives it console ports as lambdas, and runs it in
// slices of a budget until it ends or a slice limit is reached.
//
//   orbel_cpp_host PROGRAM.orb [SLICE [SLICES]]
//
// Ports: 0 prints unsigned numbers (one line per `out`), 3 prints
// characters; a value above 255 on port 3 is a fault of the program, which
// the handler reports by throwing: the run ends with a trap and the
// exception comes back out of run(). Exit status: 0 when the program ended,
// 1 on bad arguments or a compile error, 2 when it was stopped after SLICES
// slices, 3 when it failed (a full stack, a trap).
#include <orbel/orbel.hpp>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>

namespace {

std::string readFile(const char *path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error(std::string(path) + ": cannot be read");
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 2 || argc > 4) {
    std::cerr << "usage: " << argv[0] << " PROGRAM.orb [SLICE [SLICES]]\n";
    return 1;
  }
  const unsigned long long slice = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 100000;
  const unsigned long long slices = argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 10000;
  if (slice == 0 || slices == 0) {
    std::cerr << argv[0] << ": SLICE and SLICES must be positive\n";
    return 1;
  }

  orbel::Image image;
  try {
    image = orbel::compile(readFile(argv[1]));
  } catch (const orbel::CompileError &error) {
    std::cerr << argv[1] << ":" << error.what() << "\n";  // PROGRAM:LINE:COLUMN: message, line, caret
    return 1;
  } catch (const std::exception &error) {
    std::cerr << error.what() << "\n";
    return 1;
  }

  orbel::Cpu cpu(image);
  unsigned long values = 0;  // captured by reference: the handlers' own state
  std::string output;
  cpu.onPort(0, [&](orbel::PortCall &call) {
    if (!call.isOut()) return;
    for (std::size_t i = 0; i < call.size(); ++i) {
      if (i > 0) output += ' ';
      output += std::to_string(call[i]);
    }
    output += '\n';
    values += call.size();
  });
  cpu.onPort(3, [&](orbel::PortCall &call) {
    if (!call.isOut()) return;
    for (std::size_t i = 0; i < call.size(); ++i) {
      if (call[i] > 255) throw std::range_error("port 3: " + std::to_string(call[i]) + " is not a character");
      output += static_cast<char>(call[i]);
    }
    values += call.size();
  });

  orbel::RunResult result;
  unsigned long long used = 0;
  try {
    do {
      result = cpu.run(slice);
      ++used;
    } while (result.reason == orbel::EndReason::Budget && used < slices);
  } catch (const std::exception &error) {
    result = cpu.info();
    std::fwrite(output.data(), 1, output.size(), stdout);
    std::cerr << argv[1] << ": handler failed at address " << result.pc << ": " << error.what() << "\n";
    return 3;
  }
  std::fwrite(output.data(), 1, output.size(), stdout);
  std::cerr << argv[1] << ": " << orbel::name(result.reason) << " at address " << result.pc << " after " << used
            << " slice(s), " << values << " value(s) written\n";
  switch (result.reason) {
    case orbel::EndReason::Program:
    case orbel::EndReason::Exit: return 0;
    case orbel::EndReason::Budget: return 2;
    default: return 3;
  }
}
