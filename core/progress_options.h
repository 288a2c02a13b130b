// The long options both programs share for their progress on standard
// error, as rows of their option tables.
#pragma once

#include "core/command_line.h"

namespace mirel {

// --progress: progress even when standard error is not a terminal.
LongOptionRule progressOption();
// --quiet: nothing on standard error, not even on a terminal.
LongOptionRule quietOption();

}  // namespace mirel
