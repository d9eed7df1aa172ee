// Executable memory of one instance's translations, written W^X: the arena
// is one reservation of address space; a translation is copied in while its
// pages are readable and writable only, and then they become readable and
// executable only. No page is ever writable and executable at once.
#pragma once

#include <cstddef>
#include <cstdint>

namespace orbelrt {

class CodeArena {
 public:
  CodeArena() = default;
  ~CodeArena();
  CodeArena(const CodeArena &) = delete;
  CodeArena &operator=(const CodeArena &) = delete;

  // Reserves `capacity` bytes of address space, inaccessible until used.
  bool Reserve(size_t capacity);
  // Where the next translation goes, and how many bytes are left.
  uint8_t *Tail() const { return base_ + used_; }
  size_t Left() const { return capacity_ - used_; }
  // Copies `size` bytes to Tail() and makes them executable; false, with
  // nothing used, when they do not fit or the protection change is refused.
  bool Append(const void *bytes, size_t size);
  size_t Used() const { return used_; }
  // A protection change failed half-way: no translation here may run again.
  bool Broken() const { return broken_; }

 private:
  uint8_t *base_ = nullptr;
  size_t capacity_ = 0;
  size_t used_ = 0;
  bool broken_ = false;
};

// True when this host lets a page go from writable to executable.
bool ExecutableMemoryWorks();

}  // namespace orbelrt
