// Compiled with the include directories of the expression compiler: the
// front end is another layer, so this include must not be found.
#include "frontend/command.h"

int LayeringProbeForbidden() { return 0; }
