// A compiler state of the test's own, with helpers to load text and look at
// the resulting CommandList.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compiler_api.h"
#include "compiler_state.h"
#include "emit/image_writer.h"
#include "emit/listing.h"

namespace orbelc::testing {

class CompilerTest : public ::testing::Test {
 protected:
  CompilerState state;

  int Load(const std::string &text) { return LoadSource(state, text); }
  std::string Error() const { return state.lastError; }

  // The listing of the loaded program with line feeds for its carriage
  // returns: what the program is, addresses and registers included.
  std::string Listing() const {
    std::string text = BuildListing(state.commands, state.sourceLines, state.variableCount);
    for (char &c : text)
      if (c == '\r') c = '\n';
    return text;
  }

  // The Commands of the list, in order.
  std::vector<Command> Commands() const { return {state.commands.begin(), state.commands.end()}; }
  // Only the instruction Commands.
  std::vector<Command> Instructions() const {
    std::vector<Command> out;
    for (const Command &command : state.commands)
      if (!command.IsLabel()) out.push_back(command);
    return out;
  }
  // The only instruction of a one-instruction program.
  Command Only() const {
    auto instructions = Instructions();
    EXPECT_EQ(instructions.size(), 1u);
    return instructions.empty() ? Command{} : instructions[0];
  }
};

}  // namespace orbelc::testing
