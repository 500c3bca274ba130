// The host proxy looks every extension up once and answers false for what
// the host does not offer.
#include "plugin/src/framework/host.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

using vremo_plugin::framework::host::HostProxy;

namespace {

// A host that offers the params, latency and undo extensions (each may be
// withheld) and records every call.
struct CountingHost {
    // The clap_host_t handed to the proxy; host_data points back at this object so the captureless
    // callbacks can find it.
    clap_host_t host{};
    clap_host_params_t params{};
    clap_host_latency_t latency{};
    clap_host_undo_t undo{};
    // When false, every extension lookup answers null, as for a host that offers none.
    bool offer = true;
    // Counts get_extension calls, to show that lookups happen only in look_up_extensions.
    int lookups = 0;
    std::vector<std::string> calls;

    CountingHost() {
        host.clap_version = CLAP_VERSION;
        host.host_data = this;
        host.get_extension = [](const clap_host_t* h, const char* id) -> const void* {
            auto& self = *static_cast<CountingHost*>(h->host_data);
            ++self.lookups;
            if (!self.offer) return nullptr;
            if (std::strcmp(id, CLAP_EXT_PARAMS) == 0) return &self.params;
            if (std::strcmp(id, CLAP_EXT_LATENCY) == 0) return &self.latency;
            if (std::strcmp(id, CLAP_EXT_UNDO) == 0) return &self.undo;
            return nullptr;
        };
        host.request_callback = [](const clap_host_t* h) { self(h).calls.push_back("callback"); };
        params.request_flush = [](const clap_host_t* h) { self(h).calls.push_back("flush"); };
        latency.changed = [](const clap_host_t* h) { self(h).calls.push_back("latency"); };
        undo.begin_change = [](const clap_host_t* h) { self(h).calls.push_back("begin"); };
        // Records the change name and delta size, for example "Change:3" for a three-byte delta.
        undo.change_made = [](const clap_host_t* h, const char* name, const void*, size_t size, bool) {
            self(h).calls.push_back(std::string(name) + ":" + std::to_string(size));
        };
        // cancel_change left out: a host may offer an extension with gaps.
    }
    // Recovers the CountingHost from the clap_host_t each callback receives.
    static CountingHost& self(const clap_host_t* h) { return *static_cast<CountingHost*>(h->host_data); }
};

} // namespace

TEST(HostProxy, LooksExtensionsUpOnceAndCallsWhatTheHostOffers) {
    CountingHost fake;
    HostProxy host(&fake.host);
    EXPECT_EQ(fake.lookups, 0) << "nothing is looked up before init";
    host.look_up_extensions();
    const int lookups = fake.lookups;
    // A second look-up asks the host nothing more.
    host.look_up_extensions();
    EXPECT_EQ(fake.lookups, lookups);

    host.request_callback();
    EXPECT_TRUE(host.request_flush());
    EXPECT_TRUE(host.latency_changed());
    EXPECT_TRUE(host.has_undo());
    EXPECT_TRUE(host.undo_begin_change());
    // The call returns false because the host left cancel_change empty, although it offers the
    // undo extension.
    EXPECT_FALSE(host.undo_cancel_change());
    const uint8_t delta[3] = {1, 2, 3};
    EXPECT_TRUE(host.undo_change_made("Change", delta, true));
    EXPECT_EQ(fake.calls, (std::vector<std::string>{"callback", "flush", "latency", "begin", "Change:3"}));

    // Log, resize and gui are not offered, so these calls fail without reaching the host.
    EXPECT_FALSE(host.log(CLAP_LOG_ERROR, "no log extension"));
    EXPECT_FALSE(host.request_resize(100, 100).has_value());
    EXPECT_FALSE(host.gui_closed(true));
    EXPECT_EQ(fake.lookups, lookups) << "calls look nothing up";
}

TEST(HostProxy, AHostWithoutExtensionsGetsNoCalls) {
    CountingHost fake;
    fake.offer = false;
    HostProxy host(&fake.host);
    host.look_up_extensions();
    EXPECT_FALSE(host.request_flush());
    EXPECT_FALSE(host.latency_changed());
    EXPECT_FALSE(host.has_undo());
    EXPECT_FALSE(host.undo_begin_change());
    // With no extensions, not one of the recorded calls was made.
    EXPECT_TRUE(fake.calls.empty());

    // Without the thread-check extension the creating thread is the main thread.
    EXPECT_TRUE(host.is_main_thread());
    bool elsewhere = true;
    // join() finishes before elsewhere is read, so the other thread's answer is the one checked.
    std::thread([&] { elsewhere = host.is_main_thread(); }).join();
    EXPECT_FALSE(elsewhere);
}
