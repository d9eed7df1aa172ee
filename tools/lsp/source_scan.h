// A lexical pass over a source text for the language server: the words of
// each line as an editor colours them, and the variables and constants with
// the places they are declared and used. The compiler's own lists give the
// labels; this pass gives what an editor needs on lines the compiler could
// not load and the places of variable and constant names.
#pragma once

#include <cstdint>
#include <map>
#include <set>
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
  char letter = 0;           // a variable's type letter (u, i, f), 0 for [name]
  std::string name;          // variables lower-cased as the compiler reads them; others as written
};

struct NamedPlaces {
  std::vector<size_t> words;  // indexes into SourceScan::words, in source order
  std::set<char> letters;     // variables: the type letters written with it
  std::string value;          // constants: the text of the definition
};

struct SourceScan {
  std::vector<std::string> lines;
  std::vector<Word> words;                   // by line, then column
  std::map<std::string, NamedPlaces> variables;  // by lower-cased name
  std::map<std::string, NamedPlaces> constants;  // by name as written
  // The word at a 0-based line and byte column (its end counts), or nullptr.
  const Word *WordAt(int line, int column) const;
};

SourceScan ScanSource(std::string_view text);

// The first declaration among a name's places, or nullptr.
const Word *FirstDeclaration(const SourceScan &scan, const NamedPlaces &places);

}  // namespace orbeltool::lsp
