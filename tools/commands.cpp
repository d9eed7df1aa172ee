#include "commands.h"

#include <orbel/orbelc.h>

#include <cstdio>
#include <optional>
#include <vector>

#include "compile_source.h"
#include "debug_info.h"
#include "disassemble.h"
#include "exit_status.h"
#include "file_io.h"
#include "line_map_file.h"

namespace orbeltool {

int BuildImage(const std::string &source, bool optimize, std::string output, bool lineMap) {
  if (output.empty()) {
    output = ReplaceExtension(source, ".obx");
    if (output == source) {
      std::fprintf(stderr, "orbel: %s already has the image extension; name the output with -o\n", source.c_str());
      return kExitUsage;
    }
  }
  LoadResult load = LoadProgram(source, optimize);
  if (load.status != kExitOk) {
    std::fputs(load.error.c_str(), stderr);
    return load.status;
  }
  std::string error;
  std::vector<uint8_t> image = CompileLoadedProgram(&error);
  if (image.empty()) {
    std::fprintf(stderr, "%s: %s\n", source.c_str(), error.c_str());
    return kExitCompileError;
  }
  if (!WriteWholeFile(output, image.data(), image.size(), &error)) {
    std::fprintf(stderr, "orbel: %s\n", error.c_str());
    return kExitFileError;
  }
  return WriteOrRemoveLineMap(output, image, lineMap ? DebugInfoFromCompiler(source) : std::optional<DebugInfo>());
}

int ListAssembly(const std::string &source, bool optimize) {
  if (Extension(source) == ".obx") {
    std::fprintf(stderr, "orbel: %s is an image; 'orbel dis' decodes images\n", source.c_str());
    return kExitUsage;
  }
  LoadResult load = LoadProgram(source, optimize);
  if (load.status != kExitOk) {
    std::fputs(load.error.c_str(), stderr);
    return load.status;
  }
  // The library ends listing lines with a lone carriage return; a terminal
  // and every text tool want line feeds.
  std::string listing = BCCompiler_GetAssembly();
  for (char &c : listing)
    if (c == '\r') c = '\n';
  std::fwrite(listing.data(), 1, listing.size(), stdout);
  return std::fflush(stdout) == 0 ? kExitOk : kExitFileError;
}

int DisassembleFile(const std::string &path) {
  std::string error;
  std::optional<std::vector<uint8_t>> bytes = ReadWholeFile(path, &error);
  if (!bytes) {
    std::fprintf(stderr, "orbel: %s\n", error.c_str());
    return kExitFileError;
  }
  std::string text;
  if (!DisassembleImage(*bytes, &text, &error)) {
    std::fprintf(stderr, "orbel: %s: malformed image: %s\n", path.c_str(), error.c_str());
    return kExitMalformedImage;
  }
  std::fwrite(text.data(), 1, text.size(), stdout);
  return std::fflush(stdout) == 0 ? kExitOk : kExitFileError;
}

}  // namespace orbeltool
