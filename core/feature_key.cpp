#include "core/feature_key.h"

#include <limits>
#include <memory_resource>
#include <stdexcept>

namespace mirel {

namespace {

// The pool of all key blocks. It is never destroyed, so that a key held by
// any static object can still give its block back at exit.
std::pmr::memory_resource& keyMemory() {
    union Holder {
        Holder() : pool() {}
        ~Holder() {}
        std::pmr::synchronized_pool_resource pool;
    };
    static Holder holder;
    return holder.pool;
}

std::size_t blockBytes(std::uint32_t length) { return sizeof length + length; }

}  // namespace

void FeatureKey::Release::operator()(char* block) const {
    std::uint32_t length;
    std::memcpy(&length, block, sizeof length);
    keyMemory().deallocate(block, blockBytes(length), 1);
}

void FeatureKey::assign(std::string_view text) {
    if (text.empty()) {
        block_.reset();
        return;
    }
    if (text.size() > std::numeric_limits<std::uint32_t>::max()) throw std::length_error("feature key too long");
    const auto length = static_cast<std::uint32_t>(text.size());
    // The text may lie in the block being replaced: copy it first.
    std::unique_ptr<char[], Release> block(static_cast<char*>(keyMemory().allocate(blockBytes(length), 1)));
    std::memcpy(block.get(), &length, sizeof length);
    std::memcpy(block.get() + sizeof length, text.data(), text.size());
    block_ = std::move(block);
}

}  // namespace mirel
