/* The instruction set definition read by a C compiler: the header is plain C,
 * and a C consumer sees the same rows as the C++ ones. */
#include "orbel/instruction_set.h"

struct CRow {
  int opcode;
  const char *mnemonic;
};

#define ORBEL_C_ROW(code, name, text, ...) {code, text},
static const struct CRow kCRows[] = {ORBEL_INSTRUCTION_SET(ORBEL_C_ROW)};
#undef ORBEL_C_ROW

int OrbelCRowCount(void) { return (int)(sizeof kCRows / sizeof kCRows[0]); }
int OrbelCOpcodeCount(void) { return ORBEL_OPCODE_COUNT; }
const char *OrbelCMnemonic(int row) { return row >= 0 && row < OrbelCRowCount() ? kCRows[row].mnemonic : 0; }
