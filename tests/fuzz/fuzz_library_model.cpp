// Fuzzes the library's model from bytes and its tagging: the input is a
// model file. Model::fromBytes either gives a model or throws Error (any
// other exception, or a crash, is a fault); a model then tags a small fixed
// batch, from predicate lists and, with a template, from column text, and
// every label id must be one of its labels and the marginals finite.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "mirel/error.h"
#include "mirel/model.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

// Predicates the seed models use, one they lack, and bigram state keys.
mirel::SequenceBatch fixedBatch() {
    mirel::SequenceBatch batch;
    const char* const sequences[][3] = {{"x", "y", "w_-1=the"}, {"Bx", "z", "unknown"}};
    for (const auto& tokens : sequences) {
        for (const char* predicate : tokens) {
            batch.addPredicate(predicate);
            batch.endToken();
        }
        batch.endSequence();
    }
    return batch;
}

void checkTags(const mirel::Model& model, const mirel::SequenceBatch& batch) {
    const auto labels = static_cast<std::int32_t>(model.labels().size());
    for (const std::int32_t id : model.tagBatch(batch)) {
        if (id < -1 || id >= labels) std::abort();
    }
    try {
        for (const double marginal : model.marginalsBatch(batch)) {
            if (!std::isfinite(marginal)) std::abort();
        }
    } catch (const mirel::Error&) {
        // Potentials too large for the probabilities: refused, not wrong.
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    mirel::fuzz::silenceConsole();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    try {
        const mirel::Model model = mirel::Model::fromBytes(bytes);
        if (model.bytes() != bytes) std::abort();
        checkTags(model, fixedBatch());
        checkTags(model, model.columnBatch("a x A\nb y B\n\nc z A\n"));
    } catch (const mirel::Error&) {
    }
    return 0;
}
