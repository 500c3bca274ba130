#include "platform/editor/protocol.hpp"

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
        .texts(m.schemes);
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
               r.text(m.html) && r.texts(m.initialization_scripts) && r.texts(m.schemes);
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
    return PayloadWriter().u8(static_cast<uint8_t>(m.level)).text(m.text).take();
}

std::optional<LogRecord> decode_log_record(std::string_view payload) {
    return decode_with<LogRecord>(payload, [](PayloadReader& r, LogRecord& m) {
        uint8_t level;
        if (!r.u8(level) || level < 1 || level > 4) return false;
        m.level = static_cast<LogLevel>(level);
        return r.text(m.text);
    });
}

} // namespace vremo_plugin::platform::editor::protocol
