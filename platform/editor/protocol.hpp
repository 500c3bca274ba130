// The channel between the plug-in and its editor helper process: one stream
// socket carrying frames. A frame is its type and its payload length (u32
// little-endian each) followed by the payload; payloads are built from the
// same little-endian fields, texts and byte strings prefixed by a u32 length.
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
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/editor/log_level.hpp"
#include "platform/editor/menu.hpp"

namespace vremo_plugin::platform::editor::protocol {

inline constexpr uint32_t kVersion = 2;
inline constexpr size_t kHeaderSize = 8;
// The page (a few hundred KiB) is the largest payload.
inline constexpr uint32_t kMaxPayload = 64u << 20;

enum class FrameType : uint32_t {
    // plug-in -> helper
    OpenView = 1,       // OpenView: the first frame, exactly once
    EvaluateScript = 2, // text, evaluated in the page without waiting for a result
    SetBounds = 3,      // Bounds
    SchemeResponse = 4, // SchemeResponse answering a SchemeRequest
    Ping = 5,           // any payload, echoed by Pong: the helper still answers
    // 6-63: native services of the editor.
    CursorLockStart = 6,         // u64 generation: watch the pointer, report CursorLockEvent
    CursorLockStop = 7,          // empty: stop watching
    HoldPointer = 8,             // u8 flag: keep the pointer where it is, or let it go
    CursorHidden = 9,            // u8 flag, while a lock watches
    KeyboardCapture = 10,        // u8 flag: the page takes the keys
    MovePointerForZoom = 11,     // f64 ratio of the new zoom to the old
    ForgetPointerRemainder = 12, // empty
    ShowContextMenu = 13,        // ContextMenu
    ShowSaveDialog = 14,         // SaveDialog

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
    PayloadWriter() = default;
    // Writes a whole frame of `type`: take() then answers header and payload.
    explicit PayloadWriter(FrameType type, size_t capacity = 0);
    PayloadWriter& u8(uint8_t v);
    PayloadWriter& u16(uint16_t v);
    PayloadWriter& u32(uint32_t v);
    PayloadWriter& i32(int32_t v);
    PayloadWriter& u64(uint64_t v);
    PayloadWriter& f64(double v);
    PayloadWriter& text(std::string_view v);
    PayloadWriter& texts(const std::vector<std::string>& v);
    std::string take();

  private:
    std::string out_;
    bool framed_ = false;
};

// Reads fields until the first failure; every later read fails too. A
// payload reads well only when every field was there and nothing is left.
class PayloadReader {
  public:
    explicit PayloadReader(std::string_view payload) : in_(payload) {}
    bool u8(uint8_t& v);
    bool boolean(bool& v);
    bool u16(uint16_t& v);
    bool u32(uint32_t& v);
    bool i32(int32_t& v);
    bool u64(uint64_t& v);
    bool f64(double& v);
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

struct Bounds {
    int32_t x = 0;
    int32_t y = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    // The page's zoom: device pixels per CSS pixel.
    double zoom = 1.0;
    bool operator==(const Bounds&) const = default;
};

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
    std::string method;
    std::string uri;
    bool operator==(const SchemeRequest&) const = default;
};

struct SchemeResponse {
    uint64_t id = 0;
    uint16_t status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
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

struct SaveDialog {
    std::string title;
    std::string folder;
    std::string filter_name;
    std::string extension; // without the dot
    bool operator==(const SaveDialog&) const = default;
};

struct CursorLockEvent {
    uint64_t generation = 0;
    bool up = false; // the left button's release; otherwise a move
    double dx = 0.0; // CSS pixels of the page
    double dy = 0.0;
    bool shift = false;
    bool alt = false;
    bool operator==(const CursorLockEvent&) const = default;
};

struct SaveDialogAnswer {
    // None: the dialog was cancelled.
    std::optional<std::string> path;
    bool operator==(const SaveDialogAnswer&) const = default;
};

// The depth of a menu: 1 for a menu of plain items.
size_t menu_depth(const menu::Submenu& menu);

std::string encode(const OpenView& m);
// The whole OpenView frame in one buffer, with `html` for the page (its
// bulk, not copied in between).
std::string open_view_frame(const OpenView& m, std::string_view html);
std::string encode(const Bounds& m);
std::string encode(const ViewReady& m);
std::string encode(const SchemeRequest& m);
std::string encode(const SchemeResponse& m);
std::string encode(const LogRecord& m);
// A flag or a number alone.
std::string encode_flag(bool flag);
std::string encode_u64(uint64_t value);
std::string encode_f64(double value);
// `m.menu` must be no deeper than kMaxMenuDepth.
std::string encode(const ContextMenu& m);
std::string encode(const SaveDialog& m);
std::string encode(const CursorLockEvent& m);
std::string encode(const SaveDialogAnswer& m);

// Each answers nothing when the payload is not exactly one such message.
std::optional<OpenView> decode_open_view(std::string_view payload);
std::optional<Bounds> decode_bounds(std::string_view payload);
std::optional<ViewReady> decode_view_ready(std::string_view payload);
std::optional<SchemeRequest> decode_scheme_request(std::string_view payload);
std::optional<SchemeResponse> decode_scheme_response(std::string_view payload);
std::optional<LogRecord> decode_log_record(std::string_view payload);
std::optional<bool> decode_flag(std::string_view payload);
std::optional<uint64_t> decode_u64(std::string_view payload);
std::optional<double> decode_f64(std::string_view payload);
std::optional<ContextMenu> decode_context_menu(std::string_view payload);
std::optional<SaveDialog> decode_save_dialog(std::string_view payload);
std::optional<CursorLockEvent> decode_cursor_lock_event(std::string_view payload);
std::optional<SaveDialogAnswer> decode_save_dialog_answer(std::string_view payload);

} // namespace vremo_plugin::platform::editor::protocol
