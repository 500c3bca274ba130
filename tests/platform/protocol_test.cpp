// The helper channel's frames and messages, the navigation rules, and what
// the helper is started with.
#include "platform/editor/protocol.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "platform/editor/linux/helper_platform.hpp"
#include "platform/editor/navigation.hpp"

namespace protocol = vremo_plugin::platform::editor::protocol;
namespace navigation = vremo_plugin::platform::editor::navigation;
namespace helper = vremo_plugin::platform::editor::helper;
using protocol::FrameDecoder;
using protocol::FrameType;

namespace {

// A message with awkward values: a negative x, a fractional scale, HTML with a NUL inside, an
// empty script and a script holding multi-byte characters.
protocol::OpenView sample_open_view() {
    protocol::OpenView m;
    m.parent_window = 0x1234567;
    m.bounds = {-3, 4, 979, 424, 1.5};
    m.background = {1, 2, 3, 255};
    m.developer_tools = true;
    m.data_directory = "/home/u/.local/share/Vremo Audio/Brindlewick/webview/00ff";
    // The length 19 keeps the NUL and the "<p>" after it: 15 characters, the NUL, then 3. Built
    // from the literal alone, the text would stop at the NUL.
    m.html = std::string("<!doctype html>\0<p>", 19);
    m.initialization_scripts = {"window.a = 1;", "", "const b = \"\xE2\x80\xA8\";"};
    m.schemes = {"spectrum"};
    m.keyboard_capture = true;
    return m;
}

// One pinned message: the frame it produced, whether encoding and decoding gave it back unchanged,
// and the bytes its frame must have.
struct Example {
    const char* name;
    std::string frame;
    bool reads_back;
    std::string expected;
};

// `message` as its frame, with the frame expected in hex.
template <class M> Example example(const char* name, const M& message, std::string_view hex) {
    // Two hex digits make each byte; a last odd digit is ignored.
    std::string expected;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        expected += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
    // Both checks are made here, so the test only compares what is stored.
    return {name, protocol::frame(message), protocol::decode<M>(protocol::encode(message)) == message,
            std::move(expected)};
}

// A side sends only what the other receives, text frames included, though
// they share one template.
static_assert(protocol::OneOf<protocol::EvaluateScript, protocol::ToHelper> &&
              !protocol::OneOf<protocol::EvaluateScript, protocol::ToPlugin>);
// Page messages travel only to the plugin, and scripts only to the helper.
static_assert(protocol::OneOf<protocol::PageMessage, protocol::ToPlugin> &&
              !protocol::OneOf<protocol::PageMessage, protocol::ToHelper>);
// ViewReady is not among what the helper receives, and CursorLockStart is not among what the
// plugin receives.
static_assert(!protocol::OneOf<protocol::ViewReady, protocol::ToHelper> &&
              !protocol::OneOf<protocol::CursorLockStart, protocol::ToPlugin>);

} // namespace

// Each frame is a four-byte type and a four-byte length before the payload, as the first 11 bytes
// show: type 2, length 3, then "one". The decoder must give the same three frames whether the
// stream arrives a byte at a time, in 7-byte pieces or whole.
TEST(EditorChannel, FramesSurviveAnySplitOfTheStream) {
    std::string stream;
    protocol::append_frame(stream, FrameType::EvaluateScript, "one");
    protocol::append_frame(stream, FrameType::PageMessage, "");
    // 70000 bytes is more than 16 bits can count, so the length field must be wider.
    protocol::append_frame(stream, FrameType::Log, std::string(70000, 'x'));
    EXPECT_EQ(stream.substr(0, 11), std::string("\x02\0\0\0\x03\0\0\0one", 11));

    for (size_t chunk : {size_t{1}, size_t{7}, stream.size()}) {
        FrameDecoder decoder;
        std::vector<protocol::Frame> frames;
        for (size_t at = 0; at < stream.size(); at += chunk) {
            decoder.feed(stream.data() + at, std::min(chunk, stream.size() - at));
            protocol::Frame frame;
            // One feed can finish several frames, so next is called until it stops returning one.
            while (decoder.next(frame) == FrameDecoder::Outcome::Frame)
                frames.push_back(frame);
        }
        ASSERT_EQ(frames.size(), 3u) << "chunk " << chunk;
        EXPECT_EQ(frames[0].type, FrameType::EvaluateScript);
        EXPECT_EQ(frames[0].payload, "one");
        EXPECT_EQ(frames[1].payload, "");
        EXPECT_EQ(frames[2].payload.size(), 70000u);
        // Nothing may stay buffered once the last frame is out, however the stream was cut.
        EXPECT_EQ(decoder.buffered(), 0u);
    }
}

TEST(EditorChannel, AnOversizedFrameEndsTheStreamForGood) {
    FrameDecoder decoder;
    // Type 66 with a length one past kMaxPayload, in host byte order; no payload bytes follow.
    const uint32_t header[2] = {66, protocol::kMaxPayload + 1};
    decoder.feed(reinterpret_cast<const char*>(header), sizeof header);
    protocol::Frame frame;
    // The header alone is enough to refuse the frame; the decoder does not wait for the payload.
    EXPECT_EQ(decoder.next(frame), FrameDecoder::Outcome::Malformed);
    std::string good;
    protocol::append_frame(good, FrameType::PageMessage, "x");
    decoder.feed(good.data(), good.size());
    // A good frame after the refusal is refused too, so one oversized header ends the stream.
    EXPECT_EQ(decoder.next(frame), FrameDecoder::Outcome::Malformed);
}

// One example of each message: it reads back as itself, and its frame is
// pinned byte for byte, so that a change to a layout shows here.
TEST(EditorChannel, EveryMessageReadsBackAndKeepsItsBytes) {
    namespace ep = vremo_plugin::platform::editor;
    namespace menu = ep::menu;
    // The long texts are shortened so that the pinned frame stays short.
    auto open = sample_open_view();
    open.data_directory = "/d";
    open.html = "<p>";
    open.initialization_scripts = {"a;", ""};
    // A root submenu holding an item and a further submenu, so both kinds of entry and a nesting
    // level are in the pinned bytes.
    const protocol::ContextMenu context{
        12.5, -3.0,
        menu::Submenu{
            "",
            true,
            {menu::MenuItem{"id", "T", true}, menu::Submenu{"S", false, {menu::MenuItem{"x", "X", false}}}}}};
    using Kind = ep::CursorLockEvent::Kind;

    // Each hex string is the whole frame, header included, so it pins the type numbers and lengths
    // as well as the payload layout.
    const Example examples[] = {
        example("OpenView", open,
                "0100000055000000020000006745230100000000fdffffff04000000d3030000a801000000000000"
                "0000f83f010203ff01020000002f64030000003c703e0200000002000000613b0000000001000000"
                "08000000737065637472756d01"),
        example("Bounds", protocol::Bounds{-3, 4, 979, 424, 1.5},
                "0300000018000000fdffffff04000000d3030000a8010000000000000000f83f"),
        example("SchemeResponse", protocol::SchemeResponse{7, {404, {{"a", "1"}}, "null"}},
                "0400000020000000070000000000000094010100000001000000610100000031040000006e756c6c"),
        example("CursorLockStart", protocol::CursorLockStart{(1ull << 40) + 5},
                "06000000080000000500000000010000"),
        example("CursorLockStop", protocol::CursorLockStop{}, "0700000000000000"),
        example("HoldPointer", protocol::HoldPointer{true}, "080000000100000001"),
        example("CursorHidden", protocol::CursorHidden{false}, "090000000100000000"),
        example("KeyboardCapture", protocol::KeyboardCapture{true}, "0a0000000100000001"),
        example("MovePointerForZoom", protocol::MovePointerForZoom{1.25}, "0b00000008000000000000000000f43f"),
        example("ForgetPointerRemainder", protocol::ForgetPointerRemainder{}, "0c00000000000000"),
        example("ContextMenu", context,
                "0d0000003d000000000000000000294000000000000008c000000000010200000000020000006964"
                "0100000054010101000000530001000000000100000078010000005800"),
        example("SaveDialogRequest", ep::SaveDialogRequest{"Save", "/p", "Preset", "bwk"},
                "0e0000001f0000000400000053617665020000002f70060000005072657365740300000062776b"),
        example("EvaluateScript", protocol::EvaluateScript{"go();"}, "0200000005000000676f28293b"),
        example("ViewReady", protocol::ViewReady{5}, "40000000080000000500000000000000"),
        example("PageMessage", protocol::PageMessage{""}, "4200000000000000"),
        example("SchemeRequest", protocol::SchemeRequest{9, "spectrum", {"GET", "spectrum://x/y"}},
                "430000002d000000090000000000000008000000737065637472756d030000004745540e00000073"
                "7065637472756d3a2f2f782f79"),
        example("LogRecord", protocol::LogRecord{ep::LogLevel::Warn, "t", "w"},
                "440000000b0000000201000000740100000077"),
        example("CursorLockEvent", ep::CursorLockEvent{1ull << 40, Kind::Up, -0.5, 2.25, false, true},
                "460000001b000000000000000001000001000000000000e0bf00000000000002400001"),
        example("SaveDialogAnswer", ep::SaveDialogAnswer{"/p/x.bwk"},
                "480000000d00000001080000002f702f782e62776b"),
        example("SaveDialogAnswer cancelled", ep::SaveDialogAnswer{}, "480000000100000000"),
    };
    // A message can read back and still have changed bytes, or the other way round, so both are
    // checked.
    for (const auto& e : examples) {
        EXPECT_TRUE(e.reads_back) << e.name;
        EXPECT_EQ(e.frame, e.expected) << e.name;
    }
}

TEST(EditorChannel, MessagesReadBackExactlyAndNothingElseReads) {
    const auto open = sample_open_view();
    // Decoding what was encoded gives an equal message, the embedded NUL and the empty script
    // included.
    EXPECT_EQ(protocol::decode<protocol::OpenView>(protocol::encode(open)), open);
    std::string framed;
    // frame(message) is append_frame with the message's own type and its encoded payload.
    protocol::append_frame(framed, FrameType::OpenView, protocol::encode(open));
    EXPECT_EQ(protocol::frame(open), framed);
    // An empty header value must come back as empty, not be dropped.
    const protocol::SchemeResponse response{7, {200, {{"a", "1"}, {"b", ""}}, "null"}};
    EXPECT_EQ(protocol::decode<protocol::SchemeResponse>(protocol::encode(response)), response);
    const protocol::SchemeRequest request{9, "spectrum", {"GET", "spectrum://localhost/fetch"}};
    EXPECT_EQ(protocol::decode<protocol::SchemeRequest>(protocol::encode(request)), request);
    const protocol::Bounds bounds{0, 0, 1, 2, 2.0};
    EXPECT_EQ(protocol::decode<protocol::Bounds>(protocol::encode(bounds)), bounds);
    EXPECT_EQ(protocol::decode<protocol::ViewReady>(protocol::encode(protocol::ViewReady{5})),
              protocol::ViewReady{5});
    const protocol::LogRecord log{vremo_plugin::platform::editor::LogLevel::Warn, "vremo_plugin::x", "w"};
    EXPECT_EQ(protocol::decode<protocol::LogRecord>(protocol::encode(log)), log);

    // Every shortened payload, and one byte too many, is refused.
    const std::string bytes = protocol::encode(open);
    // No prefix of the encoding decodes: a payload cut at any byte is refused, not read as far as
    // it goes.
    for (size_t size = 0; size < bytes.size(); ++size)
        EXPECT_FALSE(protocol::decode<protocol::OpenView>(bytes.substr(0, size))) << size;
    // A payload must also be used up exactly, so one extra byte fails it.
    EXPECT_FALSE(protocol::decode<protocol::OpenView>(bytes + '\0'));

    // A boolean is 0 or 1; a level 1 to 4; a count the bytes cannot hold is
    // refused before anything is reserved.
    std::string flag = bytes;
    // 40 bytes in. The check that the byte there is 1 makes sure the offset lands on a flag that
    // sample_open_view set.
    const size_t flag_at = 4 + 8 + 4 * 4 + 8 + 4;
    ASSERT_EQ(flag[flag_at], 1);
    // 2 is neither false nor true.
    flag[flag_at] = 2;
    EXPECT_FALSE(protocol::decode<protocol::OpenView>(flag));
    // A level of 5 in the first byte is past the range of 1 to 4.
    EXPECT_FALSE(protocol::decode<protocol::LogRecord>(std::string("\x05\0\0\0\0", 5)));
    // Id 1 and status 200, then a count of 4294967295 with nothing after it.
    EXPECT_FALSE(protocol::decode<protocol::SchemeResponse>(
        protocol::PayloadWriter().u64(1).u16(200).u32(0xffffffff).take()));
}

TEST(EditorChannel, TheNativeServicesMessagesReadBackAndDeepOrShortOnesAreRefused) {
    namespace ep = vremo_plugin::platform::editor;
    namespace menu = ep::menu;
    const protocol::ContextMenu context{
        12.5, -3.0,
        menu::Submenu{"",
                      true,
                      {menu::MenuItem{"PRESET:Init Preset.bwk", "Init Preset", true},
                       menu::Submenu{"Pads", false, {menu::MenuItem{"PRESET:Pads/\\Soft.bwk", "Soft", true}}},
                       menu::MenuItem{"", "No presets found", false}}}};
    // Ids with slashes, a backslash and a colon, and an item with an empty id, must all survive
    // the round trip.
    EXPECT_EQ(protocol::decode<protocol::ContextMenu>(protocol::encode(context)), context);
    // The root counts as one level and the "Pads" submenu inside it as a second; items add no
    // level.
    EXPECT_EQ(protocol::menu_depth(context.menu), 2u);
    const ep::SaveDialogRequest dialog{"Save Brindlewick Preset", "/p", "Brindlewick Preset", "bwk"};
    EXPECT_EQ(protocol::decode<ep::SaveDialogRequest>(protocol::encode(dialog)), dialog);
    // The id 1 << 40 needs more than 32 bits, so a narrower field would lose it.
    const ep::CursorLockEvent event{1ull << 40, ep::CursorLockEvent::Kind::Up, -0.5, 2.25, false, true};
    EXPECT_EQ(protocol::decode<ep::CursorLockEvent>(protocol::encode(event)), event);
    for (const auto& answer : {ep::SaveDialogAnswer{"/p/x.bwk"}, ep::SaveDialogAnswer{}})
        EXPECT_EQ(protocol::decode<ep::SaveDialogAnswer>(protocol::encode(answer)), answer);
    EXPECT_EQ(protocol::decode<protocol::HoldPointer>(protocol::encode(protocol::HoldPointer{true})),
              protocol::HoldPointer{true});
    EXPECT_EQ(protocol::decode<protocol::CursorLockStart>(protocol::encode(protocol::CursorLockStart{7})),
              protocol::CursorLockStart{7});
    EXPECT_EQ(
        protocol::decode<protocol::MovePointerForZoom>(protocol::encode(protocol::MovePointerForZoom{1.5})),
        protocol::MovePointerForZoom{1.5});

    // A boolean byte of 2 is refused, and so is a missing one.
    EXPECT_FALSE(protocol::decode<protocol::HoldPointer>(std::string(1, '\x02')));
    EXPECT_FALSE(protocol::decode<protocol::HoldPointer>(""));
    EXPECT_FALSE(protocol::decode<protocol::CursorLockStop>("x")) << "an empty message is empty";
    // 0 marks a cancelled dialog, and nothing may follow it.
    EXPECT_FALSE(protocol::decode<ep::SaveDialogAnswer>(std::string(1, '\0') + "x"))
        << "no path after a cancel";
    std::string up = protocol::encode(event);
    // Byte 8 comes right after the eight bytes of the id.
    up[8] = 2; // the kind: a move or the release, nothing else
    EXPECT_FALSE(protocol::decode<ep::CursorLockEvent>(up));
    // Nor is one written: a kind past the range would be refused on arrival.
    ep::CursorLockEvent beyond = event;
    beyond.kind = static_cast<ep::CursorLockEvent::Kind>(2);
    // The refusal on the sending side is a FatalError thrown by encode.
    EXPECT_THROW((void)protocol::encode(beyond), vremo_plugin::FatalError);
    // Every prefix of a nested menu is refused, as for OpenView above.
    const std::string bytes = protocol::encode(context);
    for (size_t size = 0; size < bytes.size(); ++size)
        EXPECT_FALSE(protocol::decode<protocol::ContextMenu>(bytes.substr(0, size))) << size;
    // An entry of an unknown kind, and more children than the bytes can hold.
    const std::string unknown =
        protocol::PayloadWriter().f64(0).f64(0).text("").u8(1).u32(1).u8(2).text("").text("").u8(1).take();
    EXPECT_FALSE(protocol::decode<protocol::ContextMenu>(unknown));
    // A root that claims 1000 children, with no bytes after the count.
    EXPECT_FALSE(protocol::decode<protocol::ContextMenu>(
        protocol::PayloadWriter().f64(0).f64(0).text("").u8(1).u32(1000).take()));

    // As deep as it may be, and one level more.
    menu::Submenu deep{"", true, {menu::MenuItem{"x", "X"}}};
    // Starting from one level, kMaxMenuDepth - 1 wrappings reach exactly the maximum.
    for (size_t depth = 1; depth < protocol::kMaxMenuDepth; ++depth)
        deep = menu::Submenu{"", true, {std::move(deep)}};
    EXPECT_EQ(protocol::menu_depth(deep), protocol::kMaxMenuDepth);
    EXPECT_TRUE(protocol::decode<protocol::ContextMenu>(protocol::encode(protocol::ContextMenu{0, 0, deep})));
    // Encoding still writes the deeper menu; only decoding refuses it.
    deep = menu::Submenu{"", true, {std::move(deep)}};
    EXPECT_FALSE(
        protocol::decode<protocol::ContextMenu>(protocol::encode(protocol::ContextMenu{0, 0, deep})));
}

// Each side hands a frame on as the message its type names, read by that
// message's layout: what it hands on frames back into the same bytes.
TEST(EditorChannel, EachSideReceivesAFrameAsTheMessageItsTypeNames) {
    namespace ep = vremo_plugin::platform::editor;
    using protocol::Received;
    using Kind = ep::CursorLockEvent::Kind;
    // Opening stands for the first frame, which can only be an OpenView.
    enum class Side { Opening, Helper, Plugin };
    // Overwrites one payload byte, counted from just after the header.
    const auto with_byte = [](std::string frame, size_t at, char byte) {
        frame[protocol::kHeaderSize + at] = byte;
        return frame;
    };
    // A move event; byte 8 of its payload is its kind, as in the test above.
    const std::string event = protocol::frame(ep::CursorLockEvent{3, Kind::Move, 1.5, -2.0, true, false});
    const std::string log = protocol::frame(protocol::LogRecord{ep::LogLevel::Debug, "", "x"});
    std::string unassigned;
    // Type 127 belongs to no message in these tables.
    protocol::append_frame(unassigned, FrameType{127}, "x");
    struct Case {
        const char* name;
        Side side;
        std::string frame;
        Received expected;
    };
    // The same event frame is handled by the plugin and unknown to the helper, and OpenView is
    // taken only as the opening, never as a later frame.
    const Case cases[] = {
        {"a cursor lock event", Side::Plugin, event, Received::Handled},
        {"its kind as written", Side::Plugin, with_byte(event, 8, 1), Received::Handled},
        {"a kind never written", Side::Plugin, with_byte(event, 8, 2), Received::Malformed},
        {"a log record", Side::Plugin, log, Received::Handled},
        {"a level never written", Side::Plugin, with_byte(log, 0, 5), Received::Malformed},
        {"a page text", Side::Plugin, protocol::frame(protocol::PageMessage{R"({"type":"X"})"}),
         Received::Handled},
        {"a cancelled dialog", Side::Plugin, protocol::frame(ep::SaveDialogAnswer{}), Received::Handled},
        {"a byte too many", Side::Plugin, protocol::frame(protocol::ViewReady{5}) + "x", Received::Malformed},
        {"an order to the helper", Side::Plugin, protocol::frame(protocol::CursorLockStart{7}),
         Received::Unknown},
        {"an unassigned type", Side::Plugin, unassigned, Received::Unknown},
        {"a context menu", Side::Helper,
         protocol::frame(protocol::ContextMenu{1, 2, {"", true, {ep::menu::MenuItem{"a", "A", true}}}}),
         Received::Handled},
        {"a script", Side::Helper, protocol::frame(protocol::EvaluateScript{"go();"}), Received::Handled},
        {"an event of the helper's", Side::Helper, event, Received::Unknown},
        {"a second opening", Side::Helper, protocol::frame(protocol::OpenView{}), Received::Unknown},
        {"the opening", Side::Opening, protocol::frame(protocol::OpenView{}), Received::Handled},
        {"anything else first", Side::Opening, protocol::frame(protocol::Bounds{}), Received::Unknown},
    };
    for (const auto& c : cases) {
        // A frame as wrong as its payload: the header's length counts it.
        std::string bytes = c.frame;
        // Each frame's length is rewritten to its payload's real size, so the decoder always
        // yields a frame and only the message's layout decides. This is how "a byte too many"
        // reaches the layout check.
        const auto length = static_cast<uint32_t>(bytes.size() - protocol::kHeaderSize);
        std::memcpy(bytes.data() + 4, &length, sizeof length);
        FrameDecoder decoder;
        decoder.feed(bytes.data(), bytes.size());
        protocol::Frame frame;
        ASSERT_EQ(decoder.next(frame), FrameDecoder::Outcome::Frame) << c.name;
        std::string handed;
        // Handed messages are framed again. A Handled frame must give back exactly the bytes
        // received, and an unknown or malformed one must hand nothing on.
        const auto hand = [&](const auto& message) { handed = protocol::frame(message); };
        const Received received =
            c.side == Side::Opening  ? protocol::receive(protocol::Opening{}, frame, hand)
            : c.side == Side::Helper ? protocol::receive(protocol::ToHelper{}, frame, hand)
                                     : protocol::receive(protocol::ToPlugin{}, frame, hand);
        EXPECT_EQ(received, c.expected) << c.name;
        EXPECT_EQ(handed, c.expected == Received::Handled ? bytes : "") << c.name;
    }
}

// Only the first load of about:blank and navigations in the given schemes are loaded, and http and
// https go to the browser even when initial or in a new window. Scheme names must match exactly,
// case included, so HTTPS, httpx, https-evil and spectrumx are refused; a new window for anything
// but a web link is refused too.
TEST(EditorNavigation, OnlyThePageAndOurSchemesLoadWebLinksGoToTheBrowser) {
    using navigation::Decision;
    using navigation::Kind;
    const std::vector<std::string> schemes{"spectrum"};
    struct Case {
        const char* url;
        Kind kind;
        bool initial;
        Decision expected;
    };
    const Case cases[] = {
        {"about:blank", Kind::Navigation, true, Decision::Load},
        {"about:blank", Kind::Navigation, false, Decision::Refuse},
        {"spectrum://localhost/fetch", Kind::Navigation, false, Decision::Load},
        {"https://vremo.audio/help", Kind::Navigation, false, Decision::OpenInBrowser},
        {"http://vremo.audio", Kind::Navigation, true, Decision::OpenInBrowser},
        {"https://vremo.audio", Kind::NewWindow, false, Decision::OpenInBrowser},
        {"HTTPS://vremo.audio", Kind::Navigation, false, Decision::Refuse},
        {"httpx://foo/", Kind::Navigation, false, Decision::Refuse},
        {"https-evil://foo/", Kind::Navigation, false, Decision::Refuse},
        {"ftp://host/file", Kind::Navigation, false, Decision::Refuse},
        {"mailto:someone@example.com", Kind::Navigation, false, Decision::Refuse},
        {"file:///etc/passwd", Kind::Navigation, false, Decision::Refuse},
        {"javascript:alert(1)", Kind::Navigation, false, Decision::Refuse},
        {"spectrum://localhost/fetch", Kind::NewWindow, false, Decision::Refuse},
        {"about:blank", Kind::NewWindow, true, Decision::Refuse},
        {"spectrumx://a", Kind::Navigation, false, Decision::Refuse},
        {"", Kind::Navigation, true, Decision::Refuse},
    };
    for (const auto& c : cases)
        EXPECT_EQ(navigation::decide(c.url, c.kind, c.initial, schemes), c.expected) << c.url;
}

// Loader, GTK, GIO and GDK module variables are removed by their exact names. Names that only
// contain them and other GTK and GDK settings are kept in order, and entries without '=' or
// starting with '=' are kept as given.
TEST(EditorHelperStart, EnvironmentWithoutCodeLoadingVariablesAndTheHelperBesideTheLibrary) {
    const char* environment[] = {"HOME=/root",
                                 "LD_PRELOAD=/x.so",
                                 "LD_AUDIT=/audit.so",
                                 "LD_LIBRARY_PATH=/y",
                                 "GCONV_PATH=/gconv",
                                 "GTK_MODULES=canberra-gtk-module",
                                 "GTK3_MODULES=appmenu-gtk-module",
                                 "GTK_PATH=/host/lib/gtk-2.0",
                                 "GTK_EXE_PREFIX=/host",
                                 "GTK_IM_MODULE_FILE=/host/immodules.cache",
                                 "GIO_EXTRA_MODULES=/host/gio",
                                 "GIO_MODULE_DIR=/host/gio",
                                 "GDK_PIXBUF_MODULE_FILE=/host/loaders.cache",
                                 "GDK_PIXBUF_MODULEDIR=/host/loaders",
                                 "LD_PRELOADX=kept",
                                 "DISPLAY=:1",
                                 "XLD_PRELOAD=kept",
                                 "GTK_IM_MODULE=ibus",
                                 "GTK_THEME=Adwaita:dark",
                                 "GDK_BACKEND=wayland",
                                 "LD_AUDIT",
                                 "=LD_AUDIT",
                                 nullptr};
    EXPECT_EQ(helper::helper_environment(environment),
              (std::vector<std::string>{"HOME=/root", "LD_PRELOADX=kept", "DISPLAY=:1", "XLD_PRELOAD=kept",
                                        "GTK_IM_MODULE=ibus", "GTK_THEME=Adwaita:dark", "GDK_BACKEND=wayland",
                                        "LD_AUDIT", "=LD_AUDIT"}));
    // No environment gives an empty list.
    EXPECT_TRUE(helper::helper_environment(nullptr).empty());

    // In this test the code lives in the test program itself.
    auto path = helper::beside_this_library("x-editor-helper");
    // On failure the error carries a message to show.
    ASSERT_TRUE(path) << path.error().message;
    // beside_this_library places the name in the directory of the file holding the calling code,
    // which here is the test executable read from /proc/self/exe.
    EXPECT_EQ(path.value(),
              std::filesystem::read_symlink("/proc/self/exe").parent_path() / "x-editor-helper");
}
