// Compile throughput: loads and emits a generated source (1,000,000 lines by
// default) and prints lines per second for each stage.
//   compile_bench [lines] [rounds]
//   compile_bench --file SOURCE [rounds]   (e.g. the output of synthetic_source.py N)
// A last argument "load" times the load alone (for profiling it).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "compiler_api.h"
#include "compiler_state.h"
#include "emit/image_writer.h"

namespace {

// A program of `lines` lines: declarations, constants, named and anonymous
// labels, forward and backward jumps, all three register types, comments.
std::string GenerateSource(int lines) {
  std::string text;
  text.reserve(size_t(lines) * 24);
  text += "var {[a], [b], [c], [d], [e], [f], [g], [h]}\n";
  text += "def limit 1000\n";
  int written = 2;
  static const char *const kBlock[] = {
      "loop%d:",
      "set u[a] 123",
      "add u[a] u[b] 5",
      "sub i[c] i[c] \"-3\"",
      "mul f[d] f[e] 1.5",
      "  cmp limit            # compare with the constant",
      "jl u[a] l[loop%d]",
      "jmp l[@f]",
      "@@:",
      "out u[g] u[h]",
  };
  char line[96];
  --lines;  // the last line closes a jump to "@f" that the cut may have left open
  for (int block = 0; written < lines; ++block) {
    for (const char *pattern : kBlock) {
      if (written++ >= lines) break;
      std::snprintf(line, sizeof line, pattern, block);
      text += line;
      text += '\n';
    }
  }
  text += "@@:\n";
  return text;
}

using Clock = std::chrono::steady_clock;

// The best time of `rounds` runs of `work`, each after an untimed `prepare`.
template <typename Work, typename Prepare = void (*)()>
double BestSeconds(int rounds, Work work, Prepare prepare = [] {}) {
  double best = 1e30;
  for (int r = 0; r < rounds; ++r) {
    prepare();
    const auto start = Clock::now();
    work();
    best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
  }
  return best;
}

void Report(const char *stage, int lines, double seconds) {
  std::printf("%-28s %9.1f ms  %12.0f lines/s\n", stage, seconds * 1e3, lines / seconds);
}

}  // namespace

// The text of a file, and its number of lines.
bool ReadSource(const char *path, std::string &text, int &lines) {
  std::unique_ptr<std::FILE, int (*)(std::FILE *)> file(std::fopen(path, "rb"), std::fclose);
  if (!file) return false;
  char buffer[1 << 16];
  for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, file.get())) > 0;) text.append(buffer, got);
  lines = int(std::count(text.begin(), text.end(), '\n')) + (text.empty() || text.back() != '\n' ? 1 : 0);
  return true;
}

int main(int argc, char **argv) {
  std::string source;
  int lines = 1000000;
  int argument = 1;
  if (argc > 2 && std::string(argv[1]) == "--file") {
    if (!ReadSource(argv[2], source, lines)) {
      std::fprintf(stderr, "cannot read %s\n", argv[2]);
      return 1;
    }
    argument = 3;
  } else {
    if (argc > 1) lines = std::max(1, std::atoi(argv[1]));
    argument = 2;
    source = GenerateSource(lines);
  }
  const int rounds = argc > argument ? std::max(1, std::atoi(argv[argument])) : 3;
  std::printf("source: %d lines, %zu bytes; best of %d rounds\n", lines, source.size(), rounds);

  // Every load starts on a fresh state, as a host's first load does; the
  // previous program is released outside the timing.
  auto state = std::make_unique<orbelc::CompilerState>();
  int32_t loaded = 0;
  const double load = BestSeconds(rounds, [&] { loaded = orbelc::LoadSource(*state, source); },
                                  [&] { state = std::make_unique<orbelc::CompilerState>(); });
  if (!loaded) {
    std::fprintf(stderr, "load failed: %s\n", state->lastError.c_str());
    return 1;
  }
  // A host that loads again: the state holds the previous program, which
  // the load's reset gives up first.
  const double reload = BestSeconds(rounds, [&] { orbelc::LoadSource(*state, source); });
  if (std::string(argv[argc - 1]) == "load") {
    Report("load (line pass)", lines, load);
    Report("load again (after a load)", lines, reload);
    return 0;
  }
  std::vector<uint8_t> stream;
  const double encode = BestSeconds(rounds, [&] { stream = orbelc::EncodeStream(state->commands); });
  std::vector<uint8_t> compressed;
  const double compress = BestSeconds(rounds, [&] {
    orbelc::CompressPayload(stream.data(), stream.size(), orbelc::kCompressionLevel, compressed);
  });
  int32_t size = 0;
  const double emit = BestSeconds(rounds, [&] { orbelc::CompileToMem(*state, &size); });
  size_t listingBytes = 0;
  const double listing = BestSeconds(rounds, [&] { listingBytes = std::string(orbelc::GetAssembly(*state)).size(); });
  const double both = BestSeconds(
      rounds,
      [&] {
        orbelc::LoadSource(*state, source);
        orbelc::CompileToMem(*state, &size);
      },
      [&] { state = std::make_unique<orbelc::CompilerState>(); });

  std::printf("commands: %zu, stream %zu bytes, image %d bytes, listing %zu bytes\n", state->commands.size(),
              stream.size(), size, listingBytes);
  Report("load (line pass)", lines, load);
  Report("load again (after a load)", lines, reload);
  Report("  emit: encode stream", lines, encode);
  Report("  emit: compress level 9", lines, compress);
  Report("emit (CompileToMem)", lines, emit);
  Report("listing (GetAssembly)", lines, listing);
  Report("load + emit", lines, both);
  std::printf("load + emit against 2,000,000 lines/s: %.2f\n", (lines / both) / 2e6);
  return 0;
}
