// The subcommands of the orbel tool other than run (run_program.h). Each
// returns the exit status and prints its own messages. A path "-" is
// standard input.
#pragma once

#include <string>
#include <vector>

#include "compile_source.h"

namespace orbeltool {

// orbel build SOURCE [-O] [-Werror] [-o IMAGE] [-g]; with lineMap also IMAGE.lines
int BuildImage(const std::string &source, const CompileOptions &options, std::string output, bool lineMap = false);

// orbel list SOURCE [-O] [-Werror]
int ListAssembly(const std::string &source, const CompileOptions &options);

// orbel dis IMAGE
int DisassembleFile(const std::string &path);

// orbel check FILE... [-O] [-Werror]: compiles each source (validates each
// image) and reports, without running or writing anything.
int CheckFiles(const std::vector<std::string> &paths, const CompileOptions &options);

}  // namespace orbeltool
