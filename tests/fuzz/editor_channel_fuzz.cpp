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

namespace ep = vremo_plugin::platform::editor;

template <class... M> void round_trip(std::string_view payload) {
    const auto one = [&]<class T>() {
        if (auto message = protocol::decode<T>(payload); message && protocol::encode(*message) != payload)
            std::abort();
    };
    (one.template operator()<M>(), ...);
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
            round_trip<protocol::OpenView, protocol::Bounds, protocol::SchemeResponse,
                       protocol::CursorLockStart, protocol::CursorLockStop, protocol::HoldPointer,
                       protocol::CursorHidden, protocol::KeyboardCapture, protocol::MovePointerForZoom,
                       protocol::ForgetPointerRemainder, protocol::ContextMenu, ep::SaveDialogRequest,
                       protocol::ViewReady, protocol::SchemeRequest, protocol::LogRecord, ep::CursorLockEvent,
                       ep::SaveDialogAnswer>(frame.payload);
        }
    }
    return 0;
}
