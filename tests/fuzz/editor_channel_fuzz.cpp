// libFuzzer target: the readers of the editor channel, on any bytes. Frames
// are cut from the stream in pieces of changing size; every payload is tried
// as every message, and one that reads must write back to the same bytes.
// Each frame is also received as each side receives it: a message it reads
// must frame back into the frame it came from.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/editor/protocol.hpp"

namespace protocol = vremo_plugin::platform::editor::protocol;

namespace {

template <class... M> void round_trip(protocol::MessageList<M...>, std::string_view payload) {
    const auto one = [&]<class T>() {
        if (auto message = protocol::decode<T>(payload); message && protocol::encode(*message) != payload)
            std::abort();
    };
    (one.template operator()<M>(), ...);
}

template <class List> void receive(List list, const protocol::Frame& frame) {
    std::string original;
    protocol::append_frame(original, frame.type, frame.payload);
    protocol::receive(list, frame, [&](const auto& message) {
        if (protocol::frame(message) != original) std::abort();
    });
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
            round_trip(protocol::Opening{}, frame.payload);
            round_trip(protocol::ToHelper{}, frame.payload);
            round_trip(protocol::ToPlugin{}, frame.payload);
            receive(protocol::Opening{}, frame);
            receive(protocol::ToHelper{}, frame);
            receive(protocol::ToPlugin{}, frame);
        }
    }
    return 0;
}
