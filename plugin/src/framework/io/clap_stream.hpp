// The host's state streams as the byte sources and destinations of the state
// formats.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "base/io/util.hpp"
#include "base/result.hpp"
#include "platform/clap/clap_abi.hpp"

namespace vremo_plugin::framework::io::util {

// Reads a host's input stream. A negative answer is an error; an answer
// larger than asked for is treated as one too.
class ClapIStreamReader final : public Reader {
  public:
    explicit ClapIStreamReader(const clap_istream_t& stream) : stream_(stream) {}
    Result<size_t> read_some(std::span<uint8_t> out) override;

  private:
    const clap_istream_t& stream_;
};

// Writes to a host's output stream.
class ClapOStreamWriter final : public Writer {
  public:
    explicit ClapOStreamWriter(const clap_ostream_t& stream) : stream_(stream) {}
    Result<size_t> write_some(std::span<const uint8_t> bytes) override;

  private:
    const clap_ostream_t& stream_;
};

} // namespace vremo_plugin::framework::io::util
