// A 64-bit FNV-1a hash taken over 64-bit words instead of bytes: fast enough
// for gigabytes, and every change of a single word changes the result (each
// step is a bijection of the running value). Used as the checkpoint's
// checksum and for the fingerprint of a training run.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace mirel::trainer {

class WordHash {
public:
    void add(std::uint64_t word) { value_ = (value_ ^ word) * 0x100000001b3ULL; }
    void add(double value) { add(std::bit_cast<std::uint64_t>(value)); }
    void add(const double* values, std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) add(values[i]);
    }
    // The length, then the bytes eight at a time (the last word zero-padded).
    void add(std::string_view text) {
        add(static_cast<std::uint64_t>(text.size()));
        for (std::size_t at = 0; at < text.size(); at += 8) {
            std::uint64_t word = 0;
            std::memcpy(&word, text.data() + at, text.size() - at < 8 ? text.size() - at : 8);
            add(word);
        }
    }
    std::uint64_t value() const { return value_; }

private:
    std::uint64_t value_ = 0xcbf29ce484222325ULL;
};

}  // namespace mirel::trainer
