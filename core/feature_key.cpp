#include "core/feature_key.h"

#include <array>
#include <limits>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace mirel {

namespace {

// Key blocks are carved from large chunks at byte granularity (a block needs
// no alignment: its length is read with memcpy), and a freed block waits on
// a list of its exact size for the next key of that size. Keys are mostly
// made once and kept, so this wastes almost nothing; larger blocks come from
// the general heap. When the last pooled block is given back, the chunks are
// freed, so that a program that drops all its keys gets the memory back.
class KeyArena {
public:
    char* allocate(std::size_t bytes) {
        if (bytes > kLargestPooled) return std::allocator<char>().allocate(bytes);
        const std::lock_guard lock(mutex_);
        ++live_;
        std::vector<char*>& spare = free_[bytes];
        if (!spare.empty()) {
            char* block = spare.back();
            spare.pop_back();
            return block;
        }
        if (left_ < bytes) {
            chunks_.push_back(std::make_unique_for_overwrite<char[]>(kChunkBytes));
            next_ = chunks_.back().get();
            left_ = kChunkBytes;
        }
        char* block = next_;
        next_ += bytes;
        left_ -= bytes;
        return block;
    }

    void deallocate(char* block, std::size_t bytes) {
        if (bytes > kLargestPooled) return std::allocator<char>().deallocate(block, bytes);
        const std::lock_guard lock(mutex_);
        if (--live_ == 0) {
            std::vector<std::unique_ptr<char[]>>().swap(chunks_);
            for (std::vector<char*>& spare : free_) std::vector<char*>().swap(spare);
            next_ = nullptr;
            left_ = 0;
            return;
        }
        free_[bytes].push_back(block);
    }

private:
    static constexpr std::size_t kChunkBytes = std::size_t{1} << 20;
    static constexpr std::size_t kLargestPooled = 1024;

    std::mutex mutex_;
    std::vector<std::unique_ptr<char[]>> chunks_;
    char* next_ = nullptr;
    std::size_t left_ = 0;
    std::size_t live_ = 0;  // pooled blocks handed out and not given back
    std::array<std::vector<char*>, kLargestPooled + 1> free_;
};

// The arena of all key blocks. It is never destroyed, so that a key held by
// any static object can still give its block back at exit.
KeyArena& keyMemory() {
    union Holder {
        Holder() : arena() {}
        ~Holder() {}
        KeyArena arena;
    };
    static Holder holder;
    return holder.arena;
}

std::size_t blockBytes(std::uint32_t length) { return sizeof length + length; }

}  // namespace

void FeatureKey::Release::operator()(char* block) const {
    std::uint32_t length;
    std::memcpy(&length, block, sizeof length);
    keyMemory().deallocate(block, blockBytes(length));
}

void FeatureKey::assign(std::string_view text) {
    if (text.empty()) {
        block_.reset();
        return;
    }
    if (text.size() > std::numeric_limits<std::uint32_t>::max()) throw std::length_error("feature key too long");
    const auto length = static_cast<std::uint32_t>(text.size());
    // The text may lie in the block being replaced: copy it first.
    std::unique_ptr<char[], Release> block(keyMemory().allocate(blockBytes(length)));
    std::memcpy(block.get(), &length, sizeof length);
    std::memcpy(block.get() + sizeof length, text.data(), text.size());
    block_ = std::move(block);
}

}  // namespace mirel
