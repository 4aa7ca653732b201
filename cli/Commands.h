#pragma once

#include "cli/CommandLine.h"

namespace kelo {

// The commands that need no window. Each prints its diagnostics to standard error and returns
// the process's exit status: 0 success (warnings allowed), 1 the layout is missing or has errors,
// or an output cannot be written.
int RunCheckCommand(const CommandLine& commandLine);
int RunHeadlessCommand(const CommandLine& commandLine);

}  // namespace kelo
