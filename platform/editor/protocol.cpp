/*
 * Frames the channel's byte stream: append_frame writes a header whose length is filled in after
 * the payload, and FrameDecoder buffers fed bytes, hands out whole frames in order and stays
 * Malformed after an oversized length.
 */
#include "platform/editor/protocol.hpp"

#include <algorithm>
#include <bit>
#include <cstring>

namespace vremo_plugin::platform::editor::protocol {

namespace {

// Headers and numbers are copied in host order, so only a little-endian host matches the channel's
// little-endian format.
static_assert(std::endian::native == std::endian::little, "the channel's fields are written in host order");

template <class T> T get(const char* data) {
    T value;
    std::memcpy(&value, data, sizeof(T));
    return value;
}

} // namespace

void append_frame(std::string& out, FrameType type, std::string_view payload) {
    PayloadWriter w(std::move(out));
    const size_t start = w.open_frame(type);
    w.bytes(payload);
    w.close_frame(start);
    out = w.take();
}

void FrameDecoder::feed(const char* data, size_t size) {
    // Drop what was read once it is most of the buffer, so it never grows
    // beyond about twice the largest frame.
    if (read_ > 0 && read_ >= buffer_.size() / 2) {
        buffer_.erase(0, read_);
        read_ = 0;
    }
    buffer_.append(data, size);
}

FrameDecoder::Outcome FrameDecoder::next(Frame& out) {
    if (malformed_) return Outcome::Malformed;
    if (buffered() < kHeaderSize) return Outcome::NeedMore;
    const char* head = buffer_.data() + read_;
    const auto length = get<uint32_t>(head + 4);
    // The length is checked before waiting for the payload, so a bad header fails at once instead
    // of buffering bytes for a frame that can never be accepted.
    if (length > kMaxPayload) {
        malformed_ = true;
        return Outcome::Malformed;
    }
    if (buffered() < kHeaderSize + length) return Outcome::NeedMore;
    out.type = static_cast<FrameType>(get<uint32_t>(head));
    out.payload.assign(head + kHeaderSize, length);
    read_ += kHeaderSize + length;
    return Outcome::Frame;
}

// ---- messages ----------------------------------------------------------------------------

size_t menu_depth(const menu::Submenu& m) {
    // Only submenus add depth: a menu of items is 1, and one holding a submenu of items is 2.
    size_t deepest = 0;
    for (const auto& child : m.children)
        if (const auto* sub = std::get_if<menu::Submenu>(&child))
            deepest = std::max(deepest, menu_depth(*sub));
    return 1 + deepest;
}

} // namespace vremo_plugin::platform::editor::protocol
