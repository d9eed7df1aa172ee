/*
 * Carries out the build, list, dis and check subcommands, turning each failure into a message on
 * standard error and an exit status. Sources go through the loader, which leaves the program
 * inside the compiler library; compiling and listing then read it from there, so a successful load
 * has to come first and no other load may come between. Images bypass the compiler and go to the
 * validator or the disassembler. Results reach a file or standard output only after the earlier
 * steps have succeeded.
 */
#include "commands.h"

#include <orbel/orbelc.h>

#include <cstdio>
#include <optional>
#include <string_view>
#include <vector>

#include "debug_info.h"
#include "disassemble.h"
#include "exit_status.h"
#include "file_io.h"
#include "line_map_file.h"
#include "run_program.h"
#include "runtime/image.h"
#include "source_text.h"

namespace orbeltool {
namespace {

// A file that is a source rather than an image: text (no byte a source
// cannot hold) that the image validator refuses. An image always starts with
// a header byte that is not text. An empty file counts as a source only
// under a source's name.
bool LooksLikeSource(const std::string &path, const std::vector<uint8_t> &bytes) {
  if (bytes.empty()) return Extension(path) == ".orb";
  const std::string_view view(reinterpret_cast<const char *>(bytes.data()), bytes.size());
  // The byte scan comes first, so the validator runs only on files that are entirely text.
  return !FirstBinaryByte(view) && orbelrt::ReadImage(bytes.data(), bytes.size()).status != orbelrt::ImageStatus::Ok;
}

}  // namespace

int BuildImage(const std::string &source, const CompileOptions &options, std::string output, bool lineMap) {
  if (output.empty()) {
    // Standard input has no file name from which an image name could be derived.
    if (source == kStandardInput) {
      std::fprintf(stderr, "orbel: a source read from standard input needs -o IMAGE (see 'orbel build --help')\n");
      return kExitUsage;
    }
    output = ReplaceExtension(source, ".obx");
    // For prog.obx the derived name is prog.obx again, and writing the image would destroy the
    // source. This is settled before anything is loaded.
    if (output == source) {
      std::fprintf(stderr, "orbel: %s already has the image extension; name the output with -o\n", source.c_str());
      return kExitUsage;
    }
  }
  LoadResult load = LoadProgram(source, options);
  if (load.status != kExitOk) return load.status;
  std::string error;
  std::vector<uint8_t> image = CompileLoadedProgram(&error);
  // An empty vector is how CompileLoadedProgram signals failure; only then has it filled in
  // `error`.
  if (image.empty()) {
    std::fprintf(stderr, "%s: %s\n", DisplayName(source).c_str(), error.c_str());
    return kExitCompileError;
  }
  if (!WriteWholeFile(output, image.data(), image.size(), &error)) {
    std::fprintf(stderr, "orbel: %s\n", error.c_str());
    return kExitFileError;
  }
  // Called with or without lineMap, an empty optional meaning that no map is wanted. Its result
  // becomes the status of the build, so the command can still fail after the image has been
  // written.
  return WriteOrRemoveLineMap(output, image, lineMap ? DebugInfoFromCompiler(source) : std::optional<DebugInfo>());
}

int ListAssembly(const std::string &source, const CompileOptions &options) {
  // Judged by the extension alone, before the file is opened, so a missing image.obx also gives
  // the usage status rather than a file error.
  if (Extension(source) == ".obx") {
    std::fprintf(stderr, "orbel: %s is an image; 'orbel dis' decodes images\n", source.c_str());
    return kExitUsage;
  }
  LoadResult load = LoadProgram(source, options);
  if (load.status != kExitOk) return load.status;
  // The library ends listing lines with a lone carriage return; a terminal
  // and every text tool want line feeds.
  std::string listing = BCCompiler_GetAssembly();
  for (char &c : listing)
    if (c == '\r') c = '\n';
  return WriteStandardOutput(listing) ? kExitOk : kExitFileError;
}

int DisassembleFile(const std::string &path) {
  std::string error;
  std::optional<std::vector<uint8_t>> bytes = ReadWholeFile(path, &error);
  if (!bytes) {
    std::fprintf(stderr, "orbel: %s\n", error.c_str());
    return kExitFileError;
  }
  const std::string name = DisplayName(path);
  // Has to come before the disassembler, which would call a source a malformed image instead of
  // pointing the user to `orbel list`.
  if (LooksLikeSource(path, *bytes)) {
    std::fprintf(stderr, "orbel: %s is a source, not an image; 'orbel list %s' prints its assembly\n", name.c_str(),
                 path.c_str());
    return kExitUsage;
  }
  std::string text;
  if (!DisassembleImage(*bytes, &text, &error)) {
    std::fprintf(stderr, "orbel: %s: malformed image: %s\n", name.c_str(), error.c_str());
    return kExitMalformedImage;
  }
  // The text is complete before any of it is written, so a malformed image leaves standard output
  // empty.
  return WriteStandardOutput(text) ? kExitOk : kExitFileError;
}

int CheckFiles(const std::vector<std::string> &paths, const CompileOptions &options) {
  // Done ahead of the first read, so the file buffers benefit too; the loader's own call would
  // come only after the file is in memory.
  PrepareAllocatorForLargeSources();
  int status = kExitOk;
  for (const std::string &path : paths) {
    std::string error;
    // Each file is read once and the same bytes serve to tell its kind and to check it; standard
    // input could not be read a second time.
    std::optional<std::vector<uint8_t>> bytes = ReadWholeFile(path, &error);
    int result = kExitOk;
    if (!bytes) {
      std::fprintf(stderr, "orbel: %s\n", error.c_str());
      result = kExitFileError;
    } else if (IsImagePath(path, *bytes)) {
      orbelrt::LoadedImage loaded = orbelrt::ReadImage(bytes->data(), bytes->size());
      if (loaded.status != orbelrt::ImageStatus::Ok) {
        std::fprintf(stderr, "orbel: %s: malformed image: %s\n", DisplayName(path).c_str(), loaded.message.c_str());
        result = kExitMalformedImage;
      }
    } else {
      result = LoadProgramBytes(DisplayName(path), *bytes, options).status;
      if (result == kExitOk) {
        // Compiled only to find errors that loading does not report. The image is thrown away, so
        // the raw form is enough.
        std::vector<uint8_t> image = CompileLoadedProgram(&error, ImagePacking::Raw);
        if (image.empty()) {
          std::fprintf(stderr, "%s: %s\n", DisplayName(path).c_str(), error.c_str());
          result = kExitCompileError;
        }
      }
    }
    // The first failure decides the status; every file is still checked.
    if (status == kExitOk) status = result;
  }
  // For three files with results 0, 3 and 4 this is 3: a later failure is printed but does not
  // replace the first. An empty list gives kExitOk.
  return status;
}

}  // namespace orbeltool
