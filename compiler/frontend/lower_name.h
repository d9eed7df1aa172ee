// A lower-cased copy of a short name, kept on the stack when it fits.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace orbelc {

class LowerName {
 public:
  explicit LowerName(std::string_view text) {
    char *out = inlineText_;
    if (text.size() > sizeof(inlineText_)) {
      heapText_.resize(text.size());
      out = heapText_.data();
    }
    for (size_t i = 0; i < text.size(); ++i) {
      const char c = text[i];
      out[i] = c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
    }
    view_ = std::string_view(out, text.size());
  }
  LowerName(const LowerName &) = delete;
  LowerName &operator=(const LowerName &) = delete;

  std::string_view view() const { return view_; }

 private:
  char inlineText_[64];
  std::string heapText_;
  std::string_view view_;
};

}  // namespace orbelc
