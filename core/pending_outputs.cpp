#include "core/pending_outputs.h"

#include <string>

#include "core/interrupt.h"
#include "core/program_exit.h"

namespace mirel {

OutputFile& PendingOutputs::open(const RunFile& file) {
    pending_.push_back({file, std::make_unique<OutputFile>(file.path)});
    return *pending_.back().output;
}

void PendingOutputs::commit() {
    std::string message;
    std::string failedPath;
    auto fail = [&](const RunFile& file) {
        message += file.failure + "\n";
        if (failedPath.empty()) failedPath = file.path;
    };
    for (Pending& entry : pending_) {
        if (!entry.output->finish()) fail(entry.file);
    }
    if (message.empty()) {
        // A signal waits until every output is renamed, so it cannot split them.
        const InterruptsBlocked blocked;
        for (Pending& entry : pending_) {
            if (!entry.output->place()) fail(entry.file);
        }
    }
    // The temporary files of outputs not placed go with their objects.
    pending_.clear();
    if (!message.empty()) throw ProgramExit(message, failedPath);
}

}  // namespace mirel
