// Page events as scripts, the initial-state script, the website-data store,
// the build's facts and the editor's sizes.
#include "plugin/src/shell/gui/editor.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "base/fatal.hpp"
#include "plugin/src/framework/event.hpp"
#include "plugin/src/shell/gui/build_info.hpp"
#include "plugin/src/shell/gui/clap_gui.hpp"
#include "plugin/src/shell/gui/dpi.hpp"
#include "plugin/src/shell/main_thread/initial_state.hpp"
#include "tests/framework/editor_fakes.hpp"

using namespace vremo_plugin::shell::gui::editor;
using namespace vremo_plugin::shell::main_thread::initial_state;
namespace event = vremo_plugin::framework::event;
using editor_fakes::Page;
using editor_fakes::RecordingWebView;

namespace {

// Shares the page with the recording web view, so each test reads back exactly the scripts the
// editor ran, in order.
struct EditorFixture : ::testing::Test {
    std::shared_ptr<Page> page = std::make_shared<Page>();
    Editor editor{std::make_unique<RecordingWebView>(page)};
};

} // namespace

// Details are compact JSON with object keys sorted, non-finite numbers written as null, and whole
// doubles keeping a .0, as in -24.0 and 48000.0.
TEST_F(EditorFixture, EventsBecomeDispatchScriptsWithCompactSortedDetails) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The NaN mod becomes "mod":null while id and base keep their values, and the keys come out as
    // base, id, mod.
    event::emit_parameter_value(editor, 13294, -24.0, nan);
    event::emit_property_value(editor, 2, {{"z", 1}, {"a", "x"}});
    // An infinite tempo has no JSON number form, so the detail carries null instead.
    event::emit_transport(editor, std::numeric_limits<double>::infinity());
    event::emit_audio_state(editor, 48000.0);
    // With no sample rate the detail holds only activated false: the sampleRate key is left out,
    // not set to null.
    event::emit_audio_state(editor, std::nullopt);
    editor.emit_event("VremoPlugin__Error", {{"id", 0u}, {"message", "say \"hi\"\\\n$p\xE2\x80\xA8"}});
    // An event without a detail gives a CustomEvent built from its name alone, with no options
    // object.
    editor.emit_event_empty("VremoPlugin__StatePushed");
    EXPECT_EQ(
        page->scripts,
        (std::vector<std::string>{
            R"(window.dispatchEvent(new CustomEvent('VremoPlugin__ParameterValue', {"detail":{"base":-24.0,"id":13294,"mod":null}})))",
            R"(window.dispatchEvent(new CustomEvent('VremoPlugin__PropertyValue', {"detail":{"id":2,"value":{"a":"x","z":1}}})))",
            R"(window.dispatchEvent(new CustomEvent('VremoPlugin__Transport', {"detail":{"tempo":null}})))",
            R"(window.dispatchEvent(new CustomEvent('VremoPlugin__AudioState', {"detail":{"activated":true,"sampleRate":48000.0}})))",
            R"(window.dispatchEvent(new CustomEvent('VremoPlugin__AudioState', {"detail":{"activated":false}})))",
            R"(window.dispatchEvent(new CustomEvent('VremoPlugin__Error', {"detail":{"id":0,"message":"say \"hi\"\\\n$p\u2028"}})))",
            R"(window.dispatchEvent(new CustomEvent('VremoPlugin__StatePushed')))",
        }));
}

// Each rejected name silently drops both calls, 14 attempts here, instead of building any script
// from it.
TEST_F(EditorFixture, NamesThatAreNotPlainIdentifiersNeverReachTheScript) {
    for (const char* name : {"", "a'b", "x')); alert(1); ((", "1abc", "caf\xC3\xA9", "a b", "a-b"}) {
        editor.emit_event(name, 1);
        editor.emit_event_empty(name);
    }
    EXPECT_TRUE(page->scripts.empty());
    // A dollar sign, underscores and digits after the first character are accepted, so exactly one
    // script follows.
    editor.emit_event_empty("$ok_Name9");
    EXPECT_EQ(page->scripts.size(), 1u);
}

// Unlike page events, these are kept in the order emitted, with no sorting by name, and are
// written as one array assigned to a global.
TEST(InitialState, RecordsInCallOrderAsOneScriptGlobal) {
    InitialStateEventCollector collector;
    event::emit_transport(collector, 120.0);
    collector.emit_event("VremoPlugin__Error",
                         {{"id", 1u}, {"message", std::string("bad \xFF file \xE2\x80\xA9")}});
    // A null detail is written as "detail":null, whereas the empty event below omits the detail
    // key entirely.
    collector.emit_event("Product_Null", nullptr);
    collector.emit_event_empty("VremoPlugin__StatePushed");
    EXPECT_EQ(initial_state_script(collector.events()),
              "window.VremoPlugin__InitialState = ["
              R"({"name":"VremoPlugin__Transport","detail":{"tempo":120.0}},)"
              R"({"name":"VremoPlugin__Error","detail":{"id":1,"message":"bad )"
              "\xEF\xBF\xBD"
              R"( file \u2029"}},)"
              R"({"name":"Product_Null","detail":null},)"
              R"({"name":"VremoPlugin__StatePushed"}];)");
    // With no events the script still assigns a valid empty array.
    EXPECT_EQ(initial_state_script({}), "window.VremoPlugin__InitialState = [];");
}

TEST(WebViewStore, IdentifierIsTwoBigEndianFnv1aHashes) {
    using vremo_plugin::shell::gui::webview_data_store_identifier;
    namespace ep = vremo_plugin::platform::editor;
    // The standard FNV-1a 64 vectors ("a", "foobar") in the first half.
    EXPECT_EQ(ep::store_folder_name(webview_data_store_identifier("")), "cbf29ce48422232584222325cbf29ce4");
    EXPECT_EQ(ep::store_folder_name(webview_data_store_identifier("a")), "af63dc4c8601ec8c789e3e398d3ff5ff");
    EXPECT_EQ(ep::store_folder_name(webview_data_store_identifier("foobar")),
              "85944171f73967e81af21521be519bf9");
    EXPECT_EQ(ep::store_folder_name(webview_data_store_identifier("audio.vremo.brindlewick")),
              "597cb5804036d86a12f0ff3e595fa26d");
    // The identifier's first byte matches the folder name's first two hex digits, so the bytes run
    // from high to low.
    EXPECT_EQ(webview_data_store_identifier("").front(), 0xcb);
}

TEST(BuildInfo, DatesAndTheInformationScript) {
    namespace build_info = vremo_plugin::shell::gui::build_info;
    // Zero seconds gives the start of the Unix epoch, and the third case checks a leap day.
    EXPECT_EQ(build_info::rfc2822_utc(0), "Thu, 01 Jan 1970 00:00:00 +0000");
    EXPECT_EQ(build_info::rfc2822_utc(1783880547), "Sun, 12 Jul 2026 18:22:27 +0000");
    EXPECT_EQ(build_info::rfc2822_utc(951782400), "Tue, 29 Feb 2000 00:00:00 +0000");
    // Each field becomes a quoted const declaration, separated from the next by one space, with no
    // space after the last.
    EXPECT_EQ(build_info::information_script(
                  "1.0.1", {"Sun, 12 Jul 2026 18:22:27 +0000", "release", "x86_64-linux-gnu", "CLAP"}),
              R"(const VremoPlugin__Info__Version = "1.0.1"; )"
              R"(const VremoPlugin__Info__BuildDate = "Sun, 12 Jul 2026 18:22:27 +0000"; )"
              R"(const VremoPlugin__Info__BuildProfile = "release"; )"
              R"(const VremoPlugin__Info__BuildTarget = "x86_64-linux-gnu"; )"
              R"(const VremoPlugin__Info__PluginFormat = "CLAP";)");
    // Texts stay script-safe whatever they hold.
    EXPECT_EQ(build_info::information_script("\"</script>\xE2\x80\xA8", {"", "", "", ""}).substr(0, 55),
              R"(const VremoPlugin__Info__Version = "\"</script>\u2028";)");
    const auto& build = build_info::this_build();
    EXPECT_EQ(build.format, "CLAP");
    EXPECT_EQ(build.target, "x86_64-linux-gnu");
    // A date in this format always has 31 characters, as the epoch string above shows.
    EXPECT_EQ(build.date.size(), 31u);
}

TEST(EditorSizes, PhysicalPixelsForTheHostAndTheViewLogicalPointsForThePage) {
    namespace dpi = vremo_plugin::shell::gui::dpi;
    using dpi::HostSize;
    using dpi::LogicalSize;
    // The host is not given logical sizes, so the size for the host and the size for the web view
    // are the same physical pixels.
    EXPECT_FALSE(dpi::host_uses_logical_size());
    struct Case {
        LogicalSize logical;
        double scale;
        HostSize host;
    };
    // Each logical length is multiplied by the scale, rounded and clamped into an unsigned 32-bit
    // range: -1 and NaN give 0, 1e12 gives 4294967295, and 0.49 rounds down to 0.
    const Case cases[] = {
        {{979.0, 423.5}, 1.0, {979, 424}},     // 423.5: half away from zero
        {{979.0, 423.5}, 2.0, {1958, 847}},    // twice
        {{979.0, 423.5}, 1.5, {1469, 635}},    // 1468.5 and 635.25
        {{-1.0, std::nan("")}, 1.0, {0, 0}},   // saturating below
        {{1e12, 0.49}, 1.0, {4294967295u, 0}}, // and above
    };
    for (const auto& c : cases) {
        EXPECT_EQ(dpi::to_host_size(c.logical, c.scale), c.host) << c.scale;
        EXPECT_EQ(dpi::to_webview_size(c.logical, c.scale), c.host) << c.scale;
    }
    // to_logical divides by the scale, turning 1958 by 847 at scale 2 back into 979 by 423.5.
    EXPECT_EQ(dpi::to_logical({1958, 847}, 2.0), (LogicalSize{979.0, 423.5}));
    // A scale that is zero, negative, infinite or NaN raises a fatal error rather than producing a
    // size.
    for (double bad : {0.0, -1.0, std::numeric_limits<double>::infinity(), std::nan("")})
        EXPECT_THROW(dpi::to_webview_size({1, 1}, bad), vremo_plugin::FatalError) << bad;
}
