/* The instruction set of the Orbel virtual CPU, as data.
 *
 * ORBEL_INSTRUCTION_SET is the one definition of every instruction: its
 * opcode, mnemonic, the operand forms the compiler accepts, the handler
 * shape the runtime executes it with, the value types whose forms have an
 * effect, and which register operands it reads and writes. The compiler
 * and the runtime each include this header and derive their own tables
 * from it (opcode enums, dictionary, handler tables, validator rules,
 * decoders, the optimizer's read and write sets), so the opcode and form
 * numbering the image format shares between them is written once.
 *
 * Plain C: macros and constants only, no code.
 *
 * Adding an instruction: a row here (the next opcode, a dictionary row after
 * the last), its semantics in the runtime (a Semantics specialisation in
 * runtime/ops_*.h for its shape), and the fixed data the tests pin: the
 * dictionary text in tests/compiler/dictionary_test.cpp and, once programs
 * use it, the stored copies (tests/golden). The rest follows from the row:
 * an engine that has no template of its own for it runs it through the
 * reference engine's handler and goes on where that handler says.
 *
 * ---- Operand forms ------------------------------------------------------
 * The form byte of an instruction gives its value type t (u 0, i 1, f 2)
 * and the kind of its last operand; every other operand is a register.
 * The rule, the instruction layout and the encoder and decoder of one
 * instruction are code, in orbel/instruction_codec.h (C++); the operand
 * roles of an instruction in a form, in orbel/instruction_rows.h. A row
 * lists, per operand count, the last-operand kinds the compiler accepts
 * (ORBEL_KINDS_*); with the row's accepted types they give its forms.
 *
 * ---- Columns of a row -----------------------------------------------------
 * ORBEL_INSTRUCTION_SET(X) calls X once per instruction, in opcode order:
 * X(opcode, Name, "mnemonic", row, accepted, effect, uses,
 *   shape1, kinds1, shape2, kinds2, shape3, kinds3, flow, commutes, host)
 *   opcode    the opcode byte, 0..ORBEL_OPCODE_COUNT-1, rows in opcode order
 *   Name      identifier for enums
 *   mnemonic  the lower-case text of the assembly language and listings
 *   row       position (1-based) of the mnemonic's row in the compiler's
 *             dictionary text, whose order the format fixes
 *   accepted  ORBEL_TYPES_*: value types of the forms the compiler accepts
 *   effect    ORBEL_TYPES_*: value types whose forms do something at run
 *             time; an accepted form of another type (the f forms of mod,
 *             band, bor, bxor, bnot) leaves every register unchanged
 *   uses      ORBEL_USES_*: the register operands read and written, as the
 *             optimizer's analysis records them
 *   shapeN    ORBEL_SHAPE_*: how the runtime's handler with N operands
 *             uses them (None: no handler, the encoding is invalid)
 *   kindsN    ORBEL_KINDS_*: last-operand kinds accepted with N operands
 *   flow      ORBEL_FLOW_*: where the run goes after the instruction
 *   commutes  1 when the two sources of its arithmetic may be swapped
 *   host      1 when it calls the host (a port handler)
 */
#ifndef ORBEL_INSTRUCTION_SET_H
#define ORBEL_INSTRUCTION_SET_H

/* Value types, as bits of a mask. */
#define ORBEL_TYPE_U 1
#define ORBEL_TYPE_I 2
#define ORBEL_TYPE_F 4
#define ORBEL_TYPES_U 1
#define ORBEL_TYPES_UI 3
#define ORBEL_TYPES_UIF 7

/* Kinds of the last operand, as bits of a mask. */
#define ORBEL_KIND_REGISTER 1
#define ORBEL_KIND_LABEL 2
#define ORBEL_KIND_IMMEDIATE 4
#define ORBEL_KINDS_None 0
#define ORBEL_KINDS_R 1
#define ORBEL_KINDS_L 2
#define ORBEL_KINDS_I 4
#define ORBEL_KINDS_RI 5

/* Handler shapes: what the runtime does with the operands.
 *   None          no handler for this operand count
 *   NoOperand     the operand is ignored (exit, ret)
 *   RegisterList  every operand is a register, whatever the form
 *   Target        operand 1 is a jump target, whatever the form
 *   InPlace       register forms of an effect type: r = op(r)
 *   Source        register or immediate forms of an effect type: its 32 bits
 *   Binary        register/immediate forms of an effect type: d = d op s,
 *                 or d = a op b
 *   Convert       two-operand forms ending in a register: d = op(s)
 *   Branch        two-operand forms ending in a label: compare and jump
 *   ArrayNew      operand 1 a register; the count from the u two-operand
 *                 form ending in a register or an immediate, none from
 *                 another form
 *   ArrayAccess   three-operand forms of an effect type: handle, value
 *                 register, index */
#define ORBEL_SHAPE_None 0
#define ORBEL_SHAPE_NoOperand 1
#define ORBEL_SHAPE_RegisterList 2
#define ORBEL_SHAPE_Target 3
#define ORBEL_SHAPE_InPlace 4
#define ORBEL_SHAPE_Source 5
#define ORBEL_SHAPE_Binary 6
#define ORBEL_SHAPE_Convert 7
#define ORBEL_SHAPE_Branch 8
#define ORBEL_SHAPE_ArrayNew 9
#define ORBEL_SHAPE_ArrayAccess 10
#define ORBEL_SHAPE_COUNT 11

/* Control flow: where the run goes after the instruction.
 *   Next    to the next instruction
 *   Jump    to its target
 *   Branch  to its target when its comparison holds, else to the next
 *           (in the forms whose shape is Branch; other forms go on)
 *   Call    to its target, the next instruction's address pushed
 *   Return  to the address it pops
 *   Stop    nowhere: the run ends after it */
#define ORBEL_FLOW_Next 0
#define ORBEL_FLOW_Jump 1
#define ORBEL_FLOW_Branch 2
#define ORBEL_FLOW_Call 3
#define ORBEL_FLOW_Return 4
#define ORBEL_FLOW_Stop 5

/* Register uses, by the number of register operands of the form (1, 2, 3):
 * the entries the optimizer's analysis records, in this order, "W" for a
 * write and "R" for a read of operand N (0-based); a form with no register
 * operand records nothing. Then two flags: "pure", the instruction's only
 * effect is writing its destination (a value it reads goes nowhere else),
 * and "kept", its writes stay even when nothing reads them (the instruction
 * also moves a port or the stack). The classes:
 *   Move     d = op(s) or d = a op b
 *   Update   d = d op s or d = a op b; with two registers (also d, a,
 *            immediate) the destination counts as read
 *   InPlace  r = op(r)
 *   Convert  r = op(r), d = op(s)
 *   Make     d = a new array of s elements
 *   Read     reads every register operand (ret and exit count theirs as
 *            read although they ignore it)
 *   Write    writes every register operand (in, pop)
 *   Load     handle read, destination written, index read (aget)
 *   Store    handle, value and index read (aset)
 *   None     no register operand (jmp, call)
 *                             1 register  2 registers  3 registers  pure kept */
#define ORBEL_USES_Move        "W0",       "W0R1",      "W0R1R2",    1,   0
#define ORBEL_USES_Update      "W0R0",     "W0R1R0",    "W0R1R2",    1,   0
#define ORBEL_USES_InPlace     "W0R0",     "",          "",          1,   0
#define ORBEL_USES_Convert     "W0R0",     "W0R1",      "",          1,   0
#define ORBEL_USES_Make        "W0",       "W0R1",      "",          0,   0
#define ORBEL_USES_Read        "R0",       "R0R1",      "R0R1R2",    0,   0
#define ORBEL_USES_Write       "W0",       "W0W1",      "W0W1W2",    0,   1
#define ORBEL_USES_Load        "",         "R0W1",      "R0W1R2",    0,   0
#define ORBEL_USES_Store       "",         "R0R1",      "R0R1R2",    0,   0
#define ORBEL_USES_None        "",         "",          "",          0,   0

/* clang-format off */
/* The rows, each as ROW(ARG, columns...): a consumer that must reorder the
 * columns passes its own ROW and its macro as ARG. */
#define ORBEL_INSTRUCTION_ROWS(ROW, ARG)                                                                                                                 \
  /*       op   Name    mnemonic  row  acc   eff   uses      1 operand             2 operands            3 operands            flow     cm  hst */      \
  ROW(ARG, 0,   Exit,   "exit",   1,   UIF,  UIF,  Read,     NoOperand,     I,     None,          None,  None,          None,  Stop,    0,  0)           \
  ROW(ARG, 1,   Set,    "set",    2,   UIF,  UIF,  Move,     None,          None,  Binary,        RI,    None,          None,  Next,    0,  0)           \
  ROW(ARG, 2,   Add,    "add",    3,   UIF,  UIF,  Update,   None,          None,  Binary,        RI,    Binary,        RI,    Next,    1,  0)           \
  ROW(ARG, 3,   Sub,    "sub",    4,   UIF,  UIF,  Update,   None,          None,  Binary,        RI,    Binary,        RI,    Next,    0,  0)           \
  ROW(ARG, 4,   Div,    "div",    5,   UIF,  UIF,  Update,   None,          None,  Binary,        RI,    Binary,        RI,    Next,    0,  0)           \
  ROW(ARG, 5,   Mul,    "mul",    6,   UIF,  UIF,  Update,   None,          None,  Binary,        RI,    Binary,        RI,    Next,    1,  0)           \
  ROW(ARG, 6,   Mod,    "mod",    7,   UIF,  UI,   Update,   None,          None,  Binary,        RI,    Binary,        RI,    Next,    0,  0)           \
  ROW(ARG, 7,   And,    "and",    10,  UIF,  UIF,  Update,   None,          None,  Binary,        RI,    Binary,        RI,    Next,    1,  0)           \
  ROW(ARG, 8,   Or,     "or",     11,  UIF,  UIF,  Update,   None,          None,  Binary,        RI,    Binary,        RI,    Next,    1,  0)           \
  ROW(ARG, 9,   Xor,    "xor",    12,  UIF,  UIF,  Update,   None,          None,  Binary,        RI,    Binary,        RI,    Next,    1,  0)           \
  ROW(ARG, 10,  Not,    "not",    13,  UIF,  UIF,  Move,     None,          None,  Binary,        RI,    None,          None,  Next,    0,  0)           \
  ROW(ARG, 11,  Band,   "band",   14,  UIF,  UI,   Update,   None,          None,  Binary,        RI,    Binary,        RI,    Next,    1,  0)           \
  ROW(ARG, 12,  Bor,    "bor",    15,  UIF,  UI,   Update,   None,          None,  Binary,        RI,    Binary,        RI,    Next,    1,  0)           \
  ROW(ARG, 13,  Bxor,   "bxor",   16,  UIF,  UI,   Update,   None,          None,  Binary,        RI,    Binary,        RI,    Next,    1,  0)           \
  ROW(ARG, 14,  Bnot,   "bnot",   17,  UIF,  UI,   Move,     None,          None,  Binary,        RI,    None,          None,  Next,    0,  0)           \
  ROW(ARG, 15,  Shl,    "shl",    8,   UI,   UI,   Update,   None,          None,  Binary,        RI,    Binary,        RI,    Next,    0,  0)           \
  ROW(ARG, 16,  Shr,    "shr",    9,   UI,   UI,   Update,   None,          None,  Binary,        RI,    Binary,        RI,    Next,    0,  0)           \
  ROW(ARG, 17,  Push,   "push",   35,  UIF,  UIF,  Read,     Source,        RI,    None,          None,  None,          None,  Next,    0,  0)           \
  ROW(ARG, 18,  Pop,    "pop",    36,  UIF,  UIF,  Write,    RegisterList,  R,     None,          None,  None,          None,  Next,    0,  0)           \
  ROW(ARG, 19,  Inc,    "inc",    18,  UIF,  UIF,  InPlace,  InPlace,       R,     None,          None,  None,          None,  Next,    0,  0)           \
  ROW(ARG, 20,  Dec,    "dec",    19,  UIF,  UIF,  InPlace,  InPlace,       R,     None,          None,  None,          None,  Next,    0,  0)           \
  ROW(ARG, 21,  Itf,    "itf",    20,  UIF,  UIF,  Convert,  InPlace,       R,     Convert,       R,     None,          None,  Next,    0,  0)           \
  ROW(ARG, 22,  Fti,    "fti",    21,  UIF,  UIF,  Convert,  InPlace,       R,     Convert,       R,     None,          None,  Next,    0,  0)           \
  ROW(ARG, 23,  Jmp,    "jmp",    23,  UIF,  UIF,  None,     Target,        L,     None,          None,  None,          None,  Jump,    0,  0)           \
  ROW(ARG, 24,  Je,     "je",     24,  UIF,  UIF,  Read,     None,          None,  Branch,        L,     None,          None,  Branch,  0,  0)           \
  ROW(ARG, 25,  Jne,    "jne",    25,  UIF,  UIF,  Read,     None,          None,  Branch,        L,     None,          None,  Branch,  0,  0)           \
  ROW(ARG, 26,  Jg,     "jg",     26,  UIF,  UIF,  Read,     None,          None,  Branch,        L,     None,          None,  Branch,  0,  0)           \
  ROW(ARG, 27,  Jl,     "jl",     27,  UIF,  UIF,  Read,     None,          None,  Branch,        L,     None,          None,  Branch,  0,  0)           \
  ROW(ARG, 28,  Jng,    "jng",    28,  UIF,  UIF,  Read,     None,          None,  Branch,        L,     None,          None,  Branch,  0,  0)           \
  ROW(ARG, 29,  Jnl,    "jnl",    29,  UIF,  UIF,  Read,     None,          None,  Branch,        L,     None,          None,  Branch,  0,  0)           \
  ROW(ARG, 30,  Call,   "call",   30,  UIF,  UIF,  None,     Target,        L,     None,          None,  None,          None,  Call,    0,  0)           \
  ROW(ARG, 31,  Ret,    "ret",    31,  UIF,  UIF,  Read,     NoOperand,     RI,    None,          None,  None,          None,  Return,  0,  0)           \
  ROW(ARG, 32,  Cmp,    "cmp",    22,  UIF,  UIF,  Read,     Source,        RI,    None,          None,  None,          None,  Next,    0,  0)           \
  ROW(ARG, 33,  Siop,   "siop",   32,  U,    UI,   Read,     Source,        RI,    None,          None,  None,          None,  Next,    0,  0)           \
  ROW(ARG, 34,  In,     "in",     33,  UIF,  UIF,  Write,    RegisterList,  R,     RegisterList,  R,     RegisterList,  R,     Next,    0,  1)           \
  ROW(ARG, 35,  Out,    "out",    34,  UIF,  UIF,  Read,     RegisterList,  R,     RegisterList,  R,     RegisterList,  R,     Next,    0,  1)           \
  ROW(ARG, 36,  Anew,   "anew",   37,  U,    UIF,  Make,     None,          None,  ArrayNew,      RI,    None,          None,  Next,    0,  0)           \
  ROW(ARG, 37,  Aset,   "aset",   39,  U,    U,    Store,    None,          None,  None,          None,  ArrayAccess,   RI,    Next,    0,  0)           \
  ROW(ARG, 38,  Aget,   "aget",   38,  U,    U,    Load,     None,          None,  None,          None,  ArrayAccess,   RI,    Next,    0,  0)           \
  ROW(ARG, 39,  Afree,  "afree",  40,  U,    UIF,  Read,     RegisterList,  R,     None,          None,  None,          None,  Next,    0,  0)
/* clang-format on */

#define ORBEL_INSTRUCTION_ROW_(X, ...) X(__VA_ARGS__)
#define ORBEL_INSTRUCTION_SET(X) ORBEL_INSTRUCTION_ROWS(ORBEL_INSTRUCTION_ROW_, X)

/* The number of instructions, a constant expression (one "+ 1" per row);
 * with the rows in opcode order, the opcodes are 0 to ORBEL_OPCODE_COUNT - 1. */
#define ORBEL_INSTRUCTION_COUNT_ROW_(...) +1
#define ORBEL_OPCODE_COUNT (0 ORBEL_INSTRUCTION_SET(ORBEL_INSTRUCTION_COUNT_ROW_))

#endif
