/*
 * Gathers the optional scheme transitions and allowed labels into one value; with neither option
 * set it stays empty and any() is false.
 */
#include "applier/tagging_constraints.h"

#include "applier/allowed_labels_reader.h"
#include "core/scheme_constraints.h"

namespace mirel::applier {

TaggingConstraints makeConstraints(const Options& options, const DataSet& testData, std::int32_t modelLabels) {
    TaggingConstraints constraints;
    if (options.scheme) {
        constraints.transitions = schemeConstraints(*options.scheme, options.labelDictionary, options.labelCount);
    }
    // Here the test data are needed, whereas the scheme's transitions depend only on the labels.
    if (!options.allowedFile.empty()) {
        readAllowedLabels(options.allowedFile, testData, options.labelDictionary, modelLabels, options.labelCount,
                          options.featureTemplate.has_value(), constraints);
    }
    return constraints;
}

}  // namespace mirel::applier
