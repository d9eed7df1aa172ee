// The instance-with-a-stack-size export of orbelrt_ext.h. No exception
// leaves it.
#include "lifecycle.h"
#include "orbel/orbelrt_ext.h"

using namespace orbelrt;

extern "C" {

ORBELRT_API ORBEL_cpu *ORBEL_newwithstack(uint64_t stackBytes) {
  try {
    return HandleOf(CreateCpu(stackBytes));
  } catch (...) {
    return nullptr;
  }
}

}  // extern "C"
