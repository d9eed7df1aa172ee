// A VirtualCpu driven synchronously on the test's own thread: load a
// program, set registers, run the dispatch loop to its end, inspect state.
#pragma once

#include <gtest/gtest.h>

#include "lifecycle.h"
#include "program_builder.h"
#include "engine.h"
#include "virtual_cpu.h"

namespace orbelrt::test {

struct Machine {
  VirtualCpu cpu;  // no worker thread: the test thread runs the loop

  explicit Machine(const Program &program, uint32_t registerCount = 0) {
    std::vector<uint8_t> image = program.Image(registerCount);
    LoadedImage check = ReadImage(image.data(), image.size());
    EXPECT_EQ(check.status, ImageStatus::Ok) << check.message;
    LoadImage(cpu, image.data(), image.size());
  }
  // Runs until the end of the program or a stop request, as one run of the
  // worker does, then clears the request as the worker does.
  Machine &Run() {
    cpu.lastEnd = RunEnd{};
    RunProgram(cpu);
    cpu.stopRequested.store(false);
    return *this;
  }
  uint32_t &R(uint32_t index) { return cpu.registers.at(index); }
};

}  // namespace orbelrt::test
