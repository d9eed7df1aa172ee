// `orbel lsp`: a language server for editors. It speaks the Language Server
// Protocol (version 3.17) over standard input and output, framed as the
// debug adapter's messages are, and answers from the compiler library, one
// compiler context per open document. docs/editors.md lists what it offers.
#pragma once

namespace orbeltool {

// Serves until the client's exit notification or the end of its input;
// returns the tool's exit status.
int RunLanguageServer();

}  // namespace orbeltool
