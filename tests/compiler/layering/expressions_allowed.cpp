// Compiled with the include directories of the expression compiler: what it
// may include builds.
#include "expression_context.h"
#include "text_scan.h"

int LayeringProbeAllowed() { return orbelc::IsIdentifier("x") ? 1 : 0; }
