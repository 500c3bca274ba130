#include "platform/editor/protocol.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <filesystem>
#include <type_traits>

namespace vremo_plugin::platform::editor::protocol {

namespace {

static_assert(std::endian::native == std::endian::little, "the channel's fields are written in host order");

template <class T> void put(std::string& out, T value) {
    char bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T));
    out.append(bytes, sizeof(T));
}

template <class T> T get(const char* data) {
    T value;
    std::memcpy(&value, data, sizeof(T));
    return value;
}

} // namespace

void append_frame(std::string& out, FrameType type, std::string_view payload) {
    put(out, static_cast<uint32_t>(type));
    put(out, static_cast<uint32_t>(payload.size()));
    out.append(payload);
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

// ---- fields ------------------------------------------------------------------------------

PayloadWriter& PayloadWriter::text(std::string_view v) {
    put(out_, static_cast<uint32_t>(v.size()));
    out_.append(v);
    return *this;
}

PayloadWriter& PayloadWriter::texts(const std::vector<std::string>& v) {
    put(out_, static_cast<uint32_t>(v.size()));
    for (const auto& t : v)
        text(t);
    return *this;
}

bool PayloadReader::take(size_t n, const char*& data) {
    if (!ok_ || in_.size() < n) return ok_ = false;
    data = in_.data();
    in_.remove_prefix(n);
    return true;
}

bool PayloadReader::boolean(bool& v) {
    uint8_t byte;
    if (!u8(byte)) return false;
    if (byte > 1) return ok_ = false;
    v = byte == 1;
    return true;
}

bool PayloadReader::text(std::string& v) {
    uint32_t size;
    const char* data;
    if (!u32(size) || !take(size, data)) return false;
    v.assign(data, size);
    return true;
}

bool PayloadReader::texts(std::vector<std::string>& v) {
    uint32_t count;
    if (!u32(count)) return false;
    // Each text needs at least its length field.
    if (count > in_.size() / 4) return ok_ = false;
    v.assign(count, {});
    for (auto& t : v)
        if (!text(t)) return false;
    return true;
}

// ---- messages ------------------------------------------------------------------------------

namespace {

template <class T>
concept Described = requires {
    Layout<T>::fields;
};
template <class T> constexpr bool kIsOptional = false;
template <class T> constexpr bool kIsOptional<std::optional<T>> = true;
using Headers = std::vector<std::pair<std::string, std::string>>;

// An entry of a menu is at least its kind, two empty texts and a flag.
constexpr size_t kSmallestMenuEntry = 1 + 4 + 4 + 1;

void write_submenu(PayloadWriter& w, const menu::Submenu& m) {
    w.text(m.title).u8(m.enabled ? 1 : 0).u32(static_cast<uint32_t>(m.children.size()));
    for (const auto& child : m.children) {
        if (const auto* item = std::get_if<menu::MenuItem>(&child)) {
            w.u8(0).text(item->id).text(item->title).u8(item->enabled ? 1 : 0);
        } else {
            w.u8(1);
            write_submenu(w, std::get<menu::Submenu>(child));
        }
    }
}

bool read_submenu(PayloadReader& r, menu::Submenu& m, size_t depth) {
    uint32_t count;
    if (depth > kMaxMenuDepth || !r.text(m.title) || !r.boolean(m.enabled) || !r.u32(count) ||
        count > r.remaining() / kSmallestMenuEntry)
        return false;
    m.children.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        uint8_t kind;
        if (!r.u8(kind)) return false;
        if (kind == 0) {
            menu::MenuItem item;
            if (!r.text(item.id) || !r.text(item.title) || !r.boolean(item.enabled)) return false;
            m.children.emplace_back(std::move(item));
        } else if (kind == 1) {
            menu::Submenu sub;
            if (!read_submenu(r, sub, depth + 1)) return false;
            m.children.emplace_back(std::move(sub));
        } else {
            return false;
        }
    }
    return true;
}

// One field, by its kind (see the header); a described struct field by field.
template <class T> void write(PayloadWriter& w, const T& v) {
    if constexpr (Described<T>) {
        std::apply([&](auto... field) { (write(w, v.*field), ...); }, Layout<T>::fields);
    } else if constexpr (std::is_same_v<T, bool>) {
        w.u8(v ? 1 : 0);
    } else if constexpr (std::is_enum_v<T>) {
        w.u8(static_cast<uint8_t>(v));
    } else if constexpr (std::is_arithmetic_v<T>) {
        w.number(v);
    } else if constexpr (std::is_same_v<T, std::string>) {
        w.text(v);
    } else if constexpr (std::is_same_v<T, std::filesystem::path>) {
        w.text(v.native());
    } else if constexpr (std::is_same_v<T, std::vector<std::string>>) {
        w.texts(v);
    } else if constexpr (std::is_same_v<T, Headers>) {
        w.u32(static_cast<uint32_t>(v.size()));
        for (const auto& [name, value] : v)
            w.text(name).text(value);
    } else if constexpr (std::is_same_v<T, std::array<uint8_t, 4>>) {
        for (uint8_t byte : v)
            w.u8(byte);
    } else if constexpr (kIsOptional<T>) {
        write(w, v.has_value());
        if (v) write(w, *v);
    } else {
        static_assert(std::is_same_v<T, menu::Submenu>);
        write_submenu(w, v);
    }
}

// Reads what write writes, and refuses anything it never writes.
template <class T> bool read(PayloadReader& r, T& v) {
    if constexpr (Described<T>) {
        return std::apply([&](auto... field) { return (read(r, v.*field) && ...); }, Layout<T>::fields);
    } else if constexpr (std::is_same_v<T, bool>) {
        return r.boolean(v);
    } else if constexpr (std::is_same_v<T, LogLevel>) {
        uint8_t level;
        if (!r.u8(level) || level < 1 || level > 4) return false;
        v = static_cast<LogLevel>(level);
        return true;
    } else if constexpr (std::is_same_v<T, CursorLockEvent::Kind>) {
        bool up;
        if (!r.boolean(up)) return false;
        v = up ? CursorLockEvent::Kind::Up : CursorLockEvent::Kind::Move;
        return true;
    } else if constexpr (std::is_arithmetic_v<T>) {
        return r.number(v);
    } else if constexpr (std::is_same_v<T, std::string>) {
        return r.text(v);
    } else if constexpr (std::is_same_v<T, std::filesystem::path>) {
        std::string text;
        if (!r.text(text)) return false;
        v = std::move(text);
        return true;
    } else if constexpr (std::is_same_v<T, std::vector<std::string>>) {
        return r.texts(v);
    } else if constexpr (std::is_same_v<T, Headers>) {
        uint32_t count;
        // Each header needs at least its two length fields.
        if (!r.u32(count) || count > r.remaining() / 8) return false;
        v.resize(count);
        for (auto& [name, value] : v)
            if (!r.text(name) || !r.text(value)) return false;
        return true;
    } else if constexpr (std::is_same_v<T, std::array<uint8_t, 4>>) {
        for (uint8_t& byte : v)
            if (!r.u8(byte)) return false;
        return true;
    } else if constexpr (kIsOptional<T>) {
        bool present;
        if (!r.boolean(present)) return false;
        return !present || read(r, v.emplace());
    } else {
        static_assert(std::is_same_v<T, menu::Submenu>);
        return read_submenu(r, v, 1);
    }
}

} // namespace

template <class M> std::string Codec<M>::payload(const M& m) {
    PayloadWriter w;
    write(w, m);
    return w.take();
}

template <class M> std::string Codec<M>::frame(const M& m) {
    // The header first, its length filled in once the payload is written.
    PayloadWriter w;
    w.u32(static_cast<uint32_t>(Layout<M>::type)).u32(0);
    write(w, m);
    std::string out = w.take();
    const auto length = static_cast<uint32_t>(out.size() - kHeaderSize);
    std::memcpy(out.data() + 4, &length, sizeof length);
    return out;
}

template <class M> std::optional<M> Codec<M>::read(std::string_view payload) {
    PayloadReader r(payload);
    M m;
    if (!protocol::read(r, m) || !r.finished()) return std::nullopt;
    return m;
}

template struct Codec<OpenView>;
template struct Codec<Bounds>;
template struct Codec<SchemeResponse>;
template struct Codec<CursorLockStart>;
template struct Codec<CursorLockStop>;
template struct Codec<HoldPointer>;
template struct Codec<CursorHidden>;
template struct Codec<KeyboardCapture>;
template struct Codec<MovePointerForZoom>;
template struct Codec<ForgetPointerRemainder>;
template struct Codec<ContextMenu>;
template struct Codec<SaveDialogRequest>;
template struct Codec<ViewReady>;
template struct Codec<SchemeRequest>;
template struct Codec<LogRecord>;
template struct Codec<CursorLockEvent>;
template struct Codec<SaveDialogAnswer>;

size_t menu_depth(const menu::Submenu& m) {
    size_t deepest = 0;
    for (const auto& child : m.children)
        if (const auto* sub = std::get_if<menu::Submenu>(&child))
            deepest = std::max(deepest, menu_depth(*sub));
    return 1 + deepest;
}

} // namespace vremo_plugin::platform::editor::protocol
