/*
 * Writes by length to C stdio's stdout, so zero bytes pass through.
 */
#include <cstdio>

#include "mirel/sink.h"

namespace mirel {

void StandardOutputSink::write(std::string_view text) { std::fwrite(text.data(), 1, text.size(), stdout); }

}  // namespace mirel
