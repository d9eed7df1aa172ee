// The warnings about variables: written and never read, and read where no
// write can have reached them (registers start at 0).
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "analysis_checks.h"

namespace orbelc::analysis {
namespace {

// Bits per register set above which the program is not searched for reads
// before writes (a set per instruction): such programs are left unchecked.
constexpr size_t kMaxSetWords = size_t{1} << 22;

char LetterOf(uint8_t kind) { return kind == kIRegister ? 'i' : kind == kFRegister ? 'f' : 'u'; }

std::string RegisterText(const Node &node, int operand, const std::string &name) {
  return std::string(1, LetterOf(node.command->operands[operand].kind)) + "[" + name + "]";
}

// For each register named in `wanted`: the first line that declares its name
// ("[name]" in a var or proc line), or 0. One pass over the source for all of
// them: every "[" of a line with the "]" after it names a candidate.
std::vector<int32_t> DeclarationLines(const WarningSink &sink, const std::vector<std::string> &names,
                                      const std::vector<bool> &wanted) {
  std::unordered_map<std::string_view, uint32_t> lookedFor;
  for (size_t r = 0; r < names.size(); ++r)
    if (wanted[r]) lookedFor.emplace(names[r], uint32_t(r));
  std::vector<int32_t> lines(names.size(), 0);
  for (int32_t line = 1; size_t(line) <= sink.state.sourceLines.size() && !lookedFor.empty(); ++line) {
    const std::string_view text = sink.Line(line);
    size_t close = std::string_view::npos;  // the first "]" after the "[" at hand
    for (size_t at = text.size(); at-- > 0;) {
      if (text[at] == ']') close = at;
      if (text[at] != '[' || close == std::string_view::npos) continue;
      const auto found = lookedFor.find(text.substr(at + 1, close - at - 1));
      if (found == lookedFor.end()) continue;
      lines[found->second] = line;
      lookedFor.erase(found);
    }
  }
  return lines;
}

}  // namespace

void WarnUnreadVariables(const CheckInput &in, WarningSink &sink) {
  const size_t count = in.names.size();
  std::vector<bool> read(count), written(count);
  std::vector<int32_t> firstWriteLine(count, 0);
  for (const Node &node : in.graph.nodes) {
    for (int i = 0; i < node.readCount; ++i)
      if (const uint32_t r = node.ReadRegister(i); r < count) read[r] = true;
    // pop and in also move the stack or a port: writing a variable only to
    // drop a value is no mistake.
    if (node.keptWrites) continue;
    for (int i = 0; i < node.writeCount; ++i)
      if (const uint32_t r = node.WrittenRegister(i); r < count && !written[r]) {
        written[r] = true;
        firstWriteLine[r] = node.command->line;
      }
  }
  std::vector<bool> unread(count);
  for (size_t r = 0; r < count; ++r) unread[r] = written[r] && !read[r] && !in.names[r].empty();
  const std::vector<int32_t> declared = DeclarationLines(sink, in.names, unread);
  for (size_t r = 0; r < count; ++r) {
    if (!unread[r]) continue;
    const std::string &name = in.names[r];
    sink.Add(WarningCode::UnreadVariable, declared[r] != 0 ? declared[r] : firstWriteLine[r], name,
             {"variable ", name, " is written (line ", std::to_string(firstWriteLine[r]), ") but never read"});
  }
}

namespace {

// The registers some path may have written before each node (`before`,
// `words` 64-bit words per node), and which nodes a path reaches.
// kWords, when not 0, is `words` known at compile time: nearly every
// program has at most 64 registers, and its sets are then single words.
template <size_t kWords>
void FlowForward(const CheckInput &in, size_t words, std::vector<uint64_t> &before, std::vector<bool> &reached) {
  if (kWords != 0) words = kWords;
  const std::vector<Node> &nodes = in.graph.nodes;
  const size_t registers = in.names.size();
  std::vector<uint64_t> anywhere(words, 0), scratchWords(kWords != 0 ? 0 : words);
  uint64_t fixedScratch[kWords != 0 ? kWords : 1] = {};
  uint64_t *const scratch = kWords != 0 ? fixedScratch : scratchWords.data();
  for (const Node &node : nodes)
    for (int i = 0; i < node.writeCount; ++i)
      if (const uint32_t r = node.WrittenRegister(i); r < registers) anywhere[r / 64] |= uint64_t{1} << (r % 64);
  std::vector<bool> queued(nodes.size());
  std::vector<int32_t> work{0};
  reached[0] = queued[0] = true;
  // Merges `set` into the node's set; queues it when that adds a register.
  auto flowInto = [&](int32_t to, const uint64_t *set) {
    uint64_t *into = &before[size_t(to) * words];
    bool grew = !reached[size_t(to)];
    for (size_t w = 0; w < words; ++w) {
      grew = grew || (set[w] & ~into[w]) != 0;
      into[w] |= set[w];
    }
    reached[size_t(to)] = true;
    if (grew && !queued[size_t(to)]) {
      queued[size_t(to)] = true;
      work.push_back(to);
    }
  };
  while (!work.empty()) {
    const int32_t i = work.back();
    work.pop_back();
    queued[size_t(i)] = false;
    const Node &node = nodes[size_t(i)];
    std::copy_n(before.begin() + ptrdiff_t(size_t(i) * words), words, scratch);
    for (int k = 0; k < node.writeCount; ++k)
      if (const uint32_t r = node.WrittenRegister(k); r < registers) scratch[r / 64] |= uint64_t{1} << (r % 64);
    if (node.flow == orbelisa::Flow::Call) {
      if (node.target != kNoNode) flowInto(node.target, scratch);
      for (size_t w = 0; w < words; ++w) scratch[w] |= anywhere[w];
    }
    int32_t next[2];
    const int count = SuccessorsWithinFunction(in.graph, i, next);
    for (int k = 0; k < count; ++k) flowInto(next[k], scratch);
  }
}

}  // namespace

// Forward through the program from its start: the registers some path may
// have written before each instruction. A call hands its set to the callee
// and goes on with every register the program writes anywhere (what the
// callee writes is not followed); a ret goes nowhere.
void WarnUninitializedReads(const CheckInput &in, WarningSink &sink) {
  const std::vector<Node> &nodes = in.graph.nodes;
  const size_t registers = in.names.size();
  const size_t words = (registers + 63) / 64;
  if (nodes.empty() || words == 0 || nodes.size() > kMaxSetWords / words) return;
  std::vector<uint64_t> before(nodes.size() * words, 0);
  std::vector<bool> reached(nodes.size());
  if (words == 1) FlowForward<1>(in, words, before, reached);
  else FlowForward<0>(in, words, before, reached);
  std::vector<bool> warned(registers);
  for (size_t i = 0; i < nodes.size(); ++i) {
    if (!reached[i]) continue;
    const Node &node = nodes[i];
    for (int k = 0; k < node.readCount; ++k) {
      const uint32_t r = node.ReadRegister(k);
      if (r >= registers || in.names[r].empty() || warned[r]) continue;
      if ((before[i * words + r / 64] >> (r % 64)) & 1) continue;
      warned[r] = true;
      const std::string text = RegisterText(node, node.reads[k], in.names[r]);
      sink.Add(WarningCode::Uninitialized, node.command->line, text,
               {text, " is read before any write to it (registers start at 0)"});
    }
  }
}

}  // namespace orbelc::analysis
