/*
 * Builds option rows whose handlers ignore their string argument and call progress::setMode;
 * making a row changes nothing, the mode is set when its handler runs.
 */
#include "core/progress_options.h"

#include <string>

#include "core/progress.h"

namespace mirel {

LongOptionRule progressOption() {
    return {"progress", "", "progress on standard error even when it is not a terminal",
            [](const std::string&) { progress::setMode(progress::Mode::always); }};
}

LongOptionRule quietOption() {
    return {"quiet", "", "nothing of ours on standard error, not even on a terminal",
            [](const std::string&) { progress::setMode(progress::Mode::never); }};
}

}  // namespace mirel
