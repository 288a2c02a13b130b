// A list of 32-bit ids in one exact-size heap block with its length in
// front: 8 bytes in the record that holds it instead of a std::vector's 24,
// and no spare capacity. Every observation of every data set holds two (its
// predicates and its feature groups), a quarter of a million observations
// on a real corpus. Lists are built whole; growing one an element at a time
// copies it each time.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <ostream>
#include <span>
#include <vector>

namespace mirel {

class IdList {
public:
    IdList() = default;
    // `count` ids of value 0, to be written through data().
    explicit IdList(std::size_t count);
    IdList(std::span<const std::int32_t> ids);  // NOLINT: a list is made from ids
    IdList(const std::vector<std::int32_t>& ids) : IdList(std::span<const std::int32_t>(ids)) {}  // NOLINT
    IdList(std::initializer_list<std::int32_t> ids) : IdList(std::span<const std::int32_t>(ids.begin(), ids.size())) {}
    IdList(const IdList& other) : IdList(std::span<const std::int32_t>(other.begin(), other.size())) {}
    IdList(IdList&&) noexcept = default;
    IdList& operator=(const IdList& other) {
        if (this != &other) *this = IdList(other);
        return *this;
    }
    IdList& operator=(IdList&&) noexcept = default;

    std::size_t size() const { return block_ ? static_cast<std::size_t>(block_[0]) : 0; }
    bool empty() const { return !block_; }
    std::int32_t* data() { return block_ ? block_.get() + 1 : nullptr; }
    const std::int32_t* data() const { return block_ ? block_.get() + 1 : nullptr; }
    std::int32_t* begin() { return data(); }
    std::int32_t* end() { return data() + size(); }
    const std::int32_t* begin() const { return data(); }
    const std::int32_t* end() const { return data() + size(); }
    std::int32_t& operator[](std::size_t i) { return block_[i + 1]; }
    std::int32_t operator[](std::size_t i) const { return block_[i + 1]; }
    std::int32_t front() const { return block_[1]; }

    // The first `count` ids (count <= size()), in a block of their own.
    void truncate(std::size_t count);
    void append(std::span<const std::int32_t> ids);
    void push_back(std::int32_t id) { append(std::span<const std::int32_t>(&id, 1)); }
    void clear() { block_.reset(); }

    friend bool operator==(const IdList& a, const IdList& b);
    friend bool operator==(const IdList& a, const std::vector<std::int32_t>& b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end());
    }
    friend std::ostream& operator<<(std::ostream& out, const IdList& list);

private:
    std::unique_ptr<std::int32_t[]> block_;  // the length, then the ids; null when empty
};

}  // namespace mirel
