// The channel between the plug-in and its editor helper process: one stream
// socket carrying frames. A frame is its type and its payload length (u32
// little-endian each) followed by the payload: a message, written field by
// field as its Layout below lists them (little-endian numbers, texts prefixed
// by a u32 length), or for a few frame types a bare text.
//
// Both ends are built from this file in one build, so the version in the
// opening frame only guards against a plug-in finding a helper of another
// build. A frame type a side does not know is skipped, so native services can
// be added without renumbering; a known frame that does not decode is a
// protocol error and ends the channel.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/editor/log_level.hpp"
#include "platform/editor/menu.hpp"
#include "platform/editor/view_types.hpp"

namespace vremo_plugin::platform::editor::protocol {

using editor::Bounds;
using editor::CursorLockEvent;
using editor::SaveDialogAnswer;
using editor::SaveDialogRequest;

inline constexpr uint32_t kVersion = 2;
inline constexpr size_t kHeaderSize = 8;
// The page (a few hundred KiB) is the largest payload.
inline constexpr uint32_t kMaxPayload = 64u << 20;

// Each frame type names the message its payload holds; "text" is a payload
// that is the text itself, without a length.
enum class FrameType : uint32_t {
    // plug-in -> helper
    OpenView = 1,       // OpenView: the first frame, exactly once
    EvaluateScript = 2, // text, evaluated in the page without waiting for a result
    SetBounds = 3,      // Bounds
    SchemeResponse = 4, // SchemeResponse answering a SchemeRequest
    Ping = 5,           // any payload, echoed by Pong: the helper still answers
    // 6-63: native services of the editor.
    CursorLockStart = 6,         // CursorLockStart: watch the pointer, report CursorLockEvent
    CursorLockStop = 7,          // CursorLockStop: stop watching
    HoldPointer = 8,             // HoldPointer: keep the pointer where it is, or let it go
    CursorHidden = 9,            // CursorHidden, while a lock watches
    KeyboardCapture = 10,        // KeyboardCapture: the page takes the keys
    MovePointerForZoom = 11,     // MovePointerForZoom
    ForgetPointerRemainder = 12, // ForgetPointerRemainder
    ShowContextMenu = 13,        // ContextMenu
    ShowSaveDialog = 14,         // SaveDialogRequest

    // helper -> plug-in
    ViewReady = 64,     // ViewReady: the view is built, embedded and loading the page
    ViewFailed = 65,    // text: the view could not be built; the helper exits
    PageMessage = 66,   // text the page posted through window.ipc.postMessage
    SchemeRequest = 67, // SchemeRequest: the page fetched from one of the plug-in's schemes
    Log = 68,           // LogRecord
    Pong = 69,          // the payload of the Ping it answers
    // 70-127: events of the native services.
    CursorLockEvent = 70,  // CursorLockEvent
    MenuChoice = 71,       // text: the id of the chosen item
    SaveDialogAnswer = 72, // SaveDialogAnswer
};

struct Frame {
    FrameType type;
    std::string payload;
};

// Appends one frame; the payload must not exceed kMaxPayload.
void append_frame(std::string& out, FrameType type, std::string_view payload);

// Cuts a byte stream into frames.
class FrameDecoder {
  public:
    enum class Outcome : uint8_t { Frame, NeedMore, Malformed };

    void feed(const char* data, size_t size);
    // The next whole frame; Malformed (for good) when a header announces
    // more than kMaxPayload.
    Outcome next(Frame& out);
    size_t buffered() const noexcept { return buffer_.size() - read_; }

  private:
    std::string buffer_;
    size_t read_ = 0;
    bool malformed_ = false;
};

// ---- payload fields --------------------------------------------------------------------

class PayloadWriter {
  public:
    // An integer or double in its width.
    template <class T> PayloadWriter& number(T v) {
        char bytes[sizeof(T)];
        std::memcpy(bytes, &v, sizeof(T));
        out_.append(bytes, sizeof(T));
        return *this;
    }
    PayloadWriter& u8(uint8_t v) { return number(v); }
    PayloadWriter& u16(uint16_t v) { return number(v); }
    PayloadWriter& u32(uint32_t v) { return number(v); }
    PayloadWriter& i32(int32_t v) { return number(v); }
    PayloadWriter& u64(uint64_t v) { return number(v); }
    PayloadWriter& f64(double v) { return number(v); }
    PayloadWriter& text(std::string_view v);
    PayloadWriter& texts(const std::vector<std::string>& v);
    std::string take() { return std::move(out_); }

  private:
    std::string out_;
};

// Reads fields until the first failure; every later read fails too. A
// payload reads well only when every field was there and nothing is left.
class PayloadReader {
  public:
    explicit PayloadReader(std::string_view payload) : in_(payload) {}
    template <class T> bool number(T& v) {
        const char* data;
        if (!take(sizeof(T), data)) return false;
        std::memcpy(&v, data, sizeof(T));
        return true;
    }
    bool u8(uint8_t& v) { return number(v); }
    bool boolean(bool& v);
    bool u16(uint16_t& v) { return number(v); }
    bool u32(uint32_t& v) { return number(v); }
    bool i32(int32_t& v) { return number(v); }
    bool u64(uint64_t& v) { return number(v); }
    bool f64(double& v) { return number(v); }
    bool text(std::string& v);
    size_t remaining() const noexcept { return ok_ ? in_.size() : 0; }
    // Refuses counts the remaining bytes cannot hold, before reserving.
    bool texts(std::vector<std::string>& v);
    bool finished() const noexcept { return ok_ && in_.empty(); }

  private:
    bool take(size_t n, const char*& data);
    std::string_view in_;
    bool ok_ = true;
};

// ---- messages --------------------------------------------------------------------------
//
// Each message below is described once, by its Layout: the frame type it
// travels as and its fields in the order they travel. Its encoding and its
// decoding both follow that list (protocol.cpp). Fields are written as: an
// integer or double in its width, a bool as one byte 0 or 1, an enum as one
// byte, a text or path as its length and bytes, a list as its count and its
// elements, an optional as a flag byte and, when set, its value, a struct
// with a Layout as its fields in turn.

struct OpenView {
    uint32_t version = kVersion;
    uint64_t parent_window = 0; // the host's X11 window
    Bounds bounds;
    std::array<uint8_t, 4> background{0, 0, 0, 255}; // red, green, blue, alpha
    bool developer_tools = false;
    std::string data_directory;
    std::string html;
    // Run in the main frame in this order before the page's own scripts.
    std::vector<std::string> initialization_scripts;
    // The custom URL schemes whose requests come back as SchemeRequest.
    std::vector<std::string> schemes;
    bool keyboard_capture = false;
    bool operator==(const OpenView&) const = default;
};

struct ViewReady {
    uint64_t window = 0; // the helper's own X11 window inside the host's
    bool operator==(const ViewReady&) const = default;
};

struct SchemeRequest {
    uint64_t id = 0;
    std::string scheme;
    editor::SchemeRequest request;
    bool operator==(const SchemeRequest&) const = default;
};

struct SchemeResponse {
    uint64_t id = 0; // of the SchemeRequest it answers
    editor::SchemeResponse response;
    bool operator==(const SchemeResponse&) const = default;
};

struct LogRecord {
    LogLevel level = LogLevel::Error;
    // The plug-in's log target for the record; empty for the platform's own.
    std::string target;
    std::string text;
    bool operator==(const LogRecord&) const = default;
};

// Menus nested deeper than this do not travel.
inline constexpr size_t kMaxMenuDepth = 64;

struct ContextMenu {
    // Logical points from the view's top-left corner.
    double x = 0.0;
    double y = 0.0;
    menu::Submenu menu;
    bool operator==(const ContextMenu&) const = default;
};

// The native services' orders that carry one value or none.
struct CursorLockStart {
    uint64_t generation = 0;
    bool operator==(const CursorLockStart&) const = default;
};
struct CursorLockStop {
    bool operator==(const CursorLockStop&) const = default;
};
struct HoldPointer {
    bool held = false;
    bool operator==(const HoldPointer&) const = default;
};
struct CursorHidden {
    bool hidden = false;
    bool operator==(const CursorHidden&) const = default;
};
struct KeyboardCapture {
    bool active = false;
    bool operator==(const KeyboardCapture&) const = default;
};
struct MovePointerForZoom {
    double ratio = 1.0; // of the new zoom to the old
    bool operator==(const MovePointerForZoom&) const = default;
};
struct ForgetPointerRemainder {
    bool operator==(const ForgetPointerRemainder&) const = default;
};

template <class M> struct Layout;

// Parts of messages: fields only.
template <> struct Layout<editor::SchemeRequest> {
    static constexpr std::tuple fields{&editor::SchemeRequest::method, &editor::SchemeRequest::uri};
};
template <> struct Layout<editor::SchemeResponse> {
    static constexpr std::tuple fields{&editor::SchemeResponse::status, &editor::SchemeResponse::headers,
                                       &editor::SchemeResponse::body};
};

// plug-in -> helper; Bounds is also a part of OpenView.
template <> struct Layout<Bounds> {
    static constexpr FrameType type = FrameType::SetBounds;
    static constexpr std::tuple fields{&Bounds::x, &Bounds::y, &Bounds::width, &Bounds::height,
                                       &Bounds::zoom};
};
template <> struct Layout<OpenView> {
    static constexpr FrameType type = FrameType::OpenView;
    static constexpr std::tuple fields{&OpenView::version,
                                       &OpenView::parent_window,
                                       &OpenView::bounds,
                                       &OpenView::background,
                                       &OpenView::developer_tools,
                                       &OpenView::data_directory,
                                       &OpenView::html,
                                       &OpenView::initialization_scripts,
                                       &OpenView::schemes,
                                       &OpenView::keyboard_capture};
};
template <> struct Layout<SchemeResponse> {
    static constexpr FrameType type = FrameType::SchemeResponse;
    static constexpr std::tuple fields{&SchemeResponse::id, &SchemeResponse::response};
};
template <> struct Layout<CursorLockStart> {
    static constexpr FrameType type = FrameType::CursorLockStart;
    static constexpr std::tuple fields{&CursorLockStart::generation};
};
template <> struct Layout<CursorLockStop> {
    static constexpr FrameType type = FrameType::CursorLockStop;
    static constexpr std::tuple<> fields{};
};
template <> struct Layout<HoldPointer> {
    static constexpr FrameType type = FrameType::HoldPointer;
    static constexpr std::tuple fields{&HoldPointer::held};
};
template <> struct Layout<CursorHidden> {
    static constexpr FrameType type = FrameType::CursorHidden;
    static constexpr std::tuple fields{&CursorHidden::hidden};
};
template <> struct Layout<KeyboardCapture> {
    static constexpr FrameType type = FrameType::KeyboardCapture;
    static constexpr std::tuple fields{&KeyboardCapture::active};
};
template <> struct Layout<MovePointerForZoom> {
    static constexpr FrameType type = FrameType::MovePointerForZoom;
    static constexpr std::tuple fields{&MovePointerForZoom::ratio};
};
template <> struct Layout<ForgetPointerRemainder> {
    static constexpr FrameType type = FrameType::ForgetPointerRemainder;
    static constexpr std::tuple<> fields{};
};
// The menu is a tree: each entry is its kind (0 item, 1 submenu), then for
// an item its id, title and enabled flag, for a submenu its title, enabled
// flag, child count and children. `menu` must be no deeper than kMaxMenuDepth.
template <> struct Layout<ContextMenu> {
    static constexpr FrameType type = FrameType::ShowContextMenu;
    static constexpr std::tuple fields{&ContextMenu::x, &ContextMenu::y, &ContextMenu::menu};
};
template <> struct Layout<SaveDialogRequest> {
    static constexpr FrameType type = FrameType::ShowSaveDialog;
    static constexpr std::tuple fields{&SaveDialogRequest::title, &SaveDialogRequest::folder,
                                       &SaveDialogRequest::filter_name, &SaveDialogRequest::extension};
};

// helper -> plug-in
template <> struct Layout<ViewReady> {
    static constexpr FrameType type = FrameType::ViewReady;
    static constexpr std::tuple fields{&ViewReady::window};
};
template <> struct Layout<SchemeRequest> {
    static constexpr FrameType type = FrameType::SchemeRequest;
    static constexpr std::tuple fields{&SchemeRequest::id, &SchemeRequest::scheme, &SchemeRequest::request};
};
template <> struct Layout<LogRecord> {
    static constexpr FrameType type = FrameType::Log;
    static constexpr std::tuple fields{&LogRecord::level, &LogRecord::target, &LogRecord::text};
};
template <> struct Layout<CursorLockEvent> {
    static constexpr FrameType type = FrameType::CursorLockEvent;
    static constexpr std::tuple fields{&CursorLockEvent::generation, &CursorLockEvent::kind,
                                       &CursorLockEvent::dx,         &CursorLockEvent::dy,
                                       &CursorLockEvent::shift,      &CursorLockEvent::alt};
};
template <> struct Layout<SaveDialogAnswer> {
    static constexpr FrameType type = FrameType::SaveDialogAnswer;
    static constexpr std::tuple fields{&SaveDialogAnswer::path};
};

// Encoding and decoding of the messages above (instantiated in protocol.cpp).
template <class M> struct Codec {
    static std::string payload(const M& m);
    static std::string frame(const M& m);
    // Answers nothing when the payload is not exactly one such message.
    static std::optional<M> read(std::string_view payload);
};

// The payload of `m`.
template <class M> std::string encode(const M& m) {
    return Codec<M>::payload(m);
}
// `m` as a whole frame of its type.
template <class M> std::string frame(const M& m) {
    return Codec<M>::frame(m);
}
template <class M> std::optional<M> decode(std::string_view payload) {
    return Codec<M>::read(payload);
}

// The depth of a menu: 1 for a menu of plain items.
size_t menu_depth(const menu::Submenu& menu);

} // namespace vremo_plugin::platform::editor::protocol
