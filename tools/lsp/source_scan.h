// A lexical pass over a source text for the language server: the words of
// each line as an editor colours them, also on lines the compiler could not
// load. Which name is which, and where it is declared and used, comes from
// the compiler's lists (document_analysis.h).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace orbeltool::lsp {

// The lines of a text as an editor counts them: LF, CR LF and CR end a line.
std::vector<std::string> SplitLines(std::string_view text);

enum class WordKind : uint8_t {
  Comment,
  Keyword,         // var, def, proc
  Mnemonic,        // an instruction's mnemonic
  Number,          // a number, also a quoted one
  Operator,        // inside braces
  Variable,        // the name inside u[..], i[..], f[..], [..]
  Constant,        // a name made by def
  Label,           // the name inside l[..] or of a "name:" line, @@
  Procedure,       // the name after proc, or of a call name(...)
};

struct Word {
  int line = 0;          // 0-based
  int begin = 0, end = 0;  // byte columns, 0-based, end exclusive
  WordKind kind = WordKind::Comment;
  bool declaration = false;  // var entry, proc parameter or name, def name, label line
  std::string name;          // as written
};

struct SourceScan {
  std::vector<std::string> lines;
  std::vector<Word> words;  // by line, then column
  // The word at a 0-based line and byte column (its end counts), or nullptr.
  const Word *WordAt(int line, int column) const;
};

SourceScan ScanSource(std::string_view text);

}  // namespace orbeltool::lsp
