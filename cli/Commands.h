#pragma once

#include "cli/CommandLine.h"

namespace kelo {

// The commands that need no window. Each prints its diagnostics to standard error and returns
// the process's exit status: 0 success (warnings allowed), 1 the layout is missing or has errors,
// or an output cannot be written.
int RunCheckCommand(const CommandLine& commandLine);
int RunHeadlessCommand(const CommandLine& commandLine);
// Summarises reports on standard output; 1 when one of them could not be read or is no report
// of this version (it is named with its reason, and the others are summarised).
int RunSummarizeCommand(const CommandLine& commandLine);

}  // namespace kelo
