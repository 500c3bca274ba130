// Page events as scripts, and the initial-state script.
#include "plugin/src/shell/gui/editor.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "plugin/src/framework/event.hpp"
#include "plugin/src/framework/fatal.hpp"
#include "plugin/src/shell/main_thread/initial_state.hpp"
#include "tests/framework/editor_fakes.hpp"

using namespace vremo_plugin::shell::gui::editor;
using namespace vremo_plugin::shell::main_thread::initial_state;
namespace event = vremo_plugin::framework::event;
using editor_fakes::Page;
using editor_fakes::RecordingWebView;

namespace {

struct EditorFixture : ::testing::Test {
    std::shared_ptr<Page> page = std::make_shared<Page>();
    Editor editor{std::make_unique<RecordingWebView>(page)};
};

} // namespace

TEST_F(EditorFixture, EventsBecomeDispatchScriptsWithCompactSortedDetails) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    event::emit_parameter_value(editor, 13294, -24.0, nan);
    event::emit_property_value(editor, 2, {{"z", 1}, {"a", "x"}});
    event::emit_transport(editor, std::numeric_limits<double>::infinity());
    event::emit_audio_state(editor, 48000.0);
    event::emit_audio_state(editor, std::nullopt);
    editor.emit_event("VremoPlugin__Error", {{"id", 0u}, {"message", "say \"hi\"\\\n$p\xE2\x80\xA8"}});
    editor.emit_event_empty("VremoPlugin__StatePushed");
    EXPECT_EQ(page->scripts, (std::vector<std::string>{
        R"(window.dispatchEvent(new CustomEvent('VremoPlugin__ParameterValue', {"detail":{"base":-24.0,"id":13294,"mod":null}})))",
        R"(window.dispatchEvent(new CustomEvent('VremoPlugin__PropertyValue', {"detail":{"id":2,"value":{"a":"x","z":1}}})))",
        R"(window.dispatchEvent(new CustomEvent('VremoPlugin__Transport', {"detail":{"tempo":null}})))",
        R"(window.dispatchEvent(new CustomEvent('VremoPlugin__AudioState', {"detail":{"activated":true,"sampleRate":48000.0}})))",
        R"(window.dispatchEvent(new CustomEvent('VremoPlugin__AudioState', {"detail":{"activated":false}})))",
        R"(window.dispatchEvent(new CustomEvent('VremoPlugin__Error', {"detail":{"id":0,"message":"say \"hi\"\\\n$p\u2028"}})))",
        R"(window.dispatchEvent(new CustomEvent('VremoPlugin__StatePushed')))",
    }));
}

TEST_F(EditorFixture, NamesThatAreNotPlainIdentifiersNeverReachTheScript) {
    for (const char* name : {"", "a'b", "x')); alert(1); ((", "1abc", "caf\xC3\xA9", "a b", "a-b"}) {
        editor.emit_event(name, 1);
        editor.emit_event_empty(name);
    }
    EXPECT_TRUE(page->scripts.empty());
    editor.emit_event_empty("$ok_Name9");
    EXPECT_EQ(page->scripts.size(), 1u);
}

TEST_F(EditorFixture, AWebViewThatRefusesAScriptIsAFatalError) {
    page->refuse_scripts = true;
    EXPECT_THROW(editor.emit_event_empty("VremoPlugin__StatePushed"), vremo_plugin::FatalError);
}

TEST(InitialState, RecordsInCallOrderAsOneScriptGlobal) {
    InitialStateEventCollector collector;
    event::emit_transport(collector, 120.0);
    collector.emit_event("VremoPlugin__Error", {{"id", 1u}, {"message", std::string("bad \xFF file \xE2\x80\xA9")}});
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
    EXPECT_EQ(initial_state_script({}), "window.VremoPlugin__InitialState = [];");
}
