// The subcommands of the orbel tool other than run (run_program.h). Each
// returns the exit status and prints its own messages.
#pragma once

#include <string>

namespace orbeltool {

// orbel build SOURCE [-O] [-o IMAGE] [-g]; with lineMap also IMAGE.lines
int BuildImage(const std::string &source, bool optimize, std::string output, bool lineMap = false);

// orbel list SOURCE [-O]
int ListAssembly(const std::string &source, bool optimize);

// orbel dis IMAGE
int DisassembleFile(const std::string &path);

}  // namespace orbeltool
