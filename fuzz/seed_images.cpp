// Builds the image seeds of the runtime and image fuzzers from source files:
//   fuzz_seed_images IMAGE_DIR RUNTIME_DIR SOURCE...
// Each source that loads is compiled as it is and optimized; every image is
// checked against the runtime's validator (a compiled image that is rejected
// is an error: exit status 1) and written to IMAGE_DIR as it is and to
// RUNTIME_DIR in the runtime fuzzer's input modes 0 (image) and 1 (raw
// stream). Sources that do not load are counted and skipped.
#include <orbel/orbelc.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "image.h"

namespace {

bool WriteFile(const std::string &path, const std::vector<uint8_t> &bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
  return bool(out);
}

std::string BaseName(const std::string &path) {
  size_t slash = path.find_last_of('/');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  size_t dot = name.find_last_of('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}

// Writes one compiled image in all its seed shapes; false if the validator rejects it.
bool WriteSeeds(const std::string &imageDir, const std::string &runtimeDir, const std::string &name,
                const std::vector<uint8_t> &image) {
  orbelrt::LoadedImage loaded = orbelrt::ReadImage(image.data(), image.size());
  if (loaded.status != orbelrt::ImageStatus::Ok) {
    std::fprintf(stderr, "fuzz_seed_images: %s: the compiled image is rejected: %s\n", name.c_str(),
                 loaded.message.c_str());
    return false;
  }
  std::vector<uint8_t> asImage{0};
  asImage.insert(asImage.end(), image.begin(), image.end());
  uint32_t registers = loaded.registerCount > 0xFFFF ? 0xFFFF : loaded.registerCount;
  std::vector<uint8_t> asStream{1, uint8_t(registers), uint8_t(registers >> 8)};
  asStream.insert(asStream.end(), loaded.stream.begin(), loaded.stream.end());
  return WriteFile(imageDir + "/" + name + ".obx", image) &&
         WriteFile(runtimeDir + "/" + name + ".image", asImage) &&
         WriteFile(runtimeDir + "/" + name + ".stream", asStream);
}

std::vector<uint8_t> CompileLoaded() {
  int32_t size = 0;
  const uint8_t *image = BCCompiler_CompileToMem(&size);
  if (image == nullptr) return {};
  return std::vector<uint8_t>(image, image + size);
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: fuzz_seed_images IMAGE_DIR RUNTIME_DIR SOURCE...\n");
    return 2;
  }
  std::string imageDir = argv[1], runtimeDir = argv[2];
  int written = 0, skipped = 0, rejected = 0;
  for (int i = 3; i < argc; ++i) {
    std::ifstream in(argv[i], std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    if (!in || BCCompiler_LoadSource(text.str().c_str()) != 1) {
      ++skipped;
      continue;
    }
    std::string name = BaseName(argv[i]);
    bool ok = WriteSeeds(imageDir, runtimeDir, name, CompileLoaded());
    ok = BCCompiler_OptimizeCommands(1) == 1 &&
         WriteSeeds(imageDir, runtimeDir, name + ".O", CompileLoaded()) && ok;
    if (ok) {
      ++written;
    } else {
      std::fprintf(stderr, "fuzz_seed_images: %s\n", argv[i]);
      ++rejected;
    }
  }
  std::printf("fuzz_seed_images: %d sources compiled, %d did not load, %d gave a rejected image\n", written,
              skipped, rejected);
  return rejected == 0 ? 0 : 1;
}
