#include "core/debug_copy.h"

#include <cstdio>

namespace mirel {

bool DebugCopy::begin(const std::string& testFile, const std::string& debugFile) {
    input_ = std::make_unique<LineReader>(testFile);
    output_ = std::make_unique<OutputFile>(debugFile);
    if (!output_->isOpen()) {
        std::printf("Can not create debug file %s\n", debugFile.c_str());
        output_.reset();
        input_.reset();
        return false;
    }
    return true;
}

void DebugCopy::writeObservation(const Observation& observation) {
    if (!output_) return;
    bool haveLine = input_->next(line_);
    while (haveLine && (line_.empty() || line_[0] == '#')) {
        output_->writeLine(line_);
        haveLine = input_->next(line_);
    }
    if (!haveLine) return;
    if (observation.predictedLabel != observation.label) {
        char prefix[32];
        std::snprintf(prefix, sizeof prefix, "<wrong>%d,", observation.predictedLabel);
        output_->write(prefix);
    }
    output_->writeLine(line_);
}

bool DebugCopy::finish() {
    if (!output_) return false;
    while (input_->next(line_)) output_->writeLine(line_);
    input_.reset();
    std::string path = output_->path();
    bool ok = output_->commit();
    output_.reset();
    if (!ok) std::printf("Can not write debug file %s\n", path.c_str());
    return ok;
}

}  // namespace mirel
