// The lines of the loaded source, kept as one text with line offsets so that
// a million lines cost two allocations rather than a million.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace orbelc {

class SourceLines {
 public:
  // Replaces the lines with those of `text`, whose line ends are "\n"; the
  // text after the last "\n" is the last line (so "" is one empty line).
  void Assign(std::string_view text) {
    text_.assign(text);
    starts_.clear();
    starts_.push_back(0);
    for (size_t at = text_.find('\n'); at != std::string::npos; at = text_.find('\n', at + 1)) starts_.push_back(at + 1);
    text_.push_back('\n');
    starts_.push_back(text_.size());
  }
  void clear() {
    text_.clear();
    starts_.clear();
  }

  size_t size() const { return starts_.empty() ? 0 : starts_.size() - 1; }
  bool empty() const { return size() == 0; }
  // Line i (0-based), without its line end.
  std::string_view operator[](size_t i) const {
    return std::string_view(text_).substr(starts_[i], starts_[i + 1] - starts_[i] - 1);
  }
  std::vector<std::string> ToVector() const {
    std::vector<std::string> lines;
    for (size_t i = 0; i < size(); ++i) lines.emplace_back((*this)[i]);
    return lines;
  }

 private:
  std::string text_;
  std::vector<size_t> starts_;
};

}  // namespace orbelc
