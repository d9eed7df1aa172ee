// `orbel dap`: a debug adapter for editors. It speaks the Debug Adapter
// Protocol (version 1.70) over standard input and output, and drives the
// same debugging session as `orbel debug`. docs/debugging.md lists the
// requests it answers and shows editor configurations.
#pragma once

namespace orbeltool {

// Serves one debugging session until the client disconnects or its input
// ends; returns the tool's exit status.
int RunDebugAdapter();

}  // namespace orbeltool
