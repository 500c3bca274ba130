// libFuzzer target: the plug-in's reader of its editor helper's channel, on
// any bytes. Frames are cut from the stream in pieces of changing size; every
// payload is tried as every message, and one that reads must write back to
// the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/editor/protocol.hpp"

namespace protocol = vremo_plugin::platform::editor::protocol;

namespace {

template <class Decode> void round_trip(std::string_view payload, Decode decode) {
    if (auto message = decode(payload); message && protocol::encode(*message) != payload) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const size_t piece = 1 + data[0] % 64;
    const std::string_view stream(reinterpret_cast<const char*>(data + 1), size - 1);
    protocol::FrameDecoder decoder;
    for (size_t at = 0; at < stream.size(); at += piece) {
        const std::string_view chunk = stream.substr(at, piece);
        decoder.feed(chunk.data(), chunk.size());
        protocol::Frame frame;
        for (;;) {
            const auto outcome = decoder.next(frame);
            if (outcome == protocol::FrameDecoder::Outcome::Malformed) return 0;
            if (outcome == protocol::FrameDecoder::Outcome::NeedMore) break;
            round_trip(frame.payload, protocol::decode_open_view);
            round_trip(frame.payload, protocol::decode_bounds);
            round_trip(frame.payload, protocol::decode_view_ready);
            round_trip(frame.payload, protocol::decode_scheme_request);
            round_trip(frame.payload, protocol::decode_scheme_response);
            round_trip(frame.payload, protocol::decode_log_record);
        }
    }
    return 0;
}
