// Times BCCompiler_OptimizeCommands on generated programs of 10,000, 100,000
// and 1,000,000 lines, and prints the growth of the time per 10x more lines
// (about 10x is linear; the target is at most 15x, and 1,000,000 lines in
// under 5 seconds). Each size is timed a few times and the best time kept,
// so that other work on the machine disturbs the figures less.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench_program.h"
#include "orbel/orbelc.h"

namespace {

struct Figure {
  size_t lines;
  double seconds;
  size_t listingBefore, listingAfter;
};

size_t ListingLines() {
  const char *listing = BCCompiler_GetAssembly();
  size_t lines = 0;
  for (const char *p = listing; *p; ++p) lines += *p == '\r';
  return lines;
}

}  // namespace

int main(int argc, char **argv) {
  std::vector<size_t> sizes = {10000, 100000, 1000000};
  if (argc > 1 && std::strcmp(argv[1], "--smoke") == 0) sizes = {1000, 10000};
  std::vector<Figure> figures;
  for (size_t lines : sizes) {
    const std::string source = orbel_bench::GenerateBenchProgram(lines, 17);
    Figure figure{lines, 1e30, 0, 0};
    const int repetitions = lines >= 1000000 ? 2 : 5;
    for (int repetition = 0; repetition < repetitions; ++repetition) {
      if (!BCCompiler_LoadSource(source.c_str())) {
        std::fprintf(stderr, "generated program does not load: %s\n", BCCompiler_GetLastError());
        return 1;
      }
      figure.listingBefore = ListingLines();
      const auto start = std::chrono::steady_clock::now();
      BCCompiler_OptimizeCommands(1);
      const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      figure.seconds = std::min(figure.seconds, seconds);
      figure.listingAfter = ListingLines();
    }
    figures.push_back(figure);
  }
  std::printf("%10s %12s %14s %14s %10s\n", "lines", "optimize s", "listing before", "listing after", "x per 10x");
  for (size_t i = 0; i < figures.size(); ++i) {
    const Figure &f = figures[i];
    std::printf("%10zu %12.3f %14zu %14zu", f.lines, f.seconds, f.listingBefore, f.listingAfter);
    if (i > 0) std::printf(" %10.1f", f.seconds / figures[i - 1].seconds);
    std::printf("\n");
  }
  return 0;
}
