// ParseStatement: one line into nothing, a label command or an instruction
// Command, with the Commands of its expansions inserted before it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "command.h"
#include "error_record.h"

namespace orbelc {

struct LoadState;

// What one line turned into.
enum class StatementResult : uint8_t {
  Instruction,  // an instruction Command
  Label,        // a label command
  NoCommand,    // nothing (blank, comment, var, def, proc, a statement expression)
  Failed,       // an error, described by the line's error record
};

// The values of recently used names of one map: register numbers of
// variables, addresses of labels. Neither is removed or changed during a
// load, so an entry stays right until the load ends; neighbouring lines
// mostly name the same registers, and a loop's jump the label just defined.
struct NameCache {
  struct Entry {
    std::string_view name;  // the key in its map, whose keys never move
    int32_t number = 0;
  };
  // A few hundred names cover the working set of most programs. The slot
  // mixes the length and the first and last two characters, where names
  // numbered in a row (v1, v2, ..., l10, l11) differ; reading them one by one
  // is cheaper than a hash of the whole name.
  static constexpr unsigned kSlotBits = 8;
  Entry entries[size_t(1) << kSlotBits];

  static size_t Slot(std::string_view name) {  // name is not empty
    const uint64_t mixed = uint64_t(uint8_t(name.front())) | uint64_t(uint8_t(name.back())) << 8 |
                           uint64_t(uint8_t(name[name.size() > 1 ? name.size() - 2 : 0])) << 16 |
                           uint64_t(name.size()) << 24;
    return size_t((mixed * 0x9E3779B97F4A7C15ull) >> (64 - kSlotBits));
  }
  const Entry *Find(std::string_view name) const {
    if (name.empty()) return nullptr;
    const Entry &entry = entries[Slot(name)];
    return entry.name.size() == name.size() && entry.name.data() && entry.name == name ? &entry : nullptr;
  }
  void Remember(std::string_view name, int32_t number) {
    if (!name.empty()) entries[Slot(name)] = Entry{name, number};
  }
};

// What one source line is being parsed with: the state it adds to, the
// running byte address, and the error record a failure fills.
struct LineContext {
  LoadState &state;
  ErrorRecord &error;
  std::string_view userLine = {};  // the source line as the user wrote it
  int32_t line = 0;           // its 1-based number
  int32_t address = 0;        // byte address of the next instruction
  // Columns (0-based, end exclusive) of the user's text now being parsed:
  // the token an error inside generated lines is reported at.
  uint32_t userBegin = 0, userEnd = 0;
  // Columns of the source line's operand tokens (valid up to its count).
  uint32_t mnemonicBegin = 0;
  NameCache variables{};
  NameCache labels{};

  // The user's text now being parsed (empty when the columns are not in the line).
  std::string_view UserText() const {
    if (userEnd <= userBegin || userEnd > userLine.size()) return {};
    return userLine.substr(userBegin, userEnd - userBegin);
  }
  uint32_t operandBegin[3] = {}, operandEnd[3] = {};
};

// Records a failure (code, reason, the name it is about) and answers
// StatementResult::Failed. The first failure of a line is kept: callers
// further out only pass the result on.
StatementResult Fail(LineContext &context, ErrorCode code, Reason reason = Reason::None,
                     std::string_view subject = {});

// Sets the error's columns to [begin, end) of the user's line (0-based), or
// to the subject's own columns inside that range when it occurs there as a
// word; does nothing when the error has columns already.
void PointAt(LineContext &context, uint32_t begin, uint32_t end);

// Parses one line into *current (a Command of state.commands), inserting
// the Commands of its expansions before it. `depth` is 0 for a source line
// and 1 or more for a line the compiler generated while expanding one. On
// Failed, context.error holds the code, the operand number (the operand
// count of the Command that failed: *current or a generated one) and, for a
// source line, the columns.
StatementResult ParseStatement(LineContext &context, std::string_view lineText, CommandList::iterator current,
                               int depth = 0);

// Parses generated lines (separated by "\r"; an empty last piece is no line)
// as Commands inserted before `before`. False on a failure, whose code is
// then UnknownVariable or Syntax (every other failure of a generated line
// reads as a syntax error).
bool ExpandGeneratedLines(LineContext &context, std::string_view lines, CommandList::iterator before, int depth);
// The number of lines ExpandGeneratedLines reads from `lines`.
size_t GeneratedLineCount(std::string_view lines);

// The one check of an instruction against the dictionary: its mnemonic is
// known and accepts its operand form. A valid command gets its opcode here,
// once.
enum class Validity : uint8_t { Valid, UnknownMnemonic, FormNotAllowed };
Validity ValidateCommand(Command &command);

}  // namespace orbelc
