// The helper channel's frames and messages, the navigation rules, and what
// the helper is started with.
#include "platform/editor/protocol.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/editor/linux/helper_platform.hpp"
#include "platform/editor/navigation.hpp"

namespace protocol = vremo_plugin::platform::editor::protocol;
namespace navigation = vremo_plugin::platform::editor::navigation;
namespace helper = vremo_plugin::platform::editor::helper;
using protocol::FrameDecoder;
using protocol::FrameType;

namespace {

protocol::OpenView sample_open_view() {
    protocol::OpenView m;
    m.parent_window = 0x1234567;
    m.bounds = {-3, 4, 979, 424, 1.5};
    m.background = {1, 2, 3, 255};
    m.developer_tools = true;
    m.data_directory = "/home/u/.local/share/Vremo Audio/Brindlewick/webview/00ff";
    m.html = std::string("<!doctype html>\0<p>", 19);
    m.initialization_scripts = {"window.a = 1;", "", "const b = \"\xE2\x80\xA8\";"};
    m.schemes = {"spectrum"};
    m.keyboard_capture = true;
    return m;
}

} // namespace

TEST(EditorChannel, FramesSurviveAnySplitOfTheStream) {
    std::string stream;
    protocol::append_frame(stream, FrameType::EvaluateScript, "one");
    protocol::append_frame(stream, FrameType::PageMessage, "");
    protocol::append_frame(stream, FrameType::Log, std::string(70000, 'x'));
    EXPECT_EQ(stream.substr(0, 11), std::string("\x02\0\0\0\x03\0\0\0one", 11));

    for (size_t chunk : {size_t{1}, size_t{7}, stream.size()}) {
        FrameDecoder decoder;
        std::vector<protocol::Frame> frames;
        for (size_t at = 0; at < stream.size(); at += chunk) {
            decoder.feed(stream.data() + at, std::min(chunk, stream.size() - at));
            protocol::Frame frame;
            while (decoder.next(frame) == FrameDecoder::Outcome::Frame)
                frames.push_back(frame);
        }
        ASSERT_EQ(frames.size(), 3u) << "chunk " << chunk;
        EXPECT_EQ(frames[0].type, FrameType::EvaluateScript);
        EXPECT_EQ(frames[0].payload, "one");
        EXPECT_EQ(frames[1].payload, "");
        EXPECT_EQ(frames[2].payload.size(), 70000u);
        EXPECT_EQ(decoder.buffered(), 0u);
    }
}

TEST(EditorChannel, AnOversizedFrameEndsTheStreamForGood) {
    FrameDecoder decoder;
    const uint32_t header[2] = {66, protocol::kMaxPayload + 1};
    decoder.feed(reinterpret_cast<const char*>(header), sizeof header);
    protocol::Frame frame;
    EXPECT_EQ(decoder.next(frame), FrameDecoder::Outcome::Malformed);
    std::string good;
    protocol::append_frame(good, FrameType::PageMessage, "x");
    decoder.feed(good.data(), good.size());
    EXPECT_EQ(decoder.next(frame), FrameDecoder::Outcome::Malformed);
}

TEST(EditorChannel, MessagesReadBackExactlyAndNothingElseReads) {
    const auto open = sample_open_view();
    EXPECT_EQ(protocol::decode_open_view(protocol::encode(open)), open);
    std::string framed;
    protocol::append_frame(framed, FrameType::OpenView, protocol::encode(open));
    EXPECT_EQ(protocol::open_view_frame(open, open.html), framed);
    const protocol::SchemeResponse response{7, 200, {{"a", "1"}, {"b", ""}}, "null"};
    EXPECT_EQ(protocol::decode_scheme_response(protocol::encode(response)), response);
    const protocol::SchemeRequest request{9, "spectrum", "GET", "spectrum://localhost/fetch"};
    EXPECT_EQ(protocol::decode_scheme_request(protocol::encode(request)), request);
    const protocol::Bounds bounds{0, 0, 1, 2, 2.0};
    EXPECT_EQ(protocol::decode_bounds(protocol::encode(bounds)), bounds);
    EXPECT_EQ(protocol::decode_view_ready(protocol::encode(protocol::ViewReady{5})), protocol::ViewReady{5});
    const protocol::LogRecord log{vremo_plugin::platform::editor::LogLevel::Warn, "vremo_plugin::x", "w"};
    EXPECT_EQ(protocol::decode_log_record(protocol::encode(log)), log);

    // Every shortened payload, and one byte too many, is refused.
    const std::string bytes = protocol::encode(open);
    for (size_t size = 0; size < bytes.size(); ++size)
        EXPECT_FALSE(protocol::decode_open_view(bytes.substr(0, size))) << size;
    EXPECT_FALSE(protocol::decode_open_view(bytes + '\0'));

    // A boolean is 0 or 1; a level 1 to 4; a count the bytes cannot hold is
    // refused before anything is reserved.
    std::string flag = bytes;
    const size_t flag_at = 4 + 8 + 4 * 4 + 8 + 4;
    ASSERT_EQ(flag[flag_at], 1);
    flag[flag_at] = 2;
    EXPECT_FALSE(protocol::decode_open_view(flag));
    EXPECT_FALSE(protocol::decode_log_record(std::string("\x05\0\0\0\0", 5)));
    EXPECT_FALSE(
        protocol::decode_scheme_response(protocol::PayloadWriter().u64(1).u16(200).u32(0xffffffff).take()));
    const std::string count_only = protocol::PayloadWriter().u32(0x40000000).take();
    protocol::PayloadReader huge(count_only);
    std::vector<std::string> texts;
    EXPECT_FALSE(huge.texts(texts));
}

TEST(EditorChannel, TheNativeServicesMessagesReadBackAndDeepOrShortOnesAreRefused) {
    namespace menu = vremo_plugin::platform::editor::menu;
    const protocol::ContextMenu context{
        12.5, -3.0,
        menu::Submenu{"",
                      true,
                      {menu::MenuItem{"PRESET:Init Preset.bwk", "Init Preset", true},
                       menu::Submenu{"Pads", false, {menu::MenuItem{"PRESET:Pads/\\Soft.bwk", "Soft", true}}},
                       menu::MenuItem{"", "No presets found", false}}}};
    EXPECT_EQ(protocol::decode_context_menu(protocol::encode(context)), context);
    EXPECT_EQ(protocol::menu_depth(context.menu), 2u);
    const protocol::SaveDialog dialog{"Save Brindlewick Preset", "/p", "Brindlewick Preset", "bwk"};
    EXPECT_EQ(protocol::decode_save_dialog(protocol::encode(dialog)), dialog);
    const protocol::CursorLockEvent event{1ull << 40, true, -0.5, 2.25, false, true};
    EXPECT_EQ(protocol::decode_cursor_lock_event(protocol::encode(event)), event);
    for (const auto& answer : {protocol::SaveDialogAnswer{"/p/x.bwk"}, protocol::SaveDialogAnswer{}})
        EXPECT_EQ(protocol::decode_save_dialog_answer(protocol::encode(answer)), answer);
    EXPECT_EQ(protocol::decode_flag(protocol::encode_flag(true)), true);
    EXPECT_EQ(protocol::decode_u64(protocol::encode_u64(7)), 7u);
    EXPECT_EQ(protocol::decode_f64(protocol::encode_f64(1.5)), 1.5);

    EXPECT_FALSE(protocol::decode_flag(std::string(1, '\x02')));
    EXPECT_FALSE(protocol::decode_flag(""));
    EXPECT_FALSE(protocol::decode_save_dialog_answer(std::string(1, '\0') + "x")) << "no path after a cancel";
    const std::string bytes = protocol::encode(context);
    for (size_t size = 0; size < bytes.size(); ++size)
        EXPECT_FALSE(protocol::decode_context_menu(bytes.substr(0, size))) << size;
    // An entry of an unknown kind, and more children than the bytes can hold.
    const std::string unknown =
        protocol::PayloadWriter().f64(0).f64(0).text("").u8(1).u32(1).u8(2).text("").text("").u8(1).take();
    EXPECT_FALSE(protocol::decode_context_menu(unknown));
    EXPECT_FALSE(protocol::decode_context_menu(
        protocol::PayloadWriter().f64(0).f64(0).text("").u8(1).u32(1000).take()));

    // As deep as it may be, and one level more.
    menu::Submenu deep{"", true, {menu::MenuItem{"x", "X"}}};
    for (size_t depth = 1; depth < protocol::kMaxMenuDepth; ++depth)
        deep = menu::Submenu{"", true, {std::move(deep)}};
    EXPECT_EQ(protocol::menu_depth(deep), protocol::kMaxMenuDepth);
    EXPECT_TRUE(protocol::decode_context_menu(protocol::encode(protocol::ContextMenu{0, 0, deep})));
    deep = menu::Submenu{"", true, {std::move(deep)}};
    EXPECT_FALSE(protocol::decode_context_menu(protocol::encode(protocol::ContextMenu{0, 0, deep})));
}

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
    EXPECT_TRUE(helper::helper_environment(nullptr).empty());

    // In this test the code lives in the test program itself.
    auto path = helper::beside_this_library("x-editor-helper");
    ASSERT_TRUE(path) << path.error().message;
    EXPECT_EQ(path.value(),
              std::filesystem::read_symlink("/proc/self/exe").parent_path() / "x-editor-helper");
}
