/*
 * Saves the machine state of a VirtualCpu as a little-endian byte stream and puts it back. A
 * caller asks SnapshotSize, provides that many bytes and hands them to WriteSnapshot, so both must
 * walk the same fields. RestoreSnapshot reads in the same order, compares a digest with the loaded
 * program, checks values that instructions later use without a test, and builds the stacks and
 * arrays in locals, so that a refusal leaves the instance as it was. None of them takes stateLock:
 * the instance must stay stopped meanwhile.
 */
#include "snapshot.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "array_table.h"
#include "byte_order.h"
#include "instruction_table.h"
#include "memory_limit.h"

namespace orbelrt {
namespace {

constexpr uint8_t kMagic[4] = {'O', 'R', 'B', 'S'};
constexpr size_t kHeaderBytes = 4 + 4 + 4;  // magic, version, flags
constexpr size_t kDigestBytes = 16;
constexpr size_t kChecksumBytes = 4;

// zlib's two checksums of the stream, with its length and the register
// file's size: tells one program from another (it is not a cryptographic
// hash; restore checks everything else against the program itself).
struct ProgramDigest {
  // Four fields of one type leave no padding, which lets RestoreSnapshot compare two digests with
  // memcmp.
  uint32_t streamLength, registerCells, crc, adler;
};

uint32_t Crc(const uint8_t *bytes, size_t length) {
  uLong crc = crc32(0L, Z_NULL, 0);
  while (length > 0) {
    // zlib takes its length as uInt, which can be narrower than size_t, so long input goes in
    // pieces of at most 1 GiB. The running value carries over, and the result equals that of a
    // single pass: 2.5 GiB takes three pieces.
    const uInt piece = static_cast<uInt>(std::min<size_t>(length, 1u << 30));
    crc = crc32(crc, bytes, piece);
    bytes += piece;
    length -= piece;
  }
  return static_cast<uint32_t>(crc);
}

ProgramDigest DigestOf(const VirtualCpu &cpu) {
  uLong adler = adler32(0L, Z_NULL, 0);
  const uint8_t *bytes = cpu.code.data();
  size_t length = cpu.code.size();
  while (length > 0) {
    const uInt piece = static_cast<uInt>(std::min<size_t>(length, 1u << 30));
    adler = adler32(adler, bytes, piece);
    bytes += piece;
    length -= piece;
  }
  return {static_cast<uint32_t>(cpu.code.size()), static_cast<uint32_t>(cpu.registers.size()),
          Crc(cpu.code.data(), cpu.code.size()), static_cast<uint32_t>(adler)};
}

// Appends fields at a moving pointer with no bounds check; the buffer must hold SnapshotSize
// bytes.
class Writer {
 public:
  explicit Writer(uint8_t *out) : out_(out) {}
  void U8(uint8_t value) { *out_++ = value; }
  void U32(uint32_t value) {
    // Lowest byte first, whatever the host's byte order: 0x01020304 is written as 04 03 02 01.
    for (int i = 0; i < 4; ++i) *out_++ = static_cast<uint8_t>(value >> (8 * i));
  }
  void U64(uint64_t value) {
    U32(static_cast<uint32_t>(value));
    U32(static_cast<uint32_t>(value >> 32));
  }
  void Values(const uint32_t *values, size_t count) {
    for (size_t i = 0; i < count; ++i) U32(values[i]);
  }
  uint8_t *At() const { return out_; }

 private:
  uint8_t *out_;
};

// Reads fields in order; the first that does not fit records where.
class Reader {
 public:
  Reader(const uint8_t *bytes, size_t length) : p_(bytes), end_(bytes + length), start_(bytes) {}
  bool U8(uint8_t *value) {
    if (!Has(1)) return false;
    *value = *p_++;
    return true;
  }
  bool U32(uint32_t *value) {
    if (!Has(4)) return false;
    *value = LoadLittle32(p_);
    p_ += 4;
    return true;
  }
  bool U64(uint64_t *value) {
    // Low half first, as Writer::U64 puts it.
    uint32_t low = 0, high = 0;
    if (!U32(&low) || !U32(&high)) return false;
    *value = uint64_t{high} << 32 | low;
    return true;
  }
  // `count` values in place, or nullptr when fewer bytes are left.
  const uint8_t *Values(uint64_t count) {
    // Dividing what is left, instead of multiplying the count, cannot overflow. With 10 bytes
    // left, a count of 3 is refused because 10 / 4 is 2. A count of 0 gives a non-null pointer
    // even at the end, so null means only that bytes are lacking.
    if (count > Left() / 4) return nullptr;
    const uint8_t *at = p_;
    p_ += count * 4;
    return at;
  }
  size_t Left() const { return static_cast<size_t>(end_ - p_); }
  size_t Offset() const { return static_cast<size_t>(p_ - start_); }

 private:
  bool Has(size_t n) const { return Left() >= n; }
  const uint8_t *p_, *end_, *start_;
};

void CopyValues(uint32_t *to, const uint8_t *from, uint64_t count) {
  for (uint64_t i = 0; i < count; ++i) to[i] = LoadLittle32(from + 4 * i);
}

// Per stream byte (and the end): an instruction starts there; the address
// right after a call.
struct ProgramPlaces {
  // One entry more than the code has bytes, so that the end of the program can be looked up as
  // well.
  std::vector<bool> instructionStart, returnAddress;
};

ProgramPlaces PlacesOf(const std::vector<uint8_t> &code) {
  ProgramPlaces places;
  places.instructionStart.assign(code.size() + 1, false);
  places.returnAddress.assign(code.size() + 1, false);
  // Steps from instruction to instruction by the length in each one's third byte. This relies on
  // code that passed the load-time validation: a zero length would never advance. A 6-byte call at
  // offset 8 marks 14 as a return address.
  for (size_t offset = 0; offset < code.size(); offset += code[offset + 2]) {
    places.instructionStart[offset] = true;
    if (code[offset + 1] == static_cast<uint8_t>(Opcode::Call)) places.returnAddress[offset + code[offset + 2]] = true;
  }
  places.instructionStart[code.size()] = true;  // the end
  return places;
}

std::string At(const Reader &in, const char *what) {
  return std::string(what) + " (at byte " + std::to_string(in.Offset()) + ")";
}

}  // namespace

// Must be changed together with WriteSnapshot, field for field. Without registers, stack values or
// array slots the sum is 73 bytes: 12 of header, 16 of digest, 21 of machine state, five counts of
// 4 and the checksum.
uint64_t SnapshotSize(const VirtualCpu &cpu) {
  uint64_t size = kHeaderBytes + kDigestBytes;
  size += 4 + 4 + 4 + 1 + 8;  // pc, compared value, port, budget set, budget
  size += 4 + 4ull * cpu.registers.size();
  size += 4 + 4ull * cpu.callStack.Count();
  size += 4 + 4ull * cpu.dataStack.Count();
  size += 4;  // slot count
  for (uint32_t i = 0; i < cpu.arrays.SlotCount(); ++i) {
    const ArrayTable::SlotView slot = cpu.arrays.SlotAt(i);
    // Generation and live flag are there for every slot; length and elements only for a live one.
    size += 2 + (slot.live ? 4 + 4ull * slot.length : 0);
  }
  size += 4 + 4ull * cpu.arrays.FreeSlots().size();
  return size + kChecksumBytes;
}

void WriteSnapshot(const VirtualCpu &cpu, uint8_t *out) {
  Writer w(out);
  for (uint8_t byte : kMagic) w.U8(byte);
  w.U32(kSnapshotVersion);
  w.U32(0);  // flags
  const ProgramDigest digest = DigestOf(cpu);
  w.U32(digest.streamLength);
  w.U32(digest.registerCells);
  w.U32(digest.crc);
  w.U32(digest.adler);
  w.U32(cpu.pc);
  w.U32(cpu.compareValue);
  w.U32(cpu.ports.selected);
  w.U8(cpu.budgetSet ? 1 : 0);
  // An unset budget is written as 0, and RestoreSnapshot refuses anything else there.
  w.U64(cpu.budgetSet ? cpu.budget : 0);
  w.U32(static_cast<uint32_t>(cpu.registers.size()));
  w.Values(cpu.registers.data(), cpu.registers.size());
  for (const IntVector *stack : {&cpu.callStack, &cpu.dataStack}) {
    w.U32(stack->Count());
    for (uint32_t i = 0; i < stack->Count(); ++i) w.U32(stack->At(i));
  }
  w.U32(cpu.arrays.SlotCount());
  for (uint32_t i = 0; i < cpu.arrays.SlotCount(); ++i) {
    const ArrayTable::SlotView slot = cpu.arrays.SlotAt(i);
    w.U8(slot.generation);
    w.U8(slot.live ? 1 : 0);
    if (!slot.live) continue;
    w.U32(slot.length);
    w.Values(slot.elements, slot.length);
  }
  const std::vector<uint32_t> &freeSlots = cpu.arrays.FreeSlots();
  w.U32(static_cast<uint32_t>(freeSlots.size()));
  w.Values(freeSlots.data(), freeSlots.size());
  // Covers everything from the magic on. The length is taken before U32 moves the pointer, so the
  // checksum does not include itself.
  w.U32(Crc(out, static_cast<size_t>(w.At() - out)));
}

// `reason` must not be null: it is written on each refusal and left alone on success. `bytes` must
// stay unchanged until the return, since the registers are copied from it only at the end.
bool RestoreSnapshot(VirtualCpu &cpu, const uint8_t *bytes, size_t length, std::string *reason) {
  auto refuse = [&](std::string why) {
    *reason = std::move(why);
    return false;
  };
  if (bytes == nullptr || length < kHeaderBytes + kDigestBytes + kChecksumBytes)
    return refuse("too short for a snapshot");
  if (std::memcmp(bytes, kMagic, sizeof kMagic) != 0) return refuse("not a snapshot (no ORBS mark)");
  // The reader starts after the magic and stops before the checksum. The length test above leaves
  // it at least 24 bytes, exactly version, flags and digest, which is why the results of those
  // reads are ignored.
  Reader in(bytes + 4, length - 4 - kChecksumBytes);
  uint32_t version = 0, flags = 0;
  in.U32(&version);
  // Tested before the checksum, so that a snapshot of another version is reported as such and not
  // as damaged.
  if (version != kSnapshotVersion)
    return refuse("snapshot version " + std::to_string(version) + " is not known (this runtime reads version " +
                  std::to_string(kSnapshotVersion) + ")");
  if (Crc(bytes, length - kChecksumBytes) != LoadLittle32(bytes + length - kChecksumBytes))
    return refuse("the checksum does not match: the snapshot is damaged or cut short");
  in.U32(&flags);
  if (flags != 0) return refuse("unknown flags " + std::to_string(flags));

  ProgramDigest digest{};
  in.U32(&digest.streamLength);
  in.U32(&digest.registerCells);
  in.U32(&digest.crc);
  in.U32(&digest.adler);
  const ProgramDigest own = DigestOf(cpu);
  if (std::memcmp(&digest, &own, sizeof digest) != 0)
    return refuse("the snapshot is of another program (" + std::to_string(digest.streamLength) +
                  " bytes of code and " + std::to_string(digest.registerCells) + " registers; this one has " +
                  std::to_string(own.streamLength) + " and " + std::to_string(own.registerCells) +
                  ", or the same sizes with other code)");

  uint32_t pc = 0, compareValue = 0, port = 0, registerCount = 0;
  uint8_t budgetSet = 0;
  uint64_t budget = 0;
  if (!in.U32(&pc) || !in.U32(&compareValue) || !in.U32(&port) || !in.U8(&budgetSet) || !in.U64(&budget))
    return refuse(At(in, "cut short in the machine state"));
  const ProgramPlaces places = PlacesOf(cpu.code);
  // The range test must come first, as it guards the lookup. A pc equal to the code size is
  // accepted: it is a program that has run to its end.
  if (pc > cpu.code.size() || !places.instructionStart[pc])
    return refuse("pc " + std::to_string(pc) + " is not the start of an instruction or the end of the program");
  // The in and out instructions index the handler table with this value and do not test it again.
  if (port >= static_cast<uint32_t>(kPortCount)) return refuse("selected port " + std::to_string(port) + " is not 0 to 254");
  if (budgetSet > 1 || (budgetSet == 0 && budget != 0)) return refuse(At(in, "malformed budget"));

  if (!in.U32(&registerCount)) return refuse(At(in, "cut short before the registers"));
  if (registerCount != cpu.registers.size()) return refuse(At(in, "register count differs from the program's"));
  const uint8_t *registers = in.Values(registerCount);
  if (registers == nullptr) return refuse(At(in, "cut short in the registers"));

  // The stacks, built aside.
  IntVector stacks[2];
  // 0 is the call stack and 1 the data stack, in the order in which WriteSnapshot stores them.
  for (int which = 0; which < 2; ++which) {
    const char *name = which == 0 ? "call stack" : "data stack";
    uint32_t count = 0;
    if (!in.U32(&count)) return refuse(At(in, "cut short before a stack"));
    if (count > kMaxStackDepth)
      return refuse(std::string(name) + " of " + std::to_string(count) + " values is beyond the limit of " +
                    std::to_string(kMaxStackDepth));
    const uint8_t *values = in.Values(count);
    if (values == nullptr) return refuse(At(in, (std::string("cut short in the ") + name).c_str()));
    std::vector<uint32_t> decoded(count);
    CopyValues(decoded.data(), values, count);
    // Ret jumps to the popped value without a check, so each one must be an address that a call of
    // this program could have pushed. Data stack values may be anything.
    if (which == 0)
      for (uint32_t i = 0; i < count; ++i)
        if (decoded[i] > cpu.code.size() || !places.returnAddress[decoded[i]])
          return refuse("call stack value " + std::to_string(i) + " (" + std::to_string(decoded[i]) +
                        ") is not the address after a call of this program");
    if (!stacks[which].Allocated() || !stacks[which].Assign(decoded.data(), count))
      return refuse(std::string("out of memory for the ") + name);
  }

  // The array table, built aside.
  ArrayTable arrays;
  uint32_t slotCount = 0;
  if (!in.U32(&slotCount)) return refuse(At(in, "cut short before the array table"));
  if (slotCount > kMaxLiveArrays)
    return refuse("array table of " + std::to_string(slotCount) + " slots is beyond the limit of " +
                  std::to_string(kMaxLiveArrays));
  // Remember what each slot turned out to be, for checking the free list that follows.
  std::vector<bool> freeSlot(slotCount, false), liveSlot(slotCount, false);
  for (uint32_t i = 0; i < slotCount; ++i) {
    uint8_t generation = 0, live = 0;
    uint32_t arrayLength = 0;
    if (!in.U8(&generation) || !in.U8(&live)) return refuse(At(in, "cut short in the array table"));
    if (live > 1) return refuse(At(in, ("array slot " + std::to_string(i) + " is neither live nor free").c_str()));
    if (live == 1) {
      if (!in.U32(&arrayLength)) return refuse(At(in, "cut short in the array table"));
      if (arrays.LiveElements() + arrayLength > kMaxArrayElements)
        return refuse("arrays of more than " + std::to_string(kMaxArrayElements) + " elements in all");
      // The bytes are known to be present before storage is requested, so a false length cannot
      // cause an allocation larger than the snapshot backs.
      const uint8_t *elements = in.Values(arrayLength);
      if (elements == nullptr) return refuse(At(in, "cut short in an array"));
      uint32_t *storage = nullptr;
      if (!arrays.AppendSlot(generation, true, arrayLength, &storage)) return refuse("out of memory for the arrays");
      if (storage != nullptr) CopyValues(storage, elements, arrayLength);
      liveSlot[i] = true;
    } else {
      uint32_t *none = nullptr;
      // A slot that is not live is appended too, keeping its generation and the positions of the
      // slots after it.
      if (!arrays.AppendSlot(generation, false, 0, &none)) return refuse("out of memory for the arrays");
    }
  }
  uint32_t freeCount = 0;
  if (!in.U32(&freeCount)) return refuse(At(in, "cut short before the free slots"));
  if (freeCount > slotCount) return refuse("more free slots than slots");
  const uint8_t *freeValues = in.Values(freeCount);
  if (freeValues == nullptr) return refuse(At(in, "cut short in the free slots"));
  std::vector<uint32_t> freeSlots(freeCount);
  CopyValues(freeSlots.data(), freeValues, freeCount);
  // An index must be in range, not live and not seen before; otherwise a later anew could be given
  // a slot already in use. The order of the list is kept.
  for (uint32_t index : freeSlots) {
    if (index >= slotCount || liveSlot[index] || freeSlot[index])
      return refuse("free slot " + std::to_string(index) + " is not a freed slot listed once");
    freeSlot[index] = true;
  }
  arrays.SetFreeSlots(std::move(freeSlots));
  if (in.Left() != 0) return refuse(At(in, "bytes after the end of the snapshot"));

  // The same sum as MemoryUse, taken over the parts built aside. With 16 registers, 100 elements
  // and 4 stack values it is 480 bytes, which a limit of 480 still admits.
  const uint64_t use =
      (uint64_t{registerCount} + arrays.LiveElements() + stacks[0].Count() + stacks[1].Count()) * 4;
  if (cpu.memoryLimit != 0 && use > cpu.memoryLimit)
    return refuse("the snapshot holds " + std::to_string(use) + " bytes, beyond the memory limit of " +
                  std::to_string(cpu.memoryLimit));

  // Everything checked and built: nothing below can fail.
  CopyValues(cpu.registers.data(), registers, registerCount);
  // The locals receive the old stacks and arrays and are destroyed with them on return.
  cpu.callStack.Swap(stacks[0]);
  cpu.dataStack.Swap(stacks[1]);
  cpu.arrays.Swap(arrays);
  cpu.pc = pc;
  cpu.compareValue = compareValue;
  cpu.ports.selected = port;
  cpu.budgetSet = budgetSet != 0;
  cpu.budget = budget;
  // Has to follow the swaps, because the caps are derived from the new counts.
  ResetStackGrants(cpu);
  // The end of an earlier run does not belong to the restored state, so it is cleared, and
  // `reported` is brought into line with it and with the new budget.
  cpu.lastEnd = RunEnd{};
  cpu.reported.end = cpu.lastEnd;
  cpu.reported.budget = cpu.budget;
  return true;
}

}  // namespace orbelrt
