/*
 * Splits source text into lines and marks the words in them by kind, from the characters and a
 * table of mnemonics, without the compiler. ScanSource first collects the names that def lines
 * make and then runs a LineScanner over each line, because a constant may be used above its
 * definition. A scanner treats the first word of a line by itself, hands the rest to ScanOperands
 * and adds the comment last. The words therefore come out ordered by line and column, with columns
 * counted in bytes.
 */
#include "source_scan.h"

#include <orbel/instruction_rows.h>

#include <cctype>
#include <set>

namespace orbeltool::lsp {

namespace {

// The test for c > 0 keeps the bytes of characters beyond ASCII from passing as blanks where char
// is signed and they are negative.
bool IsBlank(char c) { return c > 0 && c <= ' '; }
// The cast matters here and below: the character functions are undefined for negative values other
// than EOF.
bool IsNameStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool IsNameChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }
bool IsOperatorChar(char c) { return std::string_view("+-*/<>=!&|^~%").find(c) != std::string_view::npos; }

bool IsMnemonic(std::string_view word) {
  for (const orbelisa::InstructionRow &row : orbelisa::kInstructionRows)
    if (word == row.mnemonic) return true;
  return false;
}

// The words of one line; `constants` are the def names of the whole text.
class LineScanner {
 public:
  // Keeps a view of the text and references to the set and the output, so all three have to
  // outlive the scanner. ScanSource uses it as a temporary for one line.
  LineScanner(int line, std::string_view text, const std::set<std::string> &constants, std::vector<Word> &out)
      : line_(line), text_(text), constants_(constants), out_(out) {}

  void Scan() {
    size_t codeEnd = text_.find('#');
    if (codeEnd == std::string_view::npos) codeEnd = text_.size();
    // code_ is the start of text_, so an offset in one is the same column in the other. Cutting
    // the comment off here keeps its brackets and quotes out of the operand scan.
    code_ = text_.substr(0, codeEnd);
    size_t at = SkipBlanks(0);
    const size_t firstEnd = WordEnd(at);
    const std::string_view first = code_.substr(at, firstEnd - at);
    std::string keyword;
    if (first == "@@:") {
      Add(at, at + 2, WordKind::Label, true, "@@");
      at = firstEnd;
    } else if (first.size() > 1 && first.back() == ':' && IsNameStart(first[0])) {
      // The word leaves out the colon: "loop:" at column 0 becomes the range 0 to 4 with the name
      // "loop".
      Add(at, firstEnd - 1, WordKind::Label, true, std::string(first.substr(0, first.size() - 1)));
      at = firstEnd;
    } else if (first == "var" || first == "def" || first == "proc") {
      keyword = std::string(first);
      Add(at, firstEnd, WordKind::Keyword, false, keyword);
      at = firstEnd;
    } else if (IsMnemonic(first)) {
      Add(at, firstEnd, WordKind::Mnemonic, false, std::string(first));
      at = firstEnd;
    }
    // The word after def or proc is the name being declared; in "def N 5" that is N, from 4 to 5.
    // A line that ends after the keyword adds no name.
    if (keyword == "def" || keyword == "proc") {
      at = SkipBlanks(at);
      const size_t end = WordEnd(at);
      if (end > at)
        Add(at, end, keyword == "def" ? WordKind::Constant : WordKind::Procedure, true,
            std::string(code_.substr(at, end - at)));
      at = end;
    }
    // A first word of no known kind has not moved `at`, so it is scanned here as an operand. With
    // var and proc, variables in brackets may be declarations.
    ScanOperands(at, keyword == "var" || keyword == "proc");
    if (codeEnd < text_.size()) Add(codeEnd, text_.size(), WordKind::Comment, false, "");
  }

 private:
  size_t SkipBlanks(size_t at) const {
    while (at < code_.size() && IsBlank(code_[at])) ++at;
    return at;
  }
  size_t WordEnd(size_t at) const {
    while (at < code_.size() && !IsBlank(code_[at])) ++at;
    return at;
  }
  void Add(size_t begin, size_t end, WordKind kind, bool declaration, std::string name) {
    out_.push_back({line_, int(begin), int(end), kind, declaration, std::move(name)});
  }

  void ScanOperands(size_t at, bool declares) {
    bool inBraces = false;
    // Every branch moves `at` forward by at least one, which is what ends the loop. Characters
    // that fit no branch, such as commas, are passed over without a word.
    while (at < code_.size()) {
      const char c = code_[at];
      if (c == '{' || c == '}') {
        inBraces = c == '{';
        ++at;
      } else if (c == '"') {
        size_t close = code_.find('"', at + 1);
        // A string without a closing quote runs to the end of the code. Strings share the kind of
        // numbers.
        close = close == std::string_view::npos ? code_.size() : close + 1;
        Add(at, close, WordKind::Number, false, "");
        at = close;
      } else if (c == '[') {
        at = Reference(at, declares);
      } else if (IsNameStart(c)) {
        size_t end = at;
        while (end < code_.size() && IsNameChar(code_[end])) ++end;
        const std::string name(code_.substr(at, end - at));
        // A name before '(' is a call just within braces. A name before '[' is left for the next
        // round, where Reference looks back at it. Other names count just if a def line made them.
        if (end < code_.size() && code_[end] == '(' && inBraces)
          Add(at, end, WordKind::Procedure, false, name);
        else if (end < code_.size() && code_[end] == '[')
          ;  // a type letter: Reference reads it
        else if (constants_.count(name))
          Add(at, end, WordKind::Constant, false, name);
        at = end;
      } else if (std::isdigit(static_cast<unsigned char>(c)) || c == '$' || c == '.' ||
                 (c == '%' && !inBraces)) {
        // Name characters and dots continue a number, so "$1F" and "1.5" are one word each. '%'
        // begins a number outside braces and is an operator inside them.
        size_t end = at + 1;
        while (end < code_.size() && (IsNameChar(code_[end]) || code_[end] == '.')) ++end;
        Add(at, end, WordKind::Number, false, "");
        at = end;
      } else if (inBraces && IsOperatorChar(c)) {
        // Takes at most three operator characters: "<<=" is one word, and a run of four becomes
        // three and one.
        size_t end = at + 1;
        while (end < code_.size() && IsOperatorChar(code_[end]) && end - at < 3) ++end;
        Add(at, end, WordKind::Operator, false, "");
        at = end;
      } else {
        ++at;
      }
    }
  }

  // "[" at `open`: a variable or label reference, its type letter the first
  // letter of the word before the bracket.
  size_t Reference(size_t open, bool declares) {
    // Returns where the scan goes on: behind the closing bracket, or behind the opening one if
    // none closes it. Empty brackets add no word.
    const size_t close = code_.find(']', open);
    if (close == std::string_view::npos) return open + 1;
    size_t wordBegin = open;
    while (wordBegin > 0 && std::isalpha(static_cast<unsigned char>(code_[wordBegin - 1]))) --wordBegin;
    // "l[top]" and "L[top]" refer to a label, and other letters or none to a variable.
    const bool labelLetter = wordBegin < open && std::tolower(static_cast<unsigned char>(code_[wordBegin])) == 'l';
    const std::string_view name = code_.substr(open + 1, close - open - 1);
    if (name.empty()) return close + 1;
    if (labelLetter) {
      Add(open + 1, close, WordKind::Label, false, std::string(name));
    } else {
      // Just a bare bracket on a declaring line declares: in "var [x]" x is a declaration, in
      // "i[x]" it is a use.
      Add(open + 1, close, WordKind::Variable, declares && wordBegin == open, std::string(name));
    }
    return close + 1;
  }

  int line_;
  std::string_view text_, code_;
  const std::set<std::string> &constants_;
  std::vector<Word> &out_;
};

// The names the def lines of the text make.
std::set<std::string> ConstantNames(const std::vector<std::string> &lines) {
  std::set<std::string> names;
  for (const std::string &line : lines) {
    size_t at = 0;
    while (at < line.size() && IsBlank(line[at])) ++at;
    // compare takes a position equal to the size, so an empty or blank line simply does not match.
    // The blank after "def" is part of the test, which keeps out words that merely begin that way.
    if (line.compare(at, 4, "def ") != 0 && line.compare(at, 4, "def\t") != 0) continue;
    at += 4;
    while (at < line.size() && IsBlank(line[at])) ++at;
    size_t end = at;
    while (end < line.size() && IsNameChar(line[end])) ++end;
    if (end > at) names.insert(line.substr(at, end - at));
  }
  return names;
}

}  // namespace

std::vector<std::string> SplitLines(std::string_view text) {
  std::vector<std::string> lines(1);
  for (size_t at = 0; at < text.size(); ++at) {
    const char c = text[at];
    if (c == '\r' || c == '\n') {
      if (c == '\r' && at + 1 < text.size() && text[at + 1] == '\n') ++at;
      lines.emplace_back();
    } else {
      lines.back() += c;
    }
  }
  return lines;
}

SourceScan ScanSource(std::string_view text) {
  SourceScan scan;
  scan.lines = SplitLines(text);
  const std::set<std::string> constantNames = ConstantNames(scan.lines);
  for (size_t line = 0; line < scan.lines.size(); ++line)
    LineScanner(int(line), scan.lines[line], constantNames, scan.words).Scan();
  return scan;
}

const Word *SourceScan::WordAt(int line, int column) const {
  // The end column counts as inside, and the first of two touching words wins: in "{a+b}" column 2
  // gives a, not the operator. Comments are never returned. The pointer leads into `words` and is
  // valid while they stay unchanged.
  for (const Word &word : words)
    if (word.line == line && word.begin <= column && column <= word.end && word.kind != WordKind::Comment)
      return &word;
  return nullptr;
}

}  // namespace orbeltool::lsp
