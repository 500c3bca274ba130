// Byte sources and destinations of the state formats, and the helpers that
// read and write their little-endian integers and length-prefixed blocks.
//
// Lengths and counts in these formats come from outside: nothing here
// reserves memory by a declared length; blocks are read in bounded chunks, so
// a length far beyond the input fails with the short-input error once the
// input ends, having held no more than the input itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "base/result.hpp"

namespace vremo_plugin::framework::io::util {

// The error of an input that ends before a read was satisfied.
inline constexpr const char* kShortInput = "failed to fill whole buffer";
// The error of a destination that accepts nothing more.
inline constexpr const char* kShortOutput = "failed to write whole buffer";
// The error of a block of text that is not valid UTF-8.
inline constexpr const char* kInvalidUtf8 = "stream did not contain valid UTF-8";

class Reader {
  public:
    virtual ~Reader() = default;
    // Reads up to out.size() bytes; 0 only at the end of the input (or for
    // an empty `out`).
    virtual Result<size_t> read_some(std::span<uint8_t> out) = 0;
};

class Writer {
  public:
    virtual ~Writer() = default;
    // Writes up to bytes.size() bytes and answers how many; 0 for a
    // non-empty block means the destination takes nothing more.
    virtual Result<size_t> write_some(std::span<const uint8_t> bytes) = 0;
};

// Reading helpers over any Reader.
class ReadExt {
  public:
    explicit ReadExt(Reader& reader) : reader_(reader) {}

    // Fills `out` completely or fails (short input: kShortInput).
    Status read_exact(std::span<uint8_t> out);
    Result<uint32_t> read_u32_le();
    Result<uint64_t> read_u64_le();
    // Exactly `count` bytes, gathered in bounded chunks.
    Result<std::vector<uint8_t>> read_bytes(uint64_t count);
    // A u64 byte count, then that many bytes of UTF-8 text.
    Result<std::string> read_str();
    // Everything up to the end of the input.
    Result<std::vector<uint8_t>> read_to_end();
    // Reads and drops everything up to the end; answers how many bytes.
    Result<uint64_t> skip_to_end();

  private:
    Reader& reader_;
};

// Writing helpers over any Writer.
class WriteExt {
  public:
    explicit WriteExt(Writer& writer) : writer_(writer) {}

    Status write_all(std::span<const uint8_t> bytes);
    Status write_all(std::string_view text);
    Status write_u32_le(uint32_t value);
    Status write_u64_le(uint64_t value);
    // A u64 byte count, then the bytes.
    Status write_payload(std::span<const uint8_t> bytes);
    Status write_payload(std::string_view text);

  private:
    Writer& writer_;
};

// ---- sources ---------------------------------------------------------------------------

// Reads from bytes in memory (not owned).
class SliceReader final : public Reader {
  public:
    explicit SliceReader(std::span<const uint8_t> bytes) : bytes_(bytes) {}
    explicit SliceReader(std::string_view text)
        : bytes_(reinterpret_cast<const uint8_t*>(text.data()), text.size()) {}
    Result<size_t> read_some(std::span<uint8_t> out) override;
    size_t remaining() const noexcept { return bytes_.size() - pos_; }

  private:
    std::span<const uint8_t> bytes_;
    size_t pos_ = 0;
};

// Yields at most `limit` bytes of another reader. An input that ends before
// the limit is reached is a short input.
class LimitedReader final : public Reader {
  public:
    LimitedReader(Reader& inner, uint64_t limit) : inner_(inner), remaining_(limit) {}
    Result<size_t> read_some(std::span<uint8_t> out) override;
    uint64_t remaining() const noexcept { return remaining_; }

  private:
    Reader& inner_;
    uint64_t remaining_;
};

// ---- destinations ------------------------------------------------------------------------

// Appends to a byte vector.
class VecWriter final : public Writer {
  public:
    explicit VecWriter(std::vector<uint8_t>& out) : out_(out) {}
    Result<size_t> write_some(std::span<const uint8_t> bytes) override;

  private:
    std::vector<uint8_t>& out_;
};

} // namespace vremo_plugin::framework::io::util
