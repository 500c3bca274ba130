// The engine's random source: the minimal-standard Lehmer generator
// (x := 48271·x mod 2^31−1) mapped to u = (f32)(x − 1)·2^−31, which lies in
// [0, 1] and is exactly 1.0 when x − 1 rounds up to 2^31.
//
// The sequence is fixed but consumed in a data-dependent order, so values are
// produced ahead into a buffer from interleaved jump-ahead chains; callers may
// look ahead (peek) and then consume what they used.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "engine/kernels.hpp"

namespace brindlewick_cpp {

inline constexpr uint32_t kMinStdModulus = 2147483647u; // 2^31 − 1
inline constexpr uint32_t kMinStdMultiplier = 48271u;

// a·x mod 2^31−1 for a, x below the modulus (Mersenne reduction).
constexpr uint32_t min_std_mul_mod(uint32_t a, uint32_t x) noexcept {
    constexpr uint64_t m = kMinStdModulus;
    uint64_t t = static_cast<uint64_t>(a) * x;
    t = (t & m) + (t >> 31);
    t = (t & m) + (t >> 31);
    return static_cast<uint32_t>(t >= m ? t - m : t);
}

// a^0 … a^(N−1) mod 2^31−1 for the minimal-standard multiplier a.
template <std::size_t N> constexpr std::array<uint32_t, N> min_std_powers() {
    std::array<uint32_t, N> p{};
    p[0] = 1;
    for (std::size_t i = 1; i < N; ++i)
        p[i] = min_std_mul_mod(p[i - 1], kMinStdMultiplier);
    return p;
}

// Interleaved chains of the generator, enough that a batch's multiplies do
// not wait on each other. The kernel min_std_fill_lanes (kernels.hpp) runs them.
inline constexpr std::size_t kMinStdLanes = 32;

class MinStdRandom {
  public:
    static constexpr uint32_t kModulus = kMinStdModulus;
    // Largest look-ahead ensure() grants.
    static constexpr std::size_t kMaxAhead = 256;

    explicit MinStdRandom(uint32_t seed_value = 1,
                          const Kernels& kernels = brindlewick_cpp::kernels()) noexcept
        : kernels_(&kernels) {
        seed(seed_value);
    }

    // A zero state (which the generator could never leave) becomes 1.
    void seed(uint32_t value) noexcept {
        state_ = value % kModulus;
        if (state_ == 0) state_ = 1;
        pos_ = end_ = 0;
        lanesSet_ = false;
    }

    // Next value in [0, 1].
    float next() noexcept {
        if (pos_ == end_) ensure(1);
        return values_[pos_++];
    }

    // At least `count` (≤ kMaxAhead) values become readable through peek().
    void ensure(std::size_t count) noexcept {
        if (end_ - pos_ >= count) return;
        // Whole rounds of 32 are moved down, so that rounds stay aligned
        // with the words of the marks.
        const std::size_t drop = pos_ / 32 * 32;
        std::memmove(values_.data(), values_.data() + drop, (end_ - drop) * sizeof(float));
        std::memmove(marks_.data(), marks_.data() + drop / 32, (end_ - drop) / 32 * sizeof(uint32_t));
        pos_ -= drop;
        end_ -= drop;
        fill();
    }
    const float* peek() const noexcept { return values_.data() + pos_; }
    // How many values peek() shows (at least what ensure() asked for).
    std::size_t available() const noexcept { return end_ - pos_; }
    void consume(std::size_t count) noexcept { pos_ += count; }

    // Marks: a caller that tests every value against one limit can read the
    // outcome as bits, worked out as the values are made. After markBelow,
    // marksAt(offset) has bit k set when peek()[offset + k] < limit, for
    // k < 64 and offset + 64 ≤ available().
    void markBelow(float limit) noexcept {
        if (marking_ && limit == markLimit_) return;
        marking_ = true;
        markLimit_ = limit;
        for (std::size_t w = 0; w * 32 < end_; ++w) {
            uint32_t word = 0;
            for (std::size_t k = 0; k < 32 && w * 32 + k < end_; ++k)
                word |= static_cast<uint32_t>(values_[w * 32 + k] < limit ? 1 : 0) << k;
            marks_[w] = word;
        }
    }
    uint64_t marksAt(std::size_t offset) const noexcept {
        const std::size_t j = pos_ + offset;
        uint64_t lo, hi;
        std::memcpy(&lo, marks_.data() + j / 64 * 2, sizeof lo);
        std::memcpy(&hi, marks_.data() + j / 64 * 2 + 2, sizeof hi);
        const unsigned s = static_cast<unsigned>(j % 64);
        return (lo >> s) | ((hi << 1) << (63 - s));
    }

    // The value of a state.
    static constexpr float to_unit(uint32_t x) noexcept {
        return static_cast<float>(x - 1u) * 4.656612873077392578125e-10f; // 2^-31
    }

  private:
    static constexpr std::size_t kLanes = kMinStdLanes;
    static constexpr std::size_t kBatch = 512; // multiple of kLanes and of 32
    static_assert(kLanes == 32);               // a round of values is one word of marks
    // Up to 31 values before the read position are kept with the rest.
    static constexpr std::size_t kCapacity = kBatch + kMaxAhead + 32;
    static constexpr std::array<uint32_t, kLanes + 1> kPowers = min_std_powers<kLanes + 1>();

    // Appends kBatch values after end_: kLanes interleaved chains, each
    // advanced by a^kLanes, so the multiplies do not wait on each other. The
    // chains go on from one batch to the next.
    void fill() noexcept {
        const bool go_on = lanesSet_;
        if (!go_on)
            for (std::size_t j = 0; j < kLanes; ++j)
                lanes_[j] = min_std_mul_mod(kPowers[j + 1], state_);
        kernels_->min_std_fill_lanes(lanes_.data(), kPowers[kLanes], values_.data() + end_, kBatch / kLanes,
                                     go_on, marking_ ? marks_.data() + end_ / 32 : nullptr, markLimit_);
        lanesSet_ = true;
        state_ = lanes_[kLanes - 1]; // the state after the last value produced
        end_ += kBatch;
    }

    const Kernels* kernels_;
    std::array<uint32_t, kLanes> lanes_{}; // the chains' states after the last batch
    bool lanesSet_ = false;
    uint32_t state_ = 1;
    std::size_t pos_ = 0;
    std::size_t end_ = 0;
    std::array<float, kCapacity> values_{};
    // Bit k of word w: values_[32·w + k] < markLimit_; zero words after the
    // last so that 64 bits can be read from any position.
    std::array<uint32_t, kCapacity / 32 + 4> marks_{};
    float markLimit_ = 0.0f;
    bool marking_ = false;
};

} // namespace brindlewick_cpp
