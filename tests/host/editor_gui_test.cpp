// The host's GUI extension through the C ABI, with the test build's recording
// editor platform: its operations, the sizes at each host scale, what a view
// is built with, and what failures and a lost view leave behind.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/host/across_hosts.hpp"
#include "tests/host/test_hooks.h"
#include "tests/host/test_host.hpp"

using namespace test_host;
namespace fs = std::filesystem;

namespace {

// Drives the GUI extension of a loaded test plug-in through its C function table, and checks both
// its answers and what the recording platform saw. The GuiExtension fixture clears the data folder
// under data_home(), builds the instance, fetches the gui table and then switches the instance to
// the recording platform, in that order, because use_platform needs the instance. Helpers wrap
// get_size, adjust_size, create followed by set_parent, the JSON view description and the host's
// error log, which host_errors() empties on every read. GuiExtensionAcrossHosts repeats one test
// over each ticking host kind. The install test builds its own instance and never chooses the
// recording platform.
struct Size {
    uint32_t width, height;
    bool operator==(const Size&) const = default;
};
// Lets gtest print a mismatched Size as width x height, for example 979x424.
std::ostream& operator<<(std::ostream& os, const Size& s) {
    return os << s.width << "x" << s.height;
}

// Only api and x11 are set and every other field stays zeroed. The api defaults to the X11 name,
// but the set_parent failure cases pass "cocoa" or null to get a rejection.
clap_window_t x11_window(unsigned long id, const char* api = CLAP_WINDOW_API_X11) {
    clap_window_t window{};
    window.api = api;
    window.x11 = id;
    return window;
}

class GuiExtension : public ::testing::Test {
  protected:
    // After construction: a fixture below chooses the host's kind first.
    void SetUp() override {
        // The error_code overload keeps a missing folder, as on a first run, from throwing.
        std::error_code ec;
        // Removes what an earlier test left, such as the webview data folder whose creation and
        // mode one test checks.
        fs::remove_all(data_home() / "Vremo Audio", ec);
        instance.emplace(library, host);
        gui = instance->extension<clap_plugin_gui_t>(CLAP_EXT_GUI);
        // Must follow emplace because use_platform acts on the instance. Views opened after this
        // go to the recording platform that view() and scripts() read back.
        hooks.use_platform(*instance, BRINDLEWICK_TEST_RECORDING_PLATFORM);
    }
    // Stops any log capture a test started with capture_log, while the instance is still alive.
    ~GuiExtension() override { hooks.capture_log(nullptr); }

    const clap_plugin_t* plugin() const { return instance->plugin(); }
    Size size() {
        // Starting at 0x0 means a failing get_size also shows as a visible 0x0 in the comparison.
        Size s{0, 0};
        EXPECT_TRUE(gui->get_size(plugin(), &s.width, &s.height));
        return s;
    }
    std::optional<Size> adjusted(Size asked) {
        // adjust_size works in place, so asked comes back holding the plug-in's answer; nullopt
        // means the call itself returned false.
        if (!gui->adjust_size(plugin(), &asked.width, &asked.height)) return std::nullopt;
        return asked;
    }
    bool open(unsigned long window = 0x5a00001) {
        const auto w = x11_window(window);
        // The && short-circuits, so set_parent is never called when create refuses. The default id
        // is the parent that the view checks expect.
        return gui->create(plugin(), CLAP_WINDOW_API_X11, false) && gui->set_parent(plugin(), &w);
    }
    // A description that is not valid JSON throws here and fails the test.
    nlohmann::json view() { return nlohmann::json::parse(hooks.describe_view(*instance)); }
    // The host log's error lines since the last call.
    std::string host_errors() {
        // Only CLAP_LOG_ERROR lines count, each ending in a newline, so a run with no errors
        // compares equal to the empty string.
        std::string out;
        for (const auto& entry : host.logs())
            if (entry.severity == CLAP_LOG_ERROR) out += entry.message + "\n";
        // Clearing makes each call see only the lines logged after the previous call.
        host.clear_logs();
        return out;
    }
    // True when an error shown now reaches the open page as an event.
    bool page_gets_events() {
        // display_error dispatches exactly one script to a live page; with no page the count stays
        // the same. Each probe also leaves an error with the message probe behind.
        const size_t before = hooks.scripts(*instance).size();
        hooks.display_error(*instance, "probe");
        return hooks.scripts(*instance).size() == before + 1;
    }

    // Declared before hooks because hooks is built from library.
    PluginLibrary library{test_plugin_path()};
    TestHost host;
    TestHooks hooks{library};
    // Optional so SetUp can build it after construction. Declared after host and library, it is
    // destroyed before them.
    std::optional<Instance> instance;
    const clap_plugin_gui_t* gui = nullptr;
};

// The same over every kind of host that runs the ticks the plug-in asks for.
using GuiExtensionAcrossHosts = AcrossHosts<GuiExtension>;
// Each test of GuiExtensionAcrossHosts runs once per entry of kTickingHosts, named by
// HostKindName.
INSTANTIATE_TEST_SUITE_P(HostKinds, GuiExtensionAcrossHosts, ::testing::ValuesIn(kTickingHosts),
                         HostKindName());

} // namespace

TEST_F(GuiExtension, AnswersAsAnEmbeddedX11Editor) {
    ASSERT_NE(gui, nullptr);
    struct Api {
        const char* api;
        bool floating;
        bool supported;
    };
    // Only embedded x11 is supported. The name compares case-sensitively, so "X11" fails, floating
    // is refused, and a null api gets a plain false. create gives the same answer as
    // is_api_supported for every entry.
    for (const Api& a :
         {Api{"x11", false, true}, Api{"x11", true, false}, Api{"cocoa", false, false},
          Api{"X11", false, false}, Api{"wayland", false, false}, Api{nullptr, false, false}}) {
        EXPECT_EQ(gui->is_api_supported(plugin(), a.api, a.floating), a.supported)
            << (a.api ? a.api : "null");
        EXPECT_EQ(gui->create(plugin(), a.api, a.floating), a.supported) << (a.api ? a.api : "null");
    }
    // Both outputs start at wrong values so the checks prove that get_preferred_api wrote them.
    const char* api = nullptr;
    bool floating = true;
    ASSERT_TRUE(gui->get_preferred_api(plugin(), &api, &floating));
    EXPECT_STREQ(api, "x11");
    EXPECT_FALSE(floating);
    EXPECT_FALSE(gui->can_resize(plugin()));
    // Every flag starts true and both ratio fields start at 0, so the checks below prove that
    // get_resize_hints wrote each field.
    clap_gui_resize_hints_t hints{true, true, true, 0, 0};
    ASSERT_TRUE(gui->get_resize_hints(plugin(), &hints));
    EXPECT_FALSE(hints.can_resize_horizontally || hints.can_resize_vertically || hints.preserve_aspect_ratio);
    EXPECT_EQ(hints.aspect_ratio_width, 1u);
    EXPECT_EQ(hints.aspect_ratio_height, 1u);
    const auto window = x11_window(7);
    EXPECT_TRUE(gui->set_transient(plugin(), &window));
    EXPECT_TRUE(gui->show(plugin()));
    EXPECT_TRUE(gui->hide(plugin()));
    gui->suggest_title(plugin(), "Track 1");
    // None of the calls above logged an error. The read also clears the log, so the next block
    // sees only its own lines.
    EXPECT_EQ(host_errors(), "");

    // Null pointers and a title that is not UTF-8 are reported to the host.
    uint32_t w = 0;
    // Each call passes exactly one null output, and the expected text below names that argument,
    // in call order.
    EXPECT_FALSE(gui->get_preferred_api(plugin(), nullptr, &floating));
    EXPECT_FALSE(gui->get_size(plugin(), &w, nullptr));
    EXPECT_FALSE(gui->adjust_size(plugin(), nullptr, &w));
    EXPECT_FALSE(gui->get_resize_hints(plugin(), nullptr));
    EXPECT_FALSE(gui->set_transient(plugin(), nullptr));
    EXPECT_FALSE(gui->set_parent(plugin(), nullptr));
    // 0xFF can never appear in UTF-8, so this title is refused with an error line.
    gui->suggest_title(plugin(), "bad \xFF");
    EXPECT_EQ(host_errors(), "gui.get_preferred_api: null pointer: api\n"
                             "gui.get_size: null pointer: height\n"
                             "gui.adjust_size: null pointer: width\n"
                             "gui.get_resize_hints: null pointer: clap_gui_resize_hints\n"
                             "gui.set_transient: null pointer: clap_window\n"
                             "gui.set_parent: null pointer: clap_window\n"
                             "gui.suggest_title: the title is not UTF-8\n");

    // A product without an editor offers no GUI.
    PluginLibrary fake(fake_product_path());
    // A separate host, so these calls leave the fixture's log untouched.
    TestHost other;
    Instance fake_instance(fake, other);
    EXPECT_EQ(fake_instance.extension<clap_plugin_gui_t>(CLAP_EXT_GUI), nullptr);
}

TEST_F(GuiExtension, SizesArePhysicalPixelsAtTheHostScale) {
    // Before any set_scale the size is at scale 1.0. Because can_resize is false, adjust_size
    // ignores the asked 5000x10 and answers the fixed size.
    EXPECT_EQ(size(), (Size{979, 424}));
    EXPECT_EQ(adjusted({5000, 10}), (Size{979, 424}));
    struct Case {
        double scale;
        Size size;
    };
    // Physical sizes round to the nearest pixel: 979 × 1.5 = 1468.5 gives 1469. The last case
    // returns to 1.0, so the loop below compares against 979x424.
    for (const Case& c : {Case{2.0, {1958, 847}}, Case{1.5, {1469, 635}}, Case{1.0, {979, 424}}}) {
        ASSERT_TRUE(gui->set_scale(plugin(), c.scale));
        EXPECT_EQ(size(), c.size) << c.scale;
        EXPECT_EQ(adjusted({1, 1}), c.size) << c.scale;
    }
    // Zero, negative, infinite and NaN scales are all refused and leave the previous scale in
    // force.
    for (double bad : {0.0, -2.0, std::numeric_limits<double>::infinity(), std::nan("")}) {
        EXPECT_FALSE(gui->set_scale(plugin(), bad)) << bad;
        EXPECT_EQ(size(), (Size{979, 424})) << "unchanged";
    }
    // The host's own size is kept in logical points, so it survives a scale change.
    ASSERT_TRUE(gui->set_scale(plugin(), 2.0));
    // At scale 2.0, 1000x500 pixels are stored as 500x250 points, which is what scale 1.0 then
    // reports.
    ASSERT_TRUE(gui->set_size(plugin(), 1000, 500));
    EXPECT_EQ(size(), (Size{1000, 500}));
    ASSERT_TRUE(gui->set_scale(plugin(), 1.0));
    EXPECT_EQ(size(), (Size{500, 250}));
    // Without an open editor, none of the scale changes asked the host to resize.
    EXPECT_TRUE(host.resize_requests().empty()) << "no editor, no resize requests";
}

TEST_F(GuiExtension, TheOpenViewFollowsScaleAndSize) {
    // The view opens at 979x424 and scale 1.0, the first bounds entry checked below.
    ASSERT_TRUE(open());
    ASSERT_TRUE(gui->set_scale(plugin(), 1.5));
    // With a view open, a scale change asks the host for the new physical size: 979 × 1.5 rounds
    // to 1469.
    EXPECT_EQ(host.resize_requests(), (std::vector<std::pair<uint32_t, uint32_t>>{{1469, 635}}));
    // From here on the host refuses, so the 2.0 request is made but never applied to the view.
    host.set_accept_resize(false);
    ASSERT_TRUE(gui->set_scale(plugin(), 2.0));
    ASSERT_TRUE(gui->set_scale(plugin(), 2.0)); // the same scale: nothing asked
    ASSERT_TRUE(gui->set_size(plugin(), 1000, 500));
    // Two requests: the accepted 1.5 one and the refused 2.0 one. The repeated 2.0 and the host's
    // own set_size add none.
    EXPECT_EQ(host.resize_requests().size(), 2u);
    // Bounds in device pixels with the page zoomed by the scale; a refused
    // resize leaves the view as it was.
    EXPECT_EQ(view()["bounds"],
              nlohmann::json::parse("[[0,0,979,424,1.0],[0,0,1469,635,1.5],[0,0,1000,500,2.0]]"));
}

TEST_F(GuiExtension, SizesAndScalesStayWithinWhatAWindowAndThePageCanHave) {
    // Before any editor: a zero size still opens a view, of one pixel.
    EXPECT_FALSE(gui->set_size(plugin(), 0, 0));
    EXPECT_EQ(size(), (Size{1, 1}));
    ASSERT_TRUE(open());
    EXPECT_EQ(view()["bounds"], nlohmann::json::parse("[[0,0,1,1,1.0]]"));

    // Each call's answer, then the size the host reads (for adjust_size: the
    // size it was answered) and the scale in force; the open view follows
    // every size the host reads: within 1 to 16384 pixels a side, at most
    // 16384 points of the page, at a scale from 0.25 to 8.
    enum Call { SetSize, SetScale, AdjustSize };
    // a and b are the call's arguments, with b unused by set_scale. size and scale are what the
    // host must read afterwards, and the scale of the newest bounds entry.
    struct Step {
        Call call;
        double a, b;
        bool answer;
        Size size;
        double scale;
    };
    const double nan = std::nan(""), inf = std::numeric_limits<double>::infinity();
    // Traces: at 16384x300 and scale 1.0, scale 2.0 would need 32768 pixels, so the width drops to
    // 8192 points (16384 pixels) and 300 points become 600 pixels. At 0.25, 20000x16384 pixels is
    // clamped to 16384 points a side, shown as 4096x4096. adjust_size answers the fixed size at
    // the current scale, for example 979 × 8 = 7832, whatever is asked.
    const Step steps[] = {
        {SetSize, 979, 424, true, {979, 424}, 1.0},
        {SetSize, 100000, 100000, false, {16384, 16384}, 1.0},
        {SetSize, 32767, 32767, false, {16384, 16384}, 1.0},
        {SetSize, 40000, 300, false, {16384, 300}, 1.0},
        {SetSize, 0, 0, false, {1, 1}, 1.0},
        {SetSize, 16384, 300, true, {16384, 300}, 1.0},
        {SetScale, 1e-300, 0, false, {16384, 300}, 1.0},
        {SetScale, 100000, 0, false, {16384, 300}, 1.0},
        {SetScale, 0.2, 0, false, {16384, 300}, 1.0},
        {SetScale, 8.5, 0, false, {16384, 300}, 1.0},
        {SetScale, nan, 0, false, {16384, 300}, 1.0},
        {SetScale, inf, 0, false, {16384, 300}, 1.0},
        {SetScale, 2.0, 0, true, {16384, 600}, 2.0}, // 8192 points
        {AdjustSize, 5000, 10, true, {1958, 847}, 2.0},
        {SetScale, 8.0, 0, true, {16384, 2400}, 8.0},
        {AdjustSize, 0, 0, true, {7832, 3388}, 8.0},
        {SetSize, 1, 1, true, {1, 1}, 8.0},
        {SetSize, 0, 100000, false, {1, 16384}, 8.0},
        {SetScale, 0.25, 0, true, {1, 512}, 0.25},          // 4 and 2048 points
        {SetSize, 20000, 16384, false, {4096, 4096}, 0.25}, // 16384 points
        {AdjustSize, 1, 1, true, {245, 106}, 0.25},
        {SetScale, 1.0, 0, true, {16384, 16384}, 1.0},
        {SetSize, 979, 424, true, {979, 424}, 1.0},
    };
    for (const auto& step : steps) {
        // The unscoped enum prints as its number: 0 is set_size, 1 set_scale, 2 adjust_size.
        SCOPED_TRACE(testing::Message() << "call " << step.call << " (" << step.a << ", " << step.b << ")");
        switch (step.call) {
        case SetSize:
            // Every a and b in the table fits in uint32_t, so the casts are exact.
            EXPECT_EQ(gui->set_size(plugin(), uint32_t(step.a), uint32_t(step.b)), step.answer);
            break;
        case SetScale: EXPECT_EQ(gui->set_scale(plugin(), step.a), step.answer); break;
        // For adjust_size the table's size is the answer itself. adjust_size leaves the current
        // size alone, so get_size is not compared with it.
        case AdjustSize: EXPECT_EQ(adjusted({uint32_t(step.a), uint32_t(step.b)}), step.size); break;
        }
        if (step.call != AdjustSize) {
            EXPECT_EQ(size(), step.size);
        }
        // Reads get_size again, because after adjust_size the current size differs from step.size.
        const Size now = size();
        // Only the newest bounds entry is compared, so even a step that was refused must leave the
        // view matching what the host reads.
        EXPECT_EQ(view()["bounds"].back(), nlohmann::json::array({0, 0, now.width, now.height, step.scale}));
    }
    // A new editor after all that is a normal one.
    gui->destroy(plugin());
    ASSERT_TRUE(open());
    EXPECT_EQ(view()["bounds"], nlohmann::json::parse("[[0,0,979,424,1.0]]"));
}

TEST_F(GuiExtension, TheViewIsBuiltWithTheEditorsSettingsAndScriptsInOrder) {
    ASSERT_TRUE(open(0x5a00001));
    const auto v = view();
    // The description's parent is the X11 id given to set_parent.
    EXPECT_EQ(v["parent"], 0x5a00001);
    const fs::path folder = data_home() / "Vremo Audio" / "Brindlewick" / "webview";
    EXPECT_EQ(v["dataDirectory"], folder.string());
    struct stat info {};
    // Opening the editor created the webview data folder, with owner-only permissions.
    ASSERT_EQ(stat(folder.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_EQ(v["storeIdentifier"], "597cb5804036d86a12f0ff3e595fa26d");
    EXPECT_EQ(v["background"], nlohmann::json::parse("[0,0,0,255]"));
    EXPECT_EQ(v["developerTools"], false);
    EXPECT_EQ(v["schemes"], nlohmann::json::parse(R"(["spectrum"])"));
    EXPECT_EQ(v["bounds"], nlohmann::json::parse("[[0,0,979,424,1.0]]"));
    // Only the length of the HTML is checked.
    EXPECT_GT(v["htmlSize"].get<size_t>(), 10000u);

    // The initialization scripts come in a fixed order: the initial state, the message functions,
    // the URL helper, the undo flag, the key-forwarding flag, and build info.
    const auto scripts = hooks.initialization_scripts(*instance);
    ASSERT_EQ(scripts.size(), 6u);
    EXPECT_TRUE(
        scripts[0].starts_with("window.VremoPlugin__InitialState = [{\"name\":\"VremoPlugin__Transport\""));
    EXPECT_TRUE(scripts[0].ends_with(R"({"name":"VremoPlugin__StatePushed"}];)"));
    EXPECT_NE(scripts[1].find("function __send(type, payload = {})"), std::string::npos);
    EXPECT_NE(scripts[1].find("function VremoPlugin__Preset__savePreset()"), std::string::npos);
    EXPECT_NE(scripts[2].find("function VremoPlugin__customProtocolUrl(protocol) {\n  return protocol + "
                              "'://localhost/fetch'"),
              std::string::npos);
    EXPECT_EQ(scripts[3], "const VremoPlugin__HasHostUndoExtension = true");
    EXPECT_EQ(scripts[4], "const VremoPlugin__KeyPressForwardingEnabled = false");
    // regex_match must cover the whole script, so nothing may surround these declarations. The
    // build date is a weekday, day, month, year and time at offset +0000.
    EXPECT_TRUE(std::regex_match(
        scripts[5],
        std::regex(R"(const VremoPlugin__Info__Version = "1\.0\.1"; )"
                   R"(const VremoPlugin__Info__BuildDate = "(Mon|Tue|Wed|Thu|Fri|Sat|Sun), \d\d )"
                   R"((Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) \d{4} \d\d:\d\d:\d\d \+0000"; )"
                   R"(const VremoPlugin__Info__BuildProfile = "release"; )"
                   R"(const VremoPlugin__Info__BuildTarget = "x86_64-linux-gnu"; )"
                   R"(const VremoPlugin__Info__PluginFormat = "CLAP";)")))
        << scripts[5];

    // A host without the undo extension: the page runs its own undo.
    gui->destroy(plugin());
    // A second host that declines the undo extension, with its own instance on the same library.
    TestHost plain;
    plain.offer_extension(CLAP_EXT_UNDO, false);
    Instance other(library, plain);
    // This instance also needs the recording platform before it opens a view.
    hooks.use_platform(other, BRINDLEWICK_TEST_RECORDING_PLATFORM);
    const auto w = x11_window(9);
    // set_parent alone, without create, opens a view for this instance.
    ASSERT_TRUE(gui->set_parent(other.plugin(), &w));
    EXPECT_EQ(hooks.initialization_scripts(other).at(3), "const VremoPlugin__HasHostUndoExtension = false");
    gui->destroy(other.plugin());
}

TEST_F(GuiExtension, AFailingSetParentLeavesTheOpenEditorAsItWas) {
    ASSERT_TRUE(open(0x5a00001));
    // Confirms the editor is working, since each case later checks that it still is.
    ASSERT_TRUE(page_gets_events());
    // Drops earlier lines so each case's comparison sees only its own error.
    host_errors();
    // Captures the plug-in's own log for the gui module at error level, which take_log reads back.
    hooks.capture_log("vremo_plugin::shell::gui=error");
    const fs::path folder = data_home() / "Vremo Audio" / "Brindlewick" / "webview";

    struct Case {
        const char* what;
        clap_window_t window;
        std::function<void()> before, after;
        const char* error;
    };
    const Case cases[] = {
        {"another API", x11_window(3, "cocoa"), {}, {}, "Host did not provide an X11 parent window"},
        {"no API", x11_window(3, nullptr), {}, {}, "Host did not provide an X11 parent window"},
        {"window 0", x11_window(0), {}, {}, "Host provided a null X11 parent window"},
        {"data folder blocked", x11_window(3),
         [&] {
             // A regular file at the folder's path makes creating the data directory fail. The
             // after step removes that file.
             fs::remove_all(folder);
             std::ofstream(folder) << "a file";
         },
         [&] { fs::remove(folder); }, "Could not create WebView data directory"},
        {"build failed", x11_window(3), [&] { hooks.fail_builds(*instance, "no X11 display"); },
         [&] { hooks.fail_builds(*instance, nullptr); }, "no X11 display"},
    };
    // The first three cases leave before and after empty, and those are skipped.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.before) c.before();
        EXPECT_FALSE(gui->set_parent(plugin(), &c.window));
        if (c.after) c.after();
        // The host gets the same text as the log, prefixed with the gui function's name.
        EXPECT_EQ(host_errors(), std::string("gui.set_parent: ") + c.error + "\n");
        EXPECT_NE(hooks.take_log().find(c.error), std::string::npos) << "logged at error level";
        // The description is still that of the first view, so a failing call made no other view.
        EXPECT_EQ(view()["parent"], 0x5a00001) << "no other view was made";
        EXPECT_TRUE(page_gets_events()) << "the open editor stays";
    }
    // A second set_parent that succeeds replaces the editor.
    const auto w = x11_window(0x5a00002);
    // Unlike the cases, this call succeeds, and the description now reports the new parent.
    ASSERT_TRUE(gui->set_parent(plugin(), &w));
    EXPECT_EQ(view()["parent"], 0x5a00002);
}

TEST_P(GuiExtensionAcrossHosts, ALostViewClosesTheEditorAndTellsTheHost) {
    ASSERT_TRUE(open());
    // The loss is not reported at once: the plug-in only asks the host for a main-thread callback.
    hooks.lose_view(*instance);
    EXPECT_TRUE(host.callback_pending());
    // The pump runs that callback, which calls the host's gui closed with true.
    instance->pump();
    EXPECT_EQ(host.gui_closed_calls(), std::vector<bool>{true});
    // The lost page no longer receives events.
    EXPECT_FALSE(page_gets_events());
    // The host acknowledges with destroy; the next set_parent opens a new editor.
    gui->destroy(plugin());
    ASSERT_TRUE(open());
    EXPECT_TRUE(page_gets_events());
    // Opening a new editor reports no further closure.
    EXPECT_EQ(host.gui_closed_calls().size(), 1u);
}

// A plain TEST with its own instance. The recording platform is never chosen here, unlike in the
// fixture.
TEST(GuiExtensionInstall, AMissingHelperFailsSetParentWithAClearHostLogError) {
    // The plug-in alone in a folder, as a copy that forgot its helper.
    const fs::path folder = data_home() / "no-helper";
    fs::create_directories(folder);
    const fs::path copy = folder / "BrindlewickTest.clap";
    // overwrite_existing lets a rerun replace the copy left in the folder.
    fs::copy_file(test_plugin_path(), copy, fs::copy_options::overwrite_existing);
    PluginLibrary library(copy.string());
    TestHost host;
    Instance instance(library, host);
    const auto* gui = instance.extension<clap_plugin_gui_t>(CLAP_EXT_GUI);
    const auto window = x11_window(0x5a00001);
    // create still succeeds; only set_parent fails on the missing helper.
    ASSERT_TRUE(gui->create(instance.plugin(), "x11", false));
    EXPECT_FALSE(gui->set_parent(instance.plugin(), &window));
    std::string errors;
    // Messages are joined without separators, so the expected text is the single error line.
    for (const auto& entry : host.logs())
        if (entry.severity == CLAP_LOG_ERROR) errors += entry.message;
    EXPECT_EQ(errors,
              "gui.set_parent: The editor helper " + (folder / "Brindlewick-editor-helper").string() +
                  " is missing or cannot be run (No such file or directory); it belongs beside the plug-in "
                  "file");
}
