// The editor module: sizes, the zoom shared with other instances through the
// shared file and its sync thread, errors and page events.
#include "plugin/src/shell/gui/gui_module.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <mutex>
#include <thread>

#include "platform/editor/linux/helper_platform.hpp"
#include "platform/editor/protocol.hpp"
#include "plugin/src/shell/log.hpp"
#include "plugin/src/shell/main_thread/initial_state.hpp"
#include "tests/framework/editor_fakes.hpp"
#include "tests/support/temporary_data_home.hpp"

using namespace std::chrono_literals;
using vremo_plugin::shell::gui::GuiModule;
using vremo_plugin::shell::gui::PendingError;
using vremo_plugin::shell::gui::dpi::HostSize;
using vremo_plugin::shell::gui::dpi::LogicalSize;
using vremo_plugin::shell::main_thread::initial_state::InitialStateEventCollector;
namespace editor = vremo_plugin::shell::gui::editor;
namespace cursor_lock = vremo_plugin::shell::gui::cursor_lock;
namespace vlog = vremo_plugin::shell::log;
namespace fs = std::filesystem;
using editor_fakes::Bounds;
using editor_fakes::FakeHost;
using editor_fakes::Page;

namespace {

// One temporary data home serves every test in the binary, and the shared zoom file lives under
// it, so instances made in the same process see each other's writes unless SetUp clears the
// folder.
test_support::TemporaryDataHome g_data_home;

// Path where the tests expect the module, created with vendor "Vremo Audio" and product
// "Brindlewick", to keep the display scale it shares with other instances.
fs::path shared_file() {
    return g_data_home.path() / "Vremo Audio" / "Brindlewick" / "display_scale";
}

// Collects every log line from the gui and native_menu modules at trace level into one string, so
// tests can search it for the messages they expect.
class GuiLog {
  public:
    GuiLog() {
        vlog::install_for_tests(std::make_shared<vlog::Logger>(
            vlog::Filter::parse("vremo_plugin::shell::gui=trace,vremo_plugin::shell::native_menu=trace"),
            false, [this](std::string_view line) {
                // The mutex guards text_ because the logger's sink may run on a thread other than
                // the one calling text().
                std::lock_guard lock(mutex_);
                text_ += line;
            }));
    }
    // Uninstalls the logger. Each test declares its GuiLog before its instances, so the logger
    // stays installed while those instances are destroyed.
    ~GuiLog() { vlog::install_for_tests(nullptr); }
    std::string text() {
        std::lock_guard lock(mutex_);
        return text_;
    }

  private:
    std::mutex mutex_;
    std::string text_;
};

// One instance's editor module on its own host.
struct Instance {
    // host must come first: members are built in declaration order, and proxy is initialised from
    // host.clap_host().
    FakeHost host;
    vremo_plugin::framework::host::HostProxy proxy{host.clap_host()};
    // Held through a unique_ptr so tests can reset it and check what becomes of handlers that
    // outlive the module.
    std::unique_ptr<GuiModule> gui;
    std::shared_ptr<Page> page;

    // offer_gui must be set before look_up_extensions, because the proxy asks for each extension
    // once and keeps the answer. A creation error becomes an exception, so a test never goes on
    // without a module.
    explicit Instance(bool offer_gui = true) {
        host.offer_gui = offer_gui;
        proxy.look_up_extensions();
        auto created = GuiModule::create(proxy, "Vremo Audio", "Brindlewick");
        if (!created) throw std::runtime_error(created.error().message);
        gui = std::move(created).value();
    }
    // Each call makes a new Page that the recording web view and the test share, so the test can
    // still read what the view recorded after the editor has been taken away.
    void open() {
        page = std::make_shared<Page>();
        gui->set_editor(
            std::make_unique<editor::Editor>(std::make_unique<editor_fakes::RecordingWebView>(page)));
    }
};

class GuiModuleTest : public ::testing::Test {
  protected:
    // Every test starts from a fresh shared file.
    void SetUp() override {
        // The error_code overload keeps a missing folder, as in the first test, from throwing.
        std::error_code ec;
        fs::remove_all(g_data_home.path() / "Vremo Audio", ec);
    }
};

// Polls until the module has taken `scale` from the shared file.
bool poll_until_scale(GuiModule& gui, double scale) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    // The comparison is exact, so the loop ends only when the module holds the very value written.
    // It calls poll() every 5 ms and returns false after 10 s.
    while (gui.display_scale() != scale) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(5ms);
        gui.poll();
    }
    return true;
}

// The script that other instances' open pages are expected to receive after one instance sets the
// scale to 12.
const char* kScale12 =
    R"(window.dispatchEvent(new CustomEvent('VremoPlugin__DisplayScale', {"detail":{"value":12.0}})))";

} // namespace

TEST_F(GuiModuleTest, CreationWithAFreshSharedFile) {
    Instance a;
    // A fresh file gives scale 11 and a logical size of 979 by 423.5, which is 89 by 38.5 times
    // 11.
    EXPECT_EQ(a.gui->display_scale(), 11.0);
    EXPECT_EQ(a.gui->logical_size(), (LogicalSize{979.0, 423.5}));
    // At a host scale of 1 the half pixel rounds up, so 423.5 becomes 424.
    EXPECT_EQ(vremo_plugin::shell::gui::dpi::to_host_size(a.gui->logical_size(), 1.0), (HostSize{979, 424}));
    EXPECT_EQ(a.gui->host_gui_scale(), 1.0);
    EXPECT_FALSE(a.gui->keyboard_capture());
    // Creation has already written the shared file, and it is 8 bytes long.
    EXPECT_EQ(fs::file_size(shared_file()), 8u);
}

TEST_F(GuiModuleTest, PageZoomResizesThisEditorAndOtherInstancesFollow) {
    Instance a, b;
    a.open();
    b.open();
    // Going from 11 to 12 multiplies the old size by 12/11. 979 becomes 1068, and 423.5 becomes
    // 461.99999999999994 in doubles, which the page bounds and the host resize round to 462.
    a.gui->set_display_scale(12.0);
    // The ratio is applied to the old size.
    const LogicalSize zoomed{1068.0, 461.99999999999994};
    EXPECT_EQ(a.gui->logical_size(), zoomed);
    EXPECT_EQ(a.page->bounds, (std::vector<Bounds>{{0, 0, 1068, 462, 1.0}}));
    EXPECT_EQ(a.host.resizes, (std::vector<std::pair<uint32_t, uint32_t>>{{1068, 462}}));
    EXPECT_TRUE(a.page->scripts.empty()) << "the page that zoomed is not told";
    // 1.09091 is the ratio 12/11, printed to six significant digits.
    EXPECT_EQ(a.page->native, std::vector<std::string>{"zoom 1.09091"}) << "the pointer moves with the zoom";

    // b learns the new value only through the shared file, so the test waits for it.
    ASSERT_TRUE(poll_until_scale(*b.gui, 12.0));
    EXPECT_EQ(b.page->scripts, std::vector<std::string>{kScale12});
    EXPECT_EQ(b.gui->logical_size(), zoomed);
    EXPECT_EQ(b.page->bounds, (std::vector<Bounds>{{0, 0, 1068, 462, 1.0}}));
    EXPECT_EQ(b.host.resizes, (std::vector<std::pair<uint32_t, uint32_t>>{{1068, 462}}));
    EXPECT_EQ(b.page->native, std::vector<std::string>{"forget"}) << "another's zoom leaves the pointer be";

    // The value it already has: nothing at all.
    a.gui->set_display_scale(12.0);
    // Setting the current scale again neither resizes the page nor asks the host again.
    EXPECT_EQ(a.page->bounds.size(), 1u);
    EXPECT_EQ(a.host.resizes.size(), 1u);

    // A third instance starts with the shared zoom.
    Instance c;
    // c reads 12 at creation and computes its size from the base 89 by 38.5. That gives exactly
    // 1068 by 462, not the ratio result that a and b hold.
    EXPECT_EQ(c.gui->display_scale(), 12.0);
    EXPECT_EQ(c.gui->logical_size(), (LogicalSize{89.0 * 12.0, 38.5 * 12.0}));
}

TEST_F(GuiModuleTest, ZoomWithoutAnEditorChangesSizesOnly) {
    Instance a, b;
    // With no editor open there is nothing to resize, so neither instance's host gets a request.
    b.gui->set_display_scale(8.0);
    EXPECT_TRUE(b.host.resizes.empty());
    ASSERT_TRUE(poll_until_scale(*a.gui, 8.0));
    EXPECT_TRUE(a.host.resizes.empty());
    // a follows by the same ratio rule: 979*8/11 = 712 and 423.5*8/11 = 308.
    EXPECT_EQ(a.gui->logical_size(), (LogicalSize{979.0 * 8.0 / 11.0, 423.5 * 8.0 / 11.0}));
}

TEST_F(GuiModuleTest, ScalesThatWouldMakeTheSizeNonFiniteAreIgnored) {
    GuiLog log;
    Instance a;
    a.open();
    for (double v :
         {0.0, -12.0, std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()})
        a.gui->set_display_scale(v);
    EXPECT_EQ(a.gui->display_scale(), 11.0);
    EXPECT_EQ(a.gui->logical_size(), (LogicalSize{979.0, 423.5}));
    EXPECT_TRUE(a.host.resizes.empty());
    // Only the log line for 0 is looked for.
    EXPECT_NE(log.text().find("Ignoring display scale 0"), std::string::npos);
}

TEST_F(GuiModuleTest, ErrorsGetSequentialIdsAndStayPendingUntilAcknowledged) {
    GuiLog log;
    Instance a;
    // This error is raised before any editor exists. It is logged and kept pending with id 0, but
    // no script is sent.
    a.gui->display_error("closed editor");
    a.open();
    // The quotes come out escaped in the JSON detail, while "$n" passes through as plain text.
    a.gui->display_error("second \"quoted\"$nline");
    a.gui->display_error("third");
    EXPECT_EQ(
        a.page->scripts,
        (std::vector<std::string>{
            R"(window.dispatchEvent(new CustomEvent('VremoPlugin__Error', {"detail":{"id":1,"message":"second \"quoted\"$nline"}})))",
            R"(window.dispatchEvent(new CustomEvent('VremoPlugin__Error', {"detail":{"id":2,"message":"third"}})))"}));
    EXPECT_NE(log.text().find("user-facing error: closed editor"), std::string::npos);

    // Renders each initial-state event as its name followed by its JSON detail, if it has one.
    auto state_of = [&] {
        InitialStateEventCollector collector;
        a.gui->emit_state_to(collector);
        std::vector<std::string> out;
        for (const auto& e : collector.events()) {
            std::string line = e.name;
            if (e.detail) line.append(1, ' ').append(e.detail->dump());
            out.push_back(std::move(line));
        }
        return out;
    };
    // The initial state lists the display scale first, then every pending error in id order,
    // including the one raised while no editor was open.
    EXPECT_EQ(state_of(), (std::vector<std::string>{
                              R"(VremoPlugin__DisplayScale {"value":11.0})",
                              R"(VremoPlugin__Error {"id":0,"message":"closed editor"})",
                              R"(VremoPlugin__Error {"id":1,"message":"second \"quoted\"$nline"})",
                              R"(VremoPlugin__Error {"id":2,"message":"third"})",
                          }));

    // Acknowledging an error removes only that id, and the others keep their ids.
    a.gui->error_acknowledged(1);
    EXPECT_EQ(a.gui->pending_errors(), (std::vector<PendingError>{{0, "closed editor"}, {2, "third"}}));
    // A second acknowledgement of the same id finds nothing, changes nothing and is logged as
    // unknown.
    a.gui->error_acknowledged(1);
    EXPECT_EQ(a.gui->pending_errors().size(), 2u);
    EXPECT_NE(log.text().find("Editor sent acknowledgement for unknown error id 1"), std::string::npos);
    // The scale event plus the two errors still pending.
    EXPECT_EQ(state_of().size(), 3u);
}

TEST_F(GuiModuleTest, HostResizeRequestsAndTheirFailures) {
    GuiLog log;
    {
        // This host does not offer the gui extension, so the request fails and the log says why.
        Instance without_gui(false);
        EXPECT_FALSE(without_gui.gui->request_host_resize());
        EXPECT_NE(log.text().find("Error requesting resize: host GUI extension is unavailable"),
                  std::string::npos);
    }
    Instance a;
    // The host refuses this resize, and the module reports it as a failure.
    a.host.accept_resize = false;
    EXPECT_FALSE(a.gui->request_host_resize());
    EXPECT_NE(log.text().find("Error requesting resize: Request to resize host parent window failed"),
              std::string::npos);
    a.host.accept_resize = true;
    // Sizes are rounded to the nearest whole pixel for the host: 500.5 becomes 501 and 300.49
    // becomes 300.
    a.gui->set_size(500.5, 300.49);
    EXPECT_TRUE(a.gui->request_host_resize());
    EXPECT_EQ(a.host.resizes.back(), (std::pair<uint32_t, uint32_t>{501, 300}));
}

TEST_F(GuiModuleTest, EventsReachOnlyAnOpenEditor) {
    Instance a;
    // Events sent while no editor is open are dropped, not queued, so after open() the page holds
    // only the later transport event.
    a.gui->emit_transport(120.0);
    a.gui->emit_event_empty("VremoPlugin__StatePushed");
    a.open();
    a.gui->emit_transport(120.0);
    EXPECT_EQ(
        a.page->scripts,
        std::vector<std::string>{
            R"(window.dispatchEvent(new CustomEvent('VremoPlugin__Transport', {"detail":{"tempo":120.0}})))"});
    // The taken editor is still alive in released, yet the module no longer sends it events.
    auto released = a.gui->take_editor();
    a.gui->emit_transport(90.0);
    EXPECT_EQ(a.page->scripts.size(), 1u);
}

TEST_F(GuiModuleTest, CursorLockEventsGoToThePageUntilTheButtonIsReleased) {
    using Kind = vremo_plugin::platform::editor::CursorLockEvent::Kind;
    Instance a;
    a.open();
    // connect() fills the setup with the handlers the view will call, and the test calls them
    // directly to play the view's part.
    vremo_plugin::platform::editor::WebViewSetup setup;
    a.gui->connect(setup);
    // The recorded lines show the second argument as hiding the pointer; with false, further down,
    // no hide line appears.
    a.gui->set_cursor_lock(true, true);
    EXPECT_EQ(a.page->native, (std::vector<std::string>{"start 1", "hold true", "hide true"}));
    // The fifth and sixth fields reach the page as shiftKey and altKey. Each handler call asks the
    // host for a callback, and nothing reaches the page before poll().
    setup.cursor_lock_handler({1, Kind::Move, 1.5, -2.0, true, false});
    setup.cursor_lock_handler({1, Kind::Up, 0.0, 0.0, false, true});
    setup.cursor_lock_handler({1, Kind::Move, 3.0, 3.0, false, false});
    // Three calls give three callbacks, counting the move that comes after the button is up.
    EXPECT_EQ(a.host.callbacks.load(), 3);
    // This poll delivers the move and the end, but not the move that came after the end.
    a.gui->poll();
    EXPECT_EQ(
        a.page->scripts,
        (std::vector<std::string>{
            R"(window.dispatchEvent(new CustomEvent('VremoPlugin__CursorLockMove', {"detail":{"altKey":false,"movementX":1.5,"movementY":-2.0,"shiftKey":true}})))",
            R"(window.dispatchEvent(new CustomEvent('VremoPlugin__CursorLockEnd', {"detail":{"altKey":true,"shiftKey":false}})))"}));
    EXPECT_FALSE(a.gui->cursor_lock().active()) << "the end ends the lock in the same tick";
    EXPECT_EQ(a.page->native, (std::vector<std::string>{"start 1", "hold true", "hide true", "stop",
                                                        "hold false", "hide false"}));
    // A second poll sends nothing more, so the late move was dropped rather than left queued.
    a.gui->poll();
    EXPECT_EQ(a.page->scripts.size(), 2u);

    // Closing the editor ends a running lock on its view.
    a.gui->set_cursor_lock(true, false);
    a.page->native.clear();
    auto closed = a.gui->take_editor();
    EXPECT_FALSE(a.gui->cursor_lock().active());
    // Taking the editor stops the lock and releases the hold, with no hide line because this lock
    // never hid the pointer.
    EXPECT_EQ(a.page->native, (std::vector<std::string>{"stop", "hold false"}));
}

TEST_F(GuiModuleTest, KeyboardCaptureFollowsThePageAndEndsWithTheEditor) {
    Instance a;
    // With no editor only the module's flag changes, and connect() later hands it to the new view.
    a.gui->set_keyboard_capture(true); // no editor: only the flag
    a.open();
    vremo_plugin::platform::editor::WebViewSetup setup;
    a.gui->connect(setup);
    EXPECT_TRUE(setup.keyboard_capture) << "a new view starts with the module's flag";
    a.gui->set_keyboard_capture(false);
    a.gui->set_keyboard_capture(true);
    a.gui->set_keyboard_capture(false);
    EXPECT_FALSE(a.gui->keyboard_capture());
    // With an editor open, each change is forwarded as one "keys" line, in order.
    EXPECT_EQ(a.page->native, (std::vector<std::string>{"keys false", "keys true", "keys false"}));
    // Connecting again picks up the flag as it now stands.
    a.gui->connect(setup);
    EXPECT_FALSE(setup.keyboard_capture);
}

TEST_F(GuiModuleTest, MenusAndSaveDialogsShowOverTheEditorAndAnswerOnlyTheirInstance) {
    namespace menu = vremo_plugin::platform::editor::menu;
    GuiLog log;
    Instance a, b;
    // One menu item; its first string is what the menu handler later reports as the choice.
    const menu::Submenu presets{"", true, {menu::MenuItem{"PRESET:A.bwk", "A", true}}};
    const vremo_plugin::platform::editor::SaveDialogRequest request{"Save Brindlewick Preset", "/p",
                                                                    "Brindlewick Preset", "bwk"};
    // With no editor the menu is dropped and the dialog is refused.
    a.gui->open_context_menu(presets, 10.0, 20.0); // no editor: nothing
    EXPECT_FALSE(a.gui->open_save_dialog(request));

    a.open();
    b.open();
    vremo_plugin::platform::editor::WebViewSetup setup_a, setup_b;
    a.gui->connect(setup_a);
    b.gui->connect(setup_b);
    a.gui->open_context_menu(presets, 10.5, 20.0);
    EXPECT_TRUE(a.gui->open_save_dialog(request));
    // The view records both requests, with the coordinates as given.
    EXPECT_EQ(a.page->native, (std::vector<std::string>{"menu 10.5 20 1", "save Save Brindlewick Preset"}));

    // Each answer asks a's host for one callback, and b's host gets none.
    setup_a.menu_handler("PRESET:A.bwk");
    setup_a.save_dialog_handler({std::filesystem::path("/p/x.bwk")});
    setup_a.save_dialog_handler({std::nullopt});
    EXPECT_EQ(a.host.callbacks.load(), 3);
    EXPECT_EQ(b.host.callbacks.load(), 0);
    EXPECT_TRUE(b.gui->take_menu_choices().empty());
    // take_menu_choices drains its queue, so a second call returns nothing.
    EXPECT_EQ(a.gui->take_menu_choices(), std::vector<std::string>{"PRESET:A.bwk"});
    EXPECT_TRUE(a.gui->take_menu_choices().empty());
    // One dialog, one answer: the second is no dialog's.
    EXPECT_EQ(a.gui->take_save_dialog_answers(),
              (std::vector<std::optional<std::filesystem::path>>{"/p/x.bwk"}));

    // A menu the view cannot show is logged.
    a.page->refuse_native = {"menu"};
    // When the view refuses "menu" lines, the failure is logged together with the line it refused.
    a.gui->open_context_menu(presets, 0.0, 0.0);
    EXPECT_NE(log.text().find("Could not show the context menu: menu 0 0 1 refused"), std::string::npos)
        << log.text();

    // Answers for a module that is gone ask for nothing.
    a.gui.reset();
    // After the module is reset the handler still runs, but it asks the host for no callback, so
    // the count stays at 3.
    setup_a.menu_handler("late");
    EXPECT_EQ(a.host.callbacks.load(), 3);
}

// Against the real helper platform, whose helper dies: the calls that can
// fail report it, and the editor is seen to be lost.
TEST_F(GuiModuleTest, AViewWhoseHelperDiedRefusesACursorLockAndATooDeepMenuIsRefusedAnyway) {
    namespace ep = vremo_plugin::platform::editor;
    namespace menu = ep::menu;
    GuiLog log;
    Instance a;
    // Replaces the fake platform with the real helper platform, started from FAKE_EDITOR_HELPER
    // and logging through log_platform.
    a.gui->set_platform(std::make_unique<ep::helper::HelperPlatform>(FAKE_EDITOR_HELPER,
                                                                     vremo_plugin::shell::gui::log_platform));
    ep::WebViewSetup setup;
    setup.parent.x11 = 7;
    setup.initialization_scripts = {"echo"};
    a.gui->connect(setup);
    // The view is built through the module's platform and then handed to the module as its editor.
    auto built = a.gui->platform().build(std::move(setup));
    ASSERT_TRUE(built) << built.error().message;
    a.gui->set_editor(std::make_unique<editor::Editor>(std::move(built).value()));

    menu::Submenu deep{"", true, {}};
    // Each pass wraps the menu in one more level, so the result sits kMaxMenuDepth levels above
    // the innermost menu. The platform refuses it before showing anything.
    for (size_t i = 0; i < ep::protocol::kMaxMenuDepth; ++i)
        deep = menu::Submenu{"", true, {std::move(deep)}};
    a.gui->open_context_menu(deep, 0.0, 0.0);
    EXPECT_NE(log.text().find("Could not show the context menu: the menu is nested more than 64 levels deep"),
              std::string::npos)
        << log.text();

    // This script makes the fake helper die, and the loop waits up to 30 s for the module to mark
    // its editor as lost.
    a.gui->editor()->web_view().evaluate_script("crash");
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (!a.gui->editor_lost() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(2ms);
    ASSERT_TRUE(a.gui->editor_lost());
    // With the view gone, the lock does not start and the pointer is not hidden; the failure is
    // logged.
    a.gui->set_cursor_lock(true, true);
    EXPECT_FALSE(a.gui->cursor_lock().active());
    EXPECT_FALSE(a.gui->cursor_lock().hidden());
    EXPECT_NE(log.text().find("Error starting cursor lock: the editor's view is gone"), std::string::npos)
        << log.text();
    // The lost editor is taken out and destroyed before the instance goes away.
    a.gui->take_editor().reset();
}

TEST_F(GuiModuleTest, PageTextsAreQueuedWithACallbackUntilTheModuleIsGone) {
    std::optional<Instance> a(std::in_place);
    // The handler outlives the module. Each text it gets is queued on web_view_messages and asks
    // the host for one callback.
    auto post = a->gui->ipc_handler();
    post(R"({"type":"Undo"})");
    post("second");
    EXPECT_EQ(a->host.callbacks.load(), 2);
    auto& channel = a->gui->web_view_messages();
    // Texts come out in the order they were posted.
    EXPECT_EQ(channel.try_recv().value(), R"({"type":"Undo"})");
    EXPECT_EQ(channel.try_recv().value(), "second");
    a->gui.reset();
    // Once the module is gone, the text is dropped without a callback.
    post("late");
    EXPECT_EQ(a->host.callbacks.load(), 2) << "no callback for a text nobody will read";
}

TEST_F(GuiModuleTest, CreationFailsWhenTheSharedFileCannotBeOpened) {
    const fs::path maker = g_data_home.path() / "Vremo Audio";
    // A plain file at the vendor folder's path stops the shared file from being created, so
    // creation fails. The file is removed afterwards.
    std::ofstream(maker) << "a file where the folder should be";
    FakeHost host;
    vremo_plugin::framework::host::HostProxy proxy(host.clap_host());
    auto created = GuiModule::create(proxy, "Vremo Audio", "Brindlewick");
    EXPECT_FALSE(created.ok());
    fs::remove(maker);
}
