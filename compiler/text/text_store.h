// TextStore: texts kept for as long as their owner, one after the other in
// blocks that never move, so that a view of one stays valid while more are
// added; each ends with a NUL for the C interface. A large program earns
// tens of thousands of warnings: one allocation per block instead of one
// per text.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <memory>
#include <string_view>
#include <vector>

namespace orbelc {

class TextStore {
 public:
  // The pieces one after the other, kept; the view leaves out the NUL after them.
  std::string_view Keep(std::initializer_list<std::string_view> pieces);
  // Forgets every text (their views dangle).
  void Clear();

 private:
  static constexpr size_t kBlockBytes = 64 << 10;
  std::vector<std::unique_ptr<char[]>> blocks_;
  size_t used_ = 0, capacity_ = 0;  // of the last block
};

}  // namespace orbelc
