#include "trainer/feature_table.h"

namespace mirel::trainer {

void FeatureTable::build(const FeatureGenerator& generator, const double* weights) {
    const std::vector<Feature>& features = generator.features;
    first_ = features.data();
    records_.clear();
    for (std::size_t i = 0; i < features.size(); ++i) {
        if (features[i].id != static_cast<std::int32_t>(i)) {
            records_.clear();
            return;
        }
    }
    records_.resize(features.size());
    for (std::size_t i = 0; i < features.size(); ++i) {
        const Feature& feature = features[i];
        records_[i] = {static_cast<double>(feature.value) * weights[i], feature.label, feature.value};
    }
}

}  // namespace mirel::trainer
