// Times BCCompiler_OptimizeCommands on generated programs of 10,000, 100,000
// and 1,000,000 lines, and prints the growth of the time per 10x more lines
// (about 10x is linear; the target is at most 15x, and 1,000,000 lines in
// under 5 seconds). Each size is timed a few times and the best time kept,
// so that other work on the machine disturbs the figures less. Then times
// chains of 10,000 and 100,000 dead writes (increments, copies, a brace
// expression) and a nest of as many inc/dec pairs, with and without a read
// of the end: their cost must grow like that of other code, not with the
// square of the chain.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench_program.h"
#include "dead_chain_programs.h"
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

// The best of a few optimizations of the source, in seconds; 0 with a
// message when it does not load.
double BestOptimizeSeconds(const std::string &source, int repetitions, size_t *listingAfter) {
  double best = 1e30;
  for (int repetition = 0; repetition < repetitions; ++repetition) {
    if (!BCCompiler_LoadSource(source.c_str())) {
      std::fprintf(stderr, "generated program does not load: %s\n", BCCompiler_GetLastError());
      return 0;
    }
    const auto start = std::chrono::steady_clock::now();
    BCCompiler_OptimizeCommands(1);
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  if (listingAfter) *listingAfter = ListingLines();
  return best;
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

  struct Chain {
    const char *name;
    std::string (*source)(size_t, bool);
  };
  const Chain chains[] = {{"increments", orbel_bench::DeadIncrementChain},
                          {"copies", orbel_bench::DeadCopyChain},
                          {"expression", orbel_bench::DeadExpressionChain},
                          {"inc/dec nest", orbel_bench::NestedInversePairs}};
  std::vector<size_t> links = {10000, 100000};
  if (argc > 1 && std::strcmp(argv[1], "--smoke") == 0) links = {1000, 10000};
  std::printf("\n%-12s %8s %12s %12s %10s %14s\n", "dead chain", "links", "end unread s", "end read s", "x per 10x",
              "listing after");
  for (const Chain &chain : chains) {
    double previous = 0;
    for (size_t n : links) {
      size_t listingAfter = 0;
      const double unread = BestOptimizeSeconds(chain.source(n, false), 3, &listingAfter);
      const double read = BestOptimizeSeconds(chain.source(n, true), 3, nullptr);
      if (unread == 0 || read == 0) return 1;
      std::printf("%-12s %8zu %12.4f %12.4f", chain.name, n, unread, read);
      if (previous > 0) std::printf(" %10.1f", unread / previous); else std::printf(" %10s", "");
      std::printf(" %14zu\n", listingAfter);
      previous = unread;
    }
  }
  return 0;
}
