/*
 * Implements byte reading and writing helpers over the abstract Reader and Writer, plus an
 * in-memory reader, a length-bounded reader and a vector-appending writer. ReadExt builds every
 * fixed-size read on read_exact, which calls read_some until the span is full. Its length-prefixed
 * reads go through read_bytes, which grows its buffer by at most kChunk per step, so memory
 * follows the bytes actually delivered. WriteExt mirrors this: write_all loops over write_some,
 * integers are little-endian and payloads carry a u64 length prefix. A zero count from read_some
 * or write_some ends these loops as short input or short output.
 */
#include "base/io/util.hpp"

#include <algorithm>
#include <cstring>

#include "base/util/utf8.hpp"

namespace vremo_plugin::framework::io::util {

namespace {

// Blocks of declared length grow by at most this much per step.
constexpr size_t kChunk = 64 * 1024;

} // namespace

// ---- ReadExt -----------------------------------------------------------------------------

Status ReadExt::read_exact(std::span<uint8_t> out) {
    while (!out.empty()) {
        auto n = reader_.read_some(out);
        if (!n) return std::move(n).error();
        // A zero count for a still non-empty span means the input ended early; without this check
        // the loop would spin forever.
        if (*n == 0) return Error{kShortInput};
        out = out.subspan(*n);
    }
    return {};
}

Result<uint32_t> ReadExt::read_u32_le() {
    uint8_t b[4];
    if (auto s = read_exact(b); !s) return std::move(s).error();
    // Little-endian: b[0] is the least significant byte, so bytes 01 02 00 00 give 0x0201 = 513.
    return static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
           static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24;
}

Result<uint64_t> ReadExt::read_u64_le() {
    uint8_t b[8];
    if (auto s = read_exact(b); !s) return std::move(s).error();
    uint64_t v = 0;
    // Walks from the most significant byte b[7] down, shifting the accumulated value left one byte
    // before adding the next.
    for (int i = 7; i >= 0; --i)
        v = v << 8 | b[i];
    return v;
}

Result<std::vector<uint8_t>> ReadExt::read_bytes(uint64_t count) {
    std::vector<uint8_t> out;
    while (count > 0) {
        // For a count of 150000 the steps are 65536, 65536 and 18928. A declared length far past
        // the input fails at the first short chunk, having held at most one chunk more than
        // arrived.
        const size_t step = static_cast<size_t>(std::min<uint64_t>(count, kChunk));
        const size_t at = out.size();
        out.resize(at + step);
        if (auto s = read_exact(std::span(out).subspan(at)); !s) return std::move(s).error();
        count -= step;
    }
    return out;
}

Result<std::string> ReadExt::read_str() {
    auto length = read_u64_le();
    if (!length) return std::move(length).error();
    auto bytes = read_bytes(*length);
    if (!bytes) return std::move(bytes).error();
    std::string text(bytes->begin(), bytes->end());
    // Checked only after the whole block is read, so invalid text still consumes its declared
    // length from the input.
    if (!framework::util::is_valid_utf8(text)) return Error{kInvalidUtf8};
    return text;
}

Result<std::vector<uint8_t>> ReadExt::read_to_end() {
    std::vector<uint8_t> out;
    for (;;) {
        const size_t at = out.size();
        out.resize(at + kChunk);
        auto n = reader_.read_some(std::span(out).subspan(at));
        if (!n) return std::move(n).error();
        // Trims the speculative kChunk growth back to what arrived; a zero-length read marks the
        // end and returns the trimmed buffer.
        out.resize(at + *n);
        if (*n == 0) return out;
    }
}

Result<uint64_t> ReadExt::skip_to_end() {
    uint8_t buffer[4096];
    uint64_t total = 0;
    for (;;) {
        auto n = reader_.read_some(buffer);
        if (!n) return std::move(n).error();
        if (*n == 0) return total;
        total += *n;
    }
}

// ---- WriteExt ----------------------------------------------------------------------------

Status WriteExt::write_all(std::span<const uint8_t> bytes) {
    while (!bytes.empty()) {
        auto n = writer_.write_some(bytes);
        if (!n) return std::move(n).error();
        // A destination that takes nothing for a non-empty block would otherwise loop forever.
        if (*n == 0) return Error{kShortOutput};
        bytes = bytes.subspan(*n);
    }
    return {};
}

Status WriteExt::write_all(std::string_view text) {
    return write_all(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

Status WriteExt::write_u32_le(uint32_t value) {
    uint8_t b[4];
    for (auto& byte : b) {
        byte = static_cast<uint8_t>(value);
        value >>= 8;
    }
    return write_all(b);
}

Status WriteExt::write_u64_le(uint64_t value) {
    uint8_t b[8];
    for (auto& byte : b) {
        byte = static_cast<uint8_t>(value);
        value >>= 8;
    }
    return write_all(b);
}

Status WriteExt::write_payload(std::span<const uint8_t> bytes) {
    // The size prefix uses the same u64 layout that read_str and read_bytes expect.
    if (auto s = write_u64_le(bytes.size()); !s) return s;
    return write_all(bytes);
}

Status WriteExt::write_payload(std::string_view text) {
    return write_payload(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

// ---- sources -----------------------------------------------------------------------------

Result<size_t> SliceReader::read_some(std::span<uint8_t> out) {
    const size_t n = std::min(out.size(), remaining());
    // Skips the copy when nothing is to be moved, for an empty output span or an exhausted slice.
    if (n) std::memcpy(out.data(), bytes_.data() + pos_, n);
    pos_ += n;
    return n;
}

Result<size_t> LimitedReader::read_some(std::span<uint8_t> out) {
    // Once the limit is used up, this reader reports end of input, whatever the inner reader still
    // holds.
    if (remaining_ == 0 || out.empty()) return size_t{0};
    // Shrinks the request so the inner reader can never deliver bytes past the limit.
    if (out.size() > remaining_) out = out.first(static_cast<size_t>(remaining_));
    auto n = inner_.read_some(out);
    if (!n) return n;
    // The inner input ended while part of the limit was left, which counts as a short input rather
    // than a normal end.
    if (*n == 0) return Error{kShortInput};
    remaining_ -= *n;
    return n;
}

// ---- destinations ------------------------------------------------------------------------

Result<size_t> VecWriter::write_some(std::span<const uint8_t> bytes) {
    // Takes every byte, so write_all over a VecWriter never fails with short output.
    out_.insert(out_.end(), bytes.begin(), bytes.end());
    return bytes.size();
}

} // namespace vremo_plugin::framework::io::util
