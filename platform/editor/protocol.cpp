#include "platform/editor/protocol.hpp"

#include <algorithm>
#include <bit>
#include <cstring>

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

PayloadWriter::PayloadWriter(FrameType type, size_t capacity) : framed_(true) {
    out_.reserve(kHeaderSize + capacity);
    put(out_, static_cast<uint32_t>(type));
    put(out_, uint32_t{0});
}

std::string PayloadWriter::take() {
    if (framed_) {
        const auto length = static_cast<uint32_t>(out_.size() - kHeaderSize);
        std::memcpy(out_.data() + 4, &length, sizeof length);
    }
    return std::move(out_);
}

PayloadWriter& PayloadWriter::u8(uint8_t v) {
    return put(out_, v), *this;
}
PayloadWriter& PayloadWriter::u16(uint16_t v) {
    return put(out_, v), *this;
}
PayloadWriter& PayloadWriter::u32(uint32_t v) {
    return put(out_, v), *this;
}
PayloadWriter& PayloadWriter::i32(int32_t v) {
    return put(out_, v), *this;
}
PayloadWriter& PayloadWriter::u64(uint64_t v) {
    return put(out_, v), *this;
}
PayloadWriter& PayloadWriter::f64(double v) {
    return put(out_, v), *this;
}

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

#define VREMO_READ_FIXED(name, type)                                                                         \
    bool PayloadReader::name(type& v) {                                                                      \
        const char* data;                                                                                    \
        if (!take(sizeof(type), data)) return false;                                                         \
        v = get<type>(data);                                                                                 \
        return true;                                                                                         \
    }
VREMO_READ_FIXED(u8, uint8_t)
VREMO_READ_FIXED(u16, uint16_t)
VREMO_READ_FIXED(u32, uint32_t)
VREMO_READ_FIXED(i32, int32_t)
VREMO_READ_FIXED(u64, uint64_t)
VREMO_READ_FIXED(f64, double)
#undef VREMO_READ_FIXED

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

void write_bounds(PayloadWriter& w, const Bounds& b) {
    w.i32(b.x).i32(b.y).u32(b.width).u32(b.height).f64(b.zoom);
}

bool read_bounds(PayloadReader& r, Bounds& b) {
    return r.i32(b.x) && r.i32(b.y) && r.u32(b.width) && r.u32(b.height) && r.f64(b.zoom);
}

template <class M, class F> std::optional<M> decode_with(std::string_view payload, F&& read) {
    PayloadReader r(payload);
    M m;
    if (!read(r, m) || !r.finished()) return std::nullopt;
    return m;
}

} // namespace

namespace {

void write_open_view(PayloadWriter& w, const OpenView& m, std::string_view html) {
    w.u32(m.version).u64(m.parent_window);
    write_bounds(w, m.bounds);
    for (uint8_t c : m.background)
        w.u8(c);
    w.u8(m.developer_tools ? 1 : 0)
        .text(m.data_directory)
        .text(html)
        .texts(m.initialization_scripts)
        .texts(m.schemes)
        .u8(m.keyboard_capture ? 1 : 0);
}

} // namespace

std::string encode(const OpenView& m) {
    PayloadWriter w;
    write_open_view(w, m, m.html);
    return w.take();
}

std::string open_view_frame(const OpenView& m, std::string_view html) {
    size_t size = 256 + m.data_directory.size() + html.size();
    for (const auto& t : m.initialization_scripts)
        size += 4 + t.size();
    for (const auto& t : m.schemes)
        size += 4 + t.size();
    PayloadWriter w(FrameType::OpenView, size);
    write_open_view(w, m, html);
    return w.take();
}

std::optional<OpenView> decode_open_view(std::string_view payload) {
    return decode_with<OpenView>(payload, [](PayloadReader& r, OpenView& m) {
        return r.u32(m.version) && r.u64(m.parent_window) && read_bounds(r, m.bounds) &&
               r.u8(m.background[0]) && r.u8(m.background[1]) && r.u8(m.background[2]) &&
               r.u8(m.background[3]) && r.boolean(m.developer_tools) && r.text(m.data_directory) &&
               r.text(m.html) && r.texts(m.initialization_scripts) && r.texts(m.schemes) &&
               r.boolean(m.keyboard_capture);
    });
}

std::string encode(const Bounds& m) {
    PayloadWriter w;
    write_bounds(w, m);
    return w.take();
}

std::optional<Bounds> decode_bounds(std::string_view payload) {
    return decode_with<Bounds>(payload, [](PayloadReader& r, Bounds& m) { return read_bounds(r, m); });
}

std::string encode(const ViewReady& m) {
    return PayloadWriter().u64(m.window).take();
}

std::optional<ViewReady> decode_view_ready(std::string_view payload) {
    return decode_with<ViewReady>(payload, [](PayloadReader& r, ViewReady& m) { return r.u64(m.window); });
}

std::string encode(const SchemeRequest& m) {
    return PayloadWriter().u64(m.id).text(m.scheme).text(m.method).text(m.uri).take();
}

std::optional<SchemeRequest> decode_scheme_request(std::string_view payload) {
    return decode_with<SchemeRequest>(payload, [](PayloadReader& r, SchemeRequest& m) {
        return r.u64(m.id) && r.text(m.scheme) && r.text(m.method) && r.text(m.uri);
    });
}

std::string encode(const SchemeResponse& m) {
    PayloadWriter w;
    w.u64(m.id).u16(m.status).u32(static_cast<uint32_t>(m.headers.size()));
    for (const auto& [name, value] : m.headers)
        w.text(name).text(value);
    w.text(m.body);
    return w.take();
}

std::optional<SchemeResponse> decode_scheme_response(std::string_view payload) {
    return decode_with<SchemeResponse>(payload, [&](PayloadReader& r, SchemeResponse& m) {
        uint32_t count;
        if (!r.u64(m.id) || !r.u16(m.status) || !r.u32(count) || count > payload.size() / 8) return false;
        m.headers.resize(count);
        for (auto& [name, value] : m.headers)
            if (!r.text(name) || !r.text(value)) return false;
        return r.text(m.body);
    });
}

std::string encode(const LogRecord& m) {
    return PayloadWriter().u8(static_cast<uint8_t>(m.level)).text(m.target).text(m.text).take();
}

std::optional<LogRecord> decode_log_record(std::string_view payload) {
    return decode_with<LogRecord>(payload, [](PayloadReader& r, LogRecord& m) {
        uint8_t level;
        if (!r.u8(level) || level < 1 || level > 4) return false;
        m.level = static_cast<LogLevel>(level);
        return r.text(m.target) && r.text(m.text);
    });
}

std::string encode_flag(bool flag) {
    return PayloadWriter().u8(flag ? 1 : 0).take();
}

std::optional<bool> decode_flag(std::string_view payload) {
    return decode_with<bool>(payload, [](PayloadReader& r, bool& m) { return r.boolean(m); });
}

std::string encode_u64(uint64_t value) {
    return PayloadWriter().u64(value).take();
}

std::optional<uint64_t> decode_u64(std::string_view payload) {
    return decode_with<uint64_t>(payload, [](PayloadReader& r, uint64_t& m) { return r.u64(m); });
}

std::string encode_f64(double value) {
    return PayloadWriter().f64(value).take();
}

std::optional<double> decode_f64(std::string_view payload) {
    return decode_with<double>(payload, [](PayloadReader& r, double& m) { return r.f64(m); });
}

namespace {

// An entry is its kind (0 item, 1 submenu), then for an item its id, title
// and enabled flag, for a submenu its title, enabled flag, child count and
// children.
constexpr size_t kSmallestEntry = 1 + 4 + 4 + 1;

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
        count > r.remaining() / kSmallestEntry)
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

} // namespace

size_t menu_depth(const menu::Submenu& m) {
    size_t deepest = 0;
    for (const auto& child : m.children)
        if (const auto* sub = std::get_if<menu::Submenu>(&child))
            deepest = std::max(deepest, menu_depth(*sub));
    return 1 + deepest;
}

std::string encode(const ContextMenu& m) {
    PayloadWriter w;
    w.f64(m.x).f64(m.y);
    write_submenu(w, m.menu);
    return w.take();
}

std::optional<ContextMenu> decode_context_menu(std::string_view payload) {
    return decode_with<ContextMenu>(payload, [](PayloadReader& r, ContextMenu& m) {
        return r.f64(m.x) && r.f64(m.y) && read_submenu(r, m.menu, 1);
    });
}

std::string encode(const SaveDialog& m) {
    return PayloadWriter().text(m.title).text(m.folder).text(m.filter_name).text(m.extension).take();
}

std::optional<SaveDialog> decode_save_dialog(std::string_view payload) {
    return decode_with<SaveDialog>(payload, [](PayloadReader& r, SaveDialog& m) {
        return r.text(m.title) && r.text(m.folder) && r.text(m.filter_name) && r.text(m.extension);
    });
}

std::string encode(const CursorLockEvent& m) {
    return PayloadWriter()
        .u64(m.generation)
        .u8(m.up ? 1 : 0)
        .f64(m.dx)
        .f64(m.dy)
        .u8(m.shift ? 1 : 0)
        .u8(m.alt ? 1 : 0)
        .take();
}

std::optional<CursorLockEvent> decode_cursor_lock_event(std::string_view payload) {
    return decode_with<CursorLockEvent>(payload, [](PayloadReader& r, CursorLockEvent& m) {
        return r.u64(m.generation) && r.boolean(m.up) && r.f64(m.dx) && r.f64(m.dy) && r.boolean(m.shift) &&
               r.boolean(m.alt);
    });
}

std::string encode(const SaveDialogAnswer& m) {
    PayloadWriter w;
    w.u8(m.path ? 1 : 0);
    if (m.path) w.text(*m.path);
    return w.take();
}

std::optional<SaveDialogAnswer> decode_save_dialog_answer(std::string_view payload) {
    return decode_with<SaveDialogAnswer>(payload, [](PayloadReader& r, SaveDialogAnswer& m) {
        bool chosen;
        if (!r.boolean(chosen)) return false;
        if (!chosen) return true;
        m.path.emplace();
        return r.text(*m.path);
    });
}

} // namespace vremo_plugin::platform::editor::protocol
