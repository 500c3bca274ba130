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

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "base/fatal.hpp"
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

// The type of a frame names the message its payload holds: the message whose
// Layout (below) travels as that type.
enum class FrameType : uint32_t {
    // plug-in -> helper
    OpenView = 1,
    EvaluateScript = 2,
    SetBounds = 3,
    SchemeResponse = 4,
    Ping = 5,
    // 6-63: native services of the editor.
    CursorLockStart = 6,
    CursorLockStop = 7,
    HoldPointer = 8,
    CursorHidden = 9,
    KeyboardCapture = 10,
    MovePointerForZoom = 11,
    ForgetPointerRemainder = 12,
    ShowContextMenu = 13,
    ShowSaveDialog = 14,

    // helper -> plug-in
    ViewReady = 64,
    ViewFailed = 65,
    PageMessage = 66,
    SchemeRequest = 67,
    Log = 68,
    Pong = 69,
    // 70-127: events of the native services.
    CursorLockEvent = 70,
    MenuChoice = 71,
    SaveDialogAnswer = 72,
};

struct Frame {
    FrameType type;
    std::string payload;
};

// Appends one frame of the given payload, which must not exceed kMaxPayload.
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
    // Goes on writing after what `out` holds.
    explicit PayloadWriter(std::string&& out) : out_(std::move(out)) {}

    // A frame is what is written between opening it (its header, the length
    // left open) and closing it (the length filled in); opening answers where
    // it starts.
    size_t open_frame(FrameType type) {
        const size_t start = out_.size();
        const uint32_t header[2] = {static_cast<uint32_t>(type), 0};
        out_.append(reinterpret_cast<const char*>(header), kHeaderSize);
        return start;
    }
    void close_frame(size_t start) {
        const auto length = static_cast<uint32_t>(out_.size() - start - kHeaderSize);
        std::memcpy(out_.data() + start + 4, &length, sizeof length);
    }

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
    PayloadWriter& text(std::string_view v) {
        u32(static_cast<uint32_t>(v.size()));
        out_.append(v);
        return *this;
    }
    // Bytes as they are, without a length.
    PayloadWriter& bytes(std::string_view v) {
        out_.append(v);
        return *this;
    }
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
    bool boolean(bool& v) {
        uint8_t byte;
        if (!u8(byte)) return false;
        if (byte > 1) return ok_ = false;
        v = byte == 1;
        return true;
    }
    bool u16(uint16_t& v) { return number(v); }
    bool u32(uint32_t& v) { return number(v); }
    bool i32(int32_t& v) { return number(v); }
    bool u64(uint64_t& v) { return number(v); }
    bool f64(double& v) { return number(v); }
    bool text(std::string& v) {
        uint32_t size;
        const char* data;
        if (!u32(size) || !take(size, data)) return false;
        v.assign(data, size);
        return true;
    }
    // Every byte left, without a length.
    bool rest(std::string& v) {
        const size_t size = in_.size();
        const char* data;
        if (!take(size, data)) return false;
        v.assign(data, size);
        return true;
    }
    size_t remaining() const noexcept { return ok_ ? in_.size() : 0; }
    // The count of a list whose elements take at least `smallest` bytes
    // each; refuses a count the remaining bytes cannot hold, so nothing is
    // reserved for elements that are not there.
    bool count(uint32_t& n, size_t smallest) {
        if (!u32(n)) return false;
        if (n > in_.size() / smallest) return ok_ = false;
        return true;
    }
    bool finished() const noexcept { return ok_ && in_.empty(); }

  private:
    bool take(size_t n, const char*& data) {
        if (!ok_ || in_.size() < n) return ok_ = false;
        data = in_.data();
        in_.remove_prefix(n);
        return true;
    }
    std::string_view in_;
    bool ok_ = true;
};

// ---- messages --------------------------------------------------------------------------
//
// Each message below is described once, by its Layout: the frame type it
// travels as and its fields in the order they travel. Its encoding, its
// decoding and where a side receives it (the lists ToHelper and ToPlugin)
// all follow that description. Fields are written as:
//   an integer or double   in its width
//   a bool                 one byte, 0 or 1
//   an enum                one byte, from its First to its Last value
//   a text or path         its length and bytes
//   a list                 its count and its elements
//   a fixed array          its elements
//   a pair                 its two values
//   an optional            a flag byte and, when set, its value
//   a choice (variant)     the index byte of its alternative, then that alternative
//   a struct with a Layout its fields in turn
//   a text frame's text    its bytes, the whole payload
// Each side sends only the messages the other receives (OneOf below).

// The helper's first frame, exactly once.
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

// The view is built, embedded and loading the page.
struct ViewReady {
    uint64_t window = 0; // the helper's own X11 window inside the host's
    bool operator==(const ViewReady&) const = default;
};

// The page fetched from one of the plug-in's schemes.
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
// Watch the pointer and report CursorLockEvent.
struct CursorLockStart {
    uint64_t generation = 0;
    bool operator==(const CursorLockStart&) const = default;
};
// Stop watching it.
struct CursorLockStop {
    bool operator==(const CursorLockStop&) const = default;
};
// Keep the pointer where it is, or let it go.
struct HoldPointer {
    bool held = false;
    bool operator==(const HoldPointer&) const = default;
};
// Hide the pointer, or show it, while a lock watches.
struct CursorHidden {
    bool hidden = false;
    bool operator==(const CursorHidden&) const = default;
};
// The page takes the keys, or the host does.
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

// A frame whose payload is a text, without a length.
template <FrameType T> struct TextFrame {
    std::string text;
    bool operator==(const TextFrame&) const = default;
};
// Evaluated in the page without waiting for a result.
using EvaluateScript = TextFrame<FrameType::EvaluateScript>;
// Any bytes, which the Pong carries back: the helper still answers.
using Ping = TextFrame<FrameType::Ping>;
// The view could not be built, and why; the helper exits.
using ViewFailed = TextFrame<FrameType::ViewFailed>;
// A text the page posted through window.ipc.postMessage.
using PageMessage = TextFrame<FrameType::PageMessage>;
using Pong = TextFrame<FrameType::Pong>;
// The id of the chosen item.
using MenuChoice = TextFrame<FrameType::MenuChoice>;

template <class M> struct Layout;

template <FrameType T> struct Layout<TextFrame<T>> { static constexpr FrameType type = T; };

// Parts of messages: fields only.
template <> struct Layout<editor::SchemeRequest> {
    static constexpr std::tuple fields{&editor::SchemeRequest::method, &editor::SchemeRequest::uri};
};
template <> struct Layout<editor::SchemeResponse> {
    static constexpr std::tuple fields{&editor::SchemeResponse::status, &editor::SchemeResponse::headers,
                                       &editor::SchemeResponse::body};
};
// A menu entry is its kind (its index in MenuEntry: 0 item, 1 submenu)
// and then its fields. A menu nests at most kMaxMenuDepth submenus deep,
// counting itself.
template <> struct Layout<menu::MenuItem> {
    static constexpr std::tuple fields{&menu::MenuItem::id, &menu::MenuItem::title, &menu::MenuItem::enabled};
};
template <> struct Layout<menu::Submenu> {
    static constexpr std::tuple fields{&menu::Submenu::title, &menu::Submenu::enabled,
                                       &menu::Submenu::children};
    static constexpr size_t max_depth = kMaxMenuDepth;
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
// `menu` must be no deeper than kMaxMenuDepth.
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

// ---- who receives what -------------------------------------------------------------------

template <class... M> struct MessageList {};

// The helper's first frame, and the only one it reads before its view exists.
using Opening = MessageList<OpenView>;
// What the helper receives once its view is open.
using ToHelper = MessageList<EvaluateScript, Bounds, SchemeResponse, Ping, CursorLockStart, CursorLockStop,
                             HoldPointer, CursorHidden, KeyboardCapture, MovePointerForZoom,
                             ForgetPointerRemainder, ContextMenu, SaveDialogRequest>;
// What the plug-in receives.
using ToPlugin = MessageList<ViewReady, ViewFailed, PageMessage, SchemeRequest, LogRecord, Pong,
                             CursorLockEvent, MenuChoice, SaveDialogAnswer>;

// A message of `List`: what a side sends is one of the list the other side
// receives, so a message sent the wrong way does not compile.
namespace detail {
template <class M, class... L> constexpr bool listed(MessageList<L...>) {
    return (std::is_same_v<M, L> || ...);
}
} // namespace detail
template <class M, class List>
concept OneOf = detail::listed<M>(List{});

enum class Received : uint8_t {
    Handled,   // read as the message its type names and handed on
    Unknown,   // a frame type the list does not hold: skipped
    Malformed, // the payload is not one such message
};

// Reads `frame` as the message of `M...` that its type names and hands it to
// `on` (moved). `on` must take every message of the list, so a message a side
// receives but does not handle does not compile.
template <class... M, class F> Received receive(MessageList<M...>, const Frame& frame, F&& on);

// A handler from one function per message.
template <class... F> struct Overloaded : F... { using F::operator()...; };

// The payload of `m`.
template <class M> std::string encode(const M& m);
// Appends `m` as a whole frame of its type.
template <class M> void append(std::string& out, const M& m);
template <class M> std::string frame(const M& m);
// Answers nothing when the payload is not exactly one such message.
template <class M> std::optional<M> decode(std::string_view payload);

// The depth of a menu: 1 for a menu of plain items.
size_t menu_depth(const menu::Submenu& menu);

// ---- implementation detail ---------------------------------------------------------------

namespace detail {

template <class T>
concept Described = requires {
    Layout<T>::fields;
};
// A struct that may hold itself, down to a bounded depth.
template <class T>
concept Nesting = requires {
    Layout<T>::max_depth;
};

template <class T>
concept Number = std::is_arithmetic_v<T> && !std::is_same_v<T, bool>;
template <class T>
concept Enum = std::is_enum_v<T>;

template <class P> struct MemberOf;
template <class C, class T> struct MemberOf<T C::*> { using type = T; };

// How a value of each kind travels: the fewest bytes it is written in (a
// list's count is checked against it), its writer and its reader, which
// refuses anything the writer never writes. `depth` counts the nesting
// structs around the value.
template <class T> struct Field;

template <class T> void write(PayloadWriter& w, const T& v) {
    Field<T>::write(w, v);
}
template <class T> bool read(PayloadReader& r, T& v, size_t depth) {
    return Field<T>::read(r, v, depth);
}

template <> struct Field<bool> {
    static constexpr size_t smallest = 1;
    static void write(PayloadWriter& w, bool v) { w.u8(v ? 1 : 0); }
    static bool read(PayloadReader& r, bool& v, size_t) { return r.boolean(v); }
};

template <Number T> struct Field<T> {
    static constexpr size_t smallest = sizeof(T);
    static void write(PayloadWriter& w, T v) { w.number(v); }
    static bool read(PayloadReader& r, T& v, size_t) { return r.number(v); }
};

template <Enum T> struct Field<T> {
    static_assert(std::is_same_v<std::underlying_type_t<T>, uint8_t>);
    static constexpr size_t smallest = 1;
    static constexpr auto first = static_cast<uint8_t>(T::First);
    static constexpr auto last = static_cast<uint8_t>(T::Last);
    // The writer holds to the reader's range: a value added past Last fails
    // at its first write instead of being refused by the other side.
    static void write(PayloadWriter& w, T v) {
        const auto byte = static_cast<uint8_t>(v);
        if (byte < first || byte > last) vremo_plugin::fatal("an enum value outside its First..Last range");
        w.u8(byte);
    }
    static bool read(PayloadReader& r, T& v, size_t) {
        uint8_t byte;
        if (!r.u8(byte) || byte < first || byte > last) return false;
        v = static_cast<T>(byte);
        return true;
    }
};

template <> struct Field<std::string> {
    static constexpr size_t smallest = 4;
    static void write(PayloadWriter& w, const std::string& v) { w.text(v); }
    static bool read(PayloadReader& r, std::string& v, size_t) { return r.text(v); }
};

// The whole payload, so never a part of another message.
template <FrameType Type> struct Field<TextFrame<Type>> {
    static void write(PayloadWriter& w, const TextFrame<Type>& v) { w.bytes(v.text); }
    static bool read(PayloadReader& r, TextFrame<Type>& v, size_t) { return r.rest(v.text); }
};

template <> struct Field<std::filesystem::path> {
    static constexpr size_t smallest = 4;
    static void write(PayloadWriter& w, const std::filesystem::path& v) { w.text(v.native()); }
    static bool read(PayloadReader& r, std::filesystem::path& v, size_t) {
        std::string text;
        if (!r.text(text)) return false;
        v = std::move(text);
        return true;
    }
};

template <class T> struct Field<std::optional<T>> {
    static constexpr size_t smallest = 1;
    static void write(PayloadWriter& w, const std::optional<T>& v) {
        detail::write(w, v.has_value());
        if (v) detail::write(w, *v);
    }
    static bool read(PayloadReader& r, std::optional<T>& v, size_t depth) {
        bool present;
        if (!r.boolean(present)) return false;
        if (!present) v.reset();
        return !present || detail::read(r, v.emplace(), depth);
    }
};

template <class T> struct Field<std::vector<T>> {
    static constexpr size_t smallest = 4;
    static void write(PayloadWriter& w, const std::vector<T>& v) {
        w.u32(static_cast<uint32_t>(v.size()));
        for (const auto& element : v)
            detail::write(w, element);
    }
    static bool read(PayloadReader& r, std::vector<T>& v, size_t depth) {
        static_assert(Field<T>::smallest > 0, "a count of elements that take no bytes has no bound");
        uint32_t count;
        if (!r.count(count, Field<T>::smallest)) return false;
        v.resize(count);
        for (auto& element : v)
            if (!detail::read(r, element, depth)) return false;
        return true;
    }
};

template <class T, size_t N> struct Field<std::array<T, N>> {
    static constexpr size_t smallest = N * Field<T>::smallest;
    static void write(PayloadWriter& w, const std::array<T, N>& v) {
        for (const auto& element : v)
            detail::write(w, element);
    }
    static bool read(PayloadReader& r, std::array<T, N>& v, size_t depth) {
        for (auto& element : v)
            if (!detail::read(r, element, depth)) return false;
        return true;
    }
};

template <class A, class B> struct Field<std::pair<A, B>> {
    static constexpr size_t smallest = Field<A>::smallest + Field<B>::smallest;
    static void write(PayloadWriter& w, const std::pair<A, B>& v) {
        detail::write(w, v.first);
        detail::write(w, v.second);
    }
    static bool read(PayloadReader& r, std::pair<A, B>& v, size_t depth) {
        return detail::read(r, v.first, depth) && detail::read(r, v.second, depth);
    }
};

template <class... A> struct Field<std::variant<A...>> {
    static constexpr size_t smallest = 1 + std::min({Field<A>::smallest...});
    static void write(PayloadWriter& w, const std::variant<A...>& v) {
        w.u8(static_cast<uint8_t>(v.index()));
        std::visit([&](const auto& alternative) { detail::write(w, alternative); }, v);
    }
    static bool read(PayloadReader& r, std::variant<A...>& v, size_t depth) {
        uint8_t index;
        return r.u8(index) && read_alternative(r, v, index, depth, std::index_sequence_for<A...>{});
    }
    template <size_t... I>
    static bool read_alternative(PayloadReader& r, std::variant<A...>& v, uint8_t index, size_t depth,
                                 std::index_sequence<I...>) {
        bool ok = false;
        (void)((index == I && (ok = detail::read(r, v.template emplace<I>(), depth), true)) || ...);
        return ok;
    }
};

template <Described T> struct Field<T> {
    static constexpr size_t smallest = std::apply(
        [](auto... field) {
            return (size_t{0} + ... + Field<typename MemberOf<decltype(field)>::type>::smallest);
        },
        Layout<T>::fields);
    static void write(PayloadWriter& w, const T& v) {
        std::apply([&](auto... field) { (detail::write(w, v.*field), ...); }, Layout<T>::fields);
    }
    static bool read(PayloadReader& r, T& v, size_t depth) {
        if constexpr (Nesting<T>)
            if (++depth > Layout<T>::max_depth) return false;
        return std::apply([&](auto... field) { return (detail::read(r, v.*field, depth) && ...); },
                          Layout<T>::fields);
    }
};

template <class... M> constexpr bool distinct_types(MessageList<M...>) {
    constexpr std::array<FrameType, sizeof...(M)> types{Layout<M>::type...};
    for (size_t i = 0; i < types.size(); ++i)
        for (size_t j = i + 1; j < types.size(); ++j)
            if (types[i] == types[j]) return false;
    return true;
}
template <class... M> constexpr bool types_within(MessageList<M...>, uint32_t first, uint32_t last) {
    return (
        (static_cast<uint32_t>(Layout<M>::type) >= first && static_cast<uint32_t>(Layout<M>::type) <= last) &&
        ...);
}
template <class... A, class... B, class... C>
constexpr MessageList<A..., B..., C...> joined(MessageList<A...>, MessageList<B...>, MessageList<C...>) {
    return {};
}

} // namespace detail

static_assert(detail::distinct_types(detail::joined(Opening{}, ToHelper{}, ToPlugin{})),
              "each frame type names one message");
static_assert(detail::types_within(Opening{}, 1, 63) && detail::types_within(ToHelper{}, 1, 63) &&
                  detail::types_within(ToPlugin{}, 64, 127),
              "a message travels in the direction its frame type's range says");

template <class M> std::string encode(const M& m) {
    PayloadWriter w;
    detail::write(w, m);
    return w.take();
}

namespace detail {
template <class M> void write_frame(PayloadWriter& w, const M& m) {
    const size_t start = w.open_frame(Layout<M>::type);
    write(w, m);
    w.close_frame(start);
}
} // namespace detail

template <class M> void append(std::string& out, const M& m) {
    PayloadWriter w(std::move(out));
    detail::write_frame(w, m);
    out = w.take();
}

template <class M> std::string frame(const M& m) {
    PayloadWriter w;
    detail::write_frame(w, m);
    return w.take();
}

template <class M> std::optional<M> decode(std::string_view payload) {
    PayloadReader r(payload);
    M m;
    if (!detail::read(r, m, 0) || !r.finished()) return std::nullopt;
    return m;
}

template <class... M, class F> Received receive(MessageList<M...>, const Frame& frame, F&& on) {
    Received received = Received::Unknown;
    const auto as = [&]<class T>(std::type_identity<T>) {
        if (frame.type != Layout<T>::type) return false;
        std::optional<T> message = decode<T>(frame.payload);
        if (message) {
            on(std::move(*message));
            received = Received::Handled;
        } else {
            received = Received::Malformed;
        }
        return true;
    };
    (as(std::type_identity<M>{}) || ...);
    return received;
}

} // namespace vremo_plugin::platform::editor::protocol
