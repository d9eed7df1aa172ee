// Snapshot fuzzer: untrusted bytes restored into an instance that holds one
// of a few fixed programs. A refused snapshot must leave the instance
// exactly as it was (its own snapshot unchanged) and give a reason; a
// restored one must read back byte for byte, and then run under a budget on
// every engine to the same state and the same port traffic.
//
// Input: byte 0 chooses the program (bits 0-1), whether the checksum is
// recomputed (bit 2) and the program digest copied in (bit 3), so that
// mutations reach the checks behind them; bits 4-7 choose how far the
// instance runs before the restore. The rest is the snapshot.
//
// With ORBEL_FUZZ_WRITE_SEEDS=DIR set, the target writes seed inputs (real
// snapshots of each program at a spread of stops) into DIR and exits.
#include <orbel/orbelrt.h>
#include <orbel/orbelrt_ext.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "image_bytes.h"

namespace {

using Bytes = std::vector<uint8_t>;

[[noreturn]] void Fail(const char *what) {
  std::fprintf(stderr, "fuzz_snapshot: %s\n", what);
  std::abort();
}

// ---- Programs ------------------------------------------------------------

void Put(Bytes &s, uint8_t form, uint8_t opcode, std::initializer_list<uint32_t> operands) {
  s.push_back(form);
  s.push_back(opcode);
  s.push_back(static_cast<uint8_t>(4 + 4 * operands.size()));
  s.push_back(0);
  for (uint32_t v : operands) orbelfuzz::AppendU32(s, v);
}

// A loop with calls, pushes, arrays and ports:
//   0 set r1 3; 12 siop 1; loop 20: in r2 r3; 32 push r2; 40 call sub;
//   48 anew r4 r3; 60 aset r4 r2 1; 76 aget r4 r5 1; 92 afree r4;
//   100 out r5; 108 dec r1; 116 cmp 0; 124 jg r1 loop; 136 exit r5
//   sub 144: pop r6; 152 add r6 r6 r2; 164 push r6; 172 pop r7; 180 ret
Bytes LoopProgram() {
  Bytes s;
  Put(s, 70, 1, {1, 3});
  Put(s, 36, 33, {1});
  Put(s, 64, 34, {2, 3});
  Put(s, 32, 17, {2});
  Put(s, 35, 30, {144});
  Put(s, 64, 36, {4, 3});
  Put(s, 131, 37, {4, 2, 1});
  Put(s, 131, 38, {4, 5, 1});
  Put(s, 32, 39, {4});
  Put(s, 32, 35, {5});
  Put(s, 32, 20, {1});
  Put(s, 36, 32, {0});
  Put(s, 67, 26, {1, 20});
  Put(s, 32, 0, {5});
  Put(s, 32, 18, {6});
  Put(s, 64, 2, {6, 2});
  Put(s, 32, 17, {6});
  Put(s, 32, 18, {7});
  Put(s, 36, 31, {0});
  return orbelfuzz::MakeImage(0, s.data(), s.size(), false);
}

// A synthesised program of 300 registers from fixed bytes: calls and jumps
// anywhere, so return addresses fall at many places.
Bytes SynthesisedProgram() {
  Bytes seed(9 * 80);
  uint32_t x = 12345;
  for (uint8_t &b : seed) {
    x = x * 1103515245u + 12345u;
    b = static_cast<uint8_t>(x >> 16);
  }
  const Bytes s = orbelfuzz::SynthesiseStream(seed.data(), seed.size(), 300);
  return orbelfuzz::MakeImage(300, s.data(), s.size(), true);
}

Bytes EmptyProgram() { return Bytes(9, 0); }

constexpr int kPrograms = 3;
constexpr uint64_t kRunBudget = 3000;
constexpr uint64_t kMemoryLimit = 16u << 20;

// ---- Port traffic ----------------------------------------------------------

struct Traffic {
  uint64_t hash = 0;
  uint64_t calls = 0;
};

void Ports(ORBEL_cpu *cpu, int32_t port, int32_t direction, uint32_t *r1, uint32_t *r2, uint32_t *r3) {
  auto *traffic = static_cast<Traffic *>(ORBEL_getuserdata(cpu));
  if (traffic == nullptr || r1 == nullptr) Fail("handler without its traffic or operand 1");
  for (uint32_t *cell : {r1, r2, r3}) {
    if (cell == nullptr) continue;
    if (direction == ORBEL_PORT_IN) *cell = static_cast<uint32_t>(traffic->calls * 2654435761u) >> 20;
    traffic->hash = (traffic->hash ^ *cell ^ (uint64_t(port) << 40)) * 0x100000001b3ull;
  }
  // Now and then the handler traps, on every engine at the same call.
  if (++traffic->calls % 7 == 3 && ORBEL_trap(cpu, static_cast<uint32_t>(traffic->calls)) != 1)
    Fail("a trap from the instance's own handler was refused");
}

// ---- Instances --------------------------------------------------------------

struct Instance {
  ORBEL_cpu *cpu = nullptr;
  Traffic traffic;
};

struct Programs {
  Bytes images[kPrograms];
  std::vector<Instance> instances[kPrograms];  // one per engine, reference first
};

Programs &Setup() {
  static Programs *programs = [] {
    auto *p = new Programs;
    p->images[0] = LoopProgram();
    p->images[1] = SynthesisedProgram();
    p->images[2] = EmptyProgram();
    for (int i = 0; i < kPrograms; ++i) {
      if (ORBEL_validate(p->images[i].data(), static_cast<int32_t>(p->images[i].size()), nullptr, 0) != 1)
        Fail("a fixed program does not validate");
      for (int32_t e = 0; e < ORBEL_enginecount(); ++e) {
        Instance instance;
        instance.cpu = ORBEL_new();
        if (instance.cpu == nullptr || ORBEL_setengine(instance.cpu, ORBEL_enginename(e)) != 1)
          Fail("no instance for an engine");
        if (ORBEL_setmemorylimit(instance.cpu, kMemoryLimit) != 1) Fail("memory limit refused");
        ORBEL_setcode(instance.cpu, p->images[i].data(), static_cast<int32_t>(p->images[i].size()));
        for (int32_t port : {1, 2}) ORBEL_addioporthandler(instance.cpu, port, Ports);
        p->instances[i].push_back(instance);
      }
      for (Instance &instance : p->instances[i]) ORBEL_setuserdata(instance.cpu, &instance.traffic);
    }
    return p;
  }();
  return *programs;
}

Bytes SnapshotOf(ORBEL_cpu *cpu) {
  const int64_t size = ORBEL_snapshot(cpu, nullptr, 0);
  if (size <= 0) Fail("no snapshot of a stopped instance");
  Bytes bytes(static_cast<size_t>(size));
  if (ORBEL_snapshot(cpu, bytes.data(), bytes.size()) != size) Fail("snapshot size changed");
  return bytes;
}

void RunWithBudget(Instance &instance, uint64_t budget) {
  instance.traffic = Traffic{};
  if (budget == 0) return;
  if (ORBEL_setbudget(instance.cpu, budget) != 1 || ORBEL_start(instance.cpu) != 1) Fail("cannot start");
  if (ORBEL_wait(instance.cpu, -1) != 1) Fail("wait failed");
}

void Reseal(Bytes &bytes) {
  if (bytes.size() < 4) return;
  const uint32_t crc = static_cast<uint32_t>(crc32(0L, bytes.data(), static_cast<uInt>(bytes.size() - 4)));
  for (int i = 0; i < 4; ++i) bytes[bytes.size() - 4 + i] = static_cast<uint8_t>(crc >> (8 * i));
}

void WriteSeeds(const char *dir) {
  Programs &p = Setup();
  int written = 0;
  for (int i = 0; i < kPrograms; ++i) {
    Instance &instance = p.instances[i][0];
    for (uint64_t budget : {0, 1, 5, 17, 40, 90, 250, 1000}) {
      ORBEL_reset(instance.cpu);
      RunWithBudget(instance, budget);
      Bytes input = SnapshotOf(instance.cpu);
      input.insert(input.begin(), static_cast<uint8_t>(i | (budget % 16) << 4));
      const std::string path = std::string(dir) + "/p" + std::to_string(i) + "_" + std::to_string(budget) + ".snap";
      if (FILE *f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(input.data(), 1, input.size(), f);
        std::fclose(f);
        ++written;
      }
    }
  }
  std::printf("fuzz_snapshot: %d seeds written to %s\n", written, dir);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  if (const char *dir = std::getenv("ORBEL_FUZZ_WRITE_SEEDS")) {
    WriteSeeds(dir);
    std::exit(0);
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  Programs &p = Setup();
  const int program = (data[0] & 3) % kPrograms;
  std::vector<Instance> &instances = p.instances[program];
  Instance &first = instances[0];

  // The instance before: reset, then run a little, so that a refusal has
  // state of its own to keep.
  ORBEL_reset(first.cpu);
  RunWithBudget(first, (data[0] >> 4) * 13);
  const Bytes before = SnapshotOf(first.cpu);

  Bytes snapshot(data + 1, data + size);
  if ((data[0] & 8) && snapshot.size() >= 28) std::memcpy(snapshot.data() + 12, before.data() + 12, 16);
  if (data[0] & 4) Reseal(snapshot);

  char reason[256] = "unset";
  if (ORBEL_restore(first.cpu, snapshot.data(), snapshot.size(), reason, sizeof reason) != 1) {
    if (reason[0] == '\0' || std::strcmp(reason, "unset") == 0) Fail("refused without a reason");
    if (SnapshotOf(first.cpu) != before) Fail("a refused snapshot changed the instance");
    return 0;
  }
  if (reason[0] != '\0') Fail("restored with a reason");
  if (SnapshotOf(first.cpu) != snapshot) Fail("a restored snapshot does not read back byte for byte");

  // Every engine restores it and runs the same budget to the same end.
  Bytes reference;
  Traffic referenceTraffic;
  ORBEL_runinfo referenceInfo{};
  for (size_t e = 0; e < instances.size(); ++e) {
    Instance &instance = instances[e];
    ORBEL_reset(instance.cpu);
    if (ORBEL_restore(instance.cpu, snapshot.data(), snapshot.size(), reason, sizeof reason) != 1)
      Fail("an engine's instance refused what another took");
    RunWithBudget(instance, kRunBudget);
    ORBEL_runinfo info{};
    ORBEL_getruninfo(instance.cpu, &info);
    const Bytes after = SnapshotOf(instance.cpu);
    if (e == 0) {
      reference = after;
      referenceTraffic = instance.traffic;
      referenceInfo = info;
      continue;
    }
    if (after != reference) Fail("engines disagree on the state after a restored run");
    if (instance.traffic.hash != referenceTraffic.hash || instance.traffic.calls != referenceTraffic.calls)
      Fail("engines disagree on the port traffic of a restored run");
    if (info.reason != referenceInfo.reason || info.pc != referenceInfo.pc ||
        info.exitValue != referenceInfo.exitValue || info.executed != referenceInfo.executed)
      Fail("engines disagree on how a restored run ended");
  }
  return 0;
}
