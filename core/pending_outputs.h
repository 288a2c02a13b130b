// Every file a run writes, held until the run is complete: each output is
// written to its temporary file, and commit() puts them all in place only
// when every one of them was written completely, so a failed output
// replaces none of the files that were there. The renames run with SIGINT
// and SIGTERM blocked; a rename the system refuses midway leaves the
// outputs renamed before it in place.
#pragma once

#include <memory>
#include <vector>

#include "core/output_file.h"
#include "core/run_files.h"

namespace mirel {

class PendingOutputs {
public:
    // Opens the output `file` (its temporary file, or the device in place).
    OutputFile& open(const RunFile& file);
    // Finishes every output, then renames them all; when any failed, none is
    // put in place and ProgramExit names each one that failed.
    void commit();

private:
    struct Pending {
        RunFile file;
        std::unique_ptr<OutputFile> output;
    };
    std::vector<Pending> pending_;
};

}  // namespace mirel
