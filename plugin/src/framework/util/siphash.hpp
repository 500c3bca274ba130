// SipHash (Aumasson and Bernstein) over a byte stream fed in pieces: c
// compression rounds per 8-byte block, d finalization rounds, 64-bit result.
// SipHasher13 is the fast variant for content identities; SipHasher24 is the
// original, kept for its published reference vectors.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace vremo_plugin::framework::util {

template <int CompressionRounds, int FinalizationRounds> class SipHasher {
  public:
    explicit SipHasher(uint64_t k0 = 0, uint64_t k1 = 0) noexcept
        : v0_(k0 ^ 0x736f6d6570736575ULL), v1_(k1 ^ 0x646f72616e646f6dULL), v2_(k0 ^ 0x6c7967656e657261ULL),
          v3_(k1 ^ 0x7465646279746573ULL) {}

    void write(std::span<const uint8_t> bytes) noexcept {
        length_ += bytes.size();
        for (uint8_t byte : bytes) {
            tail_ |= static_cast<uint64_t>(byte) << (8 * tail_len_);
            if (++tail_len_ == 8) {
                compress(tail_);
                tail_ = 0;
                tail_len_ = 0;
            }
        }
    }
    void write(std::string_view text) noexcept {
        write(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
    }
    void write_u8(uint8_t value) noexcept { write(std::span(&value, 1)); }
    void write_u32_le(uint32_t value) noexcept {
        const uint8_t b[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                              static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
        write(b);
    }
    void write_u64_le(uint64_t value) noexcept {
        write_u32_le(static_cast<uint32_t>(value));
        write_u32_le(static_cast<uint32_t>(value >> 32));
    }

    // The hash of everything written so far; the hasher may go on after it.
    uint64_t finish() const noexcept {
        SipHasher s = *this;
        // The last block holds the remaining bytes and the length's low byte on top.
        s.compress(s.tail_ | (length_ & 0xFF) << 56);
        s.v2_ ^= 0xFF;
        for (int i = 0; i < FinalizationRounds; ++i)
            s.round();
        return s.v0_ ^ s.v1_ ^ s.v2_ ^ s.v3_;
    }

  private:
    void round() noexcept {
        v0_ += v1_;
        v1_ = std::rotl(v1_, 13);
        v1_ ^= v0_;
        v0_ = std::rotl(v0_, 32);
        v2_ += v3_;
        v3_ = std::rotl(v3_, 16);
        v3_ ^= v2_;
        v0_ += v3_;
        v3_ = std::rotl(v3_, 21);
        v3_ ^= v0_;
        v2_ += v1_;
        v1_ = std::rotl(v1_, 17);
        v1_ ^= v2_;
        v2_ = std::rotl(v2_, 32);
    }
    void compress(uint64_t m) noexcept {
        v3_ ^= m;
        for (int i = 0; i < CompressionRounds; ++i)
            round();
        v0_ ^= m;
    }

    uint64_t v0_, v1_, v2_, v3_;
    uint64_t tail_ = 0;   // bytes of the unfinished block, little-endian
    size_t tail_len_ = 0; // how many
    uint64_t length_ = 0; // every byte written
};

using SipHasher13 = SipHasher<1, 3>;
using SipHasher24 = SipHasher<2, 4>;

} // namespace vremo_plugin::framework::util
