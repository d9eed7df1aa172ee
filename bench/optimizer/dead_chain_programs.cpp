/*
 * Each builder returns a complete program as one string, made by appending the same short line or
 * term over and over. The chain is identical for both values of readEnd; only the closing output
 * differs, so a pair of programs shows what reading the end changes.
 */
#include "dead_chain_programs.h"

namespace orbel_bench {

std::string DeadIncrementChain(size_t links, bool readEnd) {
  std::string text = "var {[a]}\nsiop 0\nset u[a] 1\n";
  text.reserve(text.size() + links * 9 + 16);
  for (size_t i = 0; i < links; ++i) text += "inc u[a]\n";
  if (readEnd) text += "out u[a]\n";
  return text;
}

std::string DeadCopyChain(size_t links, bool readEnd) {
  std::string text = "var {";
  // The bound is inclusive because each copy needs a new target: 2 copies use v0, v1 and v2.
  for (size_t i = 0; i <= links; ++i) text += (i ? ", [v" : "[v") + std::to_string(i) + "]";
  text += "}\nsiop 4\nin u[v0]\n";
  for (size_t i = 0; i < links; ++i)
    text += "set u[v" + std::to_string(i + 1) + "] u[v" + std::to_string(i) + "]\n";
  if (readEnd) text += "siop 0\nout u[v" + std::to_string(links) + "]\n";
  return text;
}

std::string DeadExpressionChain(size_t terms, bool readEnd) {
  std::string text = "var {[a]}\nsiop 0\n{u[a] = 1";
  text.reserve(text.size() + terms * 2 + 16);
  for (size_t i = 1; i < terms; ++i) text += "+1";
  text += "}\n";
  if (readEnd) text += "out u[a]\n";
  return text;
}

std::string NestedInversePairs(size_t links, bool readEnd) {
  std::string text = "var {[a]}\nsiop 0\n";
  text.reserve(text.size() + links * 18 + 16);
  for (size_t i = 0; i < links; ++i) text += "inc u[a]\n";
  for (size_t i = 0; i < links; ++i) text += "dec u[a]\n";
  if (readEnd) text += "out u[a]\n";
  return text;
}

}  // namespace orbel_bench
