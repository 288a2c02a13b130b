#include "core/feature_key.h"

#include <limits>
#include <stdexcept>

namespace mirel {

void FeatureKey::assign(std::string_view text) {
    if (text.empty()) {
        block_.reset();
        return;
    }
    if (text.size() > std::numeric_limits<std::uint32_t>::max()) throw std::length_error("feature key too long");
    const auto length = static_cast<std::uint32_t>(text.size());
    // The text may lie in the block being replaced: copy it first.
    auto block = std::make_unique_for_overwrite<char[]>(sizeof length + text.size());
    std::memcpy(block.get(), &length, sizeof length);
    std::memcpy(block.get() + sizeof length, text.data(), text.size());
    block_ = std::move(block);
}

}  // namespace mirel
