/*
 * Adapts the host's CLAP state streams to the plug-in's Reader and Writer interfaces. The int64
 * counts the host returns become sizes or errors.
 */
#include "plugin/src/framework/io/clap_stream.hpp"

namespace vremo_plugin::framework::io::util {

Result<size_t> ClapIStreamReader::read_some(std::span<uint8_t> out) {
    // An empty buffer returns zero without calling the host, so a zero from the host always
    // answers a real request.
    if (out.empty()) return size_t{0};
    if (!stream_.read) return Error{"the host's input stream cannot be read"};
    const int64_t n = stream_.read(&stream_, out.data(), out.size());
    if (n < 0) return Error{"reading the host's input stream failed"};
    // Checked before the narrowing cast: a count of 10 for an 8-byte buffer is an error, not a
    // size past the span.
    if (static_cast<uint64_t>(n) > out.size())
        return Error{"the host's input stream answered more bytes than asked"};
    return static_cast<size_t>(n);
}

Result<size_t> ClapOStreamWriter::write_some(std::span<const uint8_t> bytes) {
    if (bytes.empty()) return size_t{0};
    if (!stream_.write) return Error{"the host's output stream cannot be written"};
    const int64_t n = stream_.write(&stream_, bytes.data(), bytes.size());
    if (n < 0) return Error{"writing the host's output stream failed"};
    if (static_cast<uint64_t>(n) > bytes.size())
        return Error{"the host's output stream took more bytes than given"};
    return static_cast<size_t>(n);
}

} // namespace vremo_plugin::framework::io::util
