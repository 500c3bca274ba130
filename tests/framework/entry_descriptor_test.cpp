#include <gtest/gtest.h>

#include "plugin/src/framework/host_capabilities.hpp"
#include "plugin/src/framework/plugin/info.hpp"
#include "plugin/src/shell/entry.hpp"

using vremo_plugin::host_capabilities::HostCapabilities;
using vremo_plugin::host_capabilities::KnownHost;

TEST(Descriptor, FeatureWordsAreCheckedExactly) {
    vremo_plugin::plugin::PluginInfo info{"id", "n", "v", "d", "1", "audio-effect,reverb,stereo", "bwk"};
    auto d = vremo_plugin::shell::entry::build_descriptor(info);
    ASSERT_EQ(d->features.size(), 4u);
    EXPECT_EQ(d->features.back(), nullptr);
    for (const char* bad : {"audio-effect,,stereo", "audio-effect,", "Reverb", " reverb", "reverb "}) {
        info.features = bad;
        EXPECT_THROW(vremo_plugin::shell::entry::build_descriptor(info), vremo_plugin::FatalError) << bad;
    }
    info.features = "audio-effect,,stereo";
    try {
        (void)vremo_plugin::shell::entry::build_descriptor(info);
    } catch (const vremo_plugin::FatalError& e) {
        EXPECT_STREQ(e.what(), "unknown CLAP plugin feature ``");
    }
    EXPECT_TRUE(vremo_plugin::plugin::info::standard_clap_feature("ambisonic"));
    EXPECT_FALSE(vremo_plugin::plugin::info::standard_clap_feature("AMBISONIC"));
}

TEST(HostCapabilities, KnownHostByLowerCasedName) {
    struct Case {
        const char* name;
        std::optional<KnownHost> expected;
    };
    const Case cases[] = {
        {"Bitwig Studio", KnownHost::Bitwig}, {"my bItWiG host", KnownHost::Bitwig},
        {"REAPER with logic", KnownHost::Reaper}, {"LOGIC", KnownHost::Logic},
        {"Ardour", std::nullopt}, {nullptr, std::nullopt},
    };
    for (const auto& c : cases) {
        clap_host_t host{};
        host.name = c.name;
        auto caps = HostCapabilities::from_host_info(&host);
        EXPECT_EQ(caps.known_host, c.expected) << (c.name ? c.name : "(null)");
        if (!c.name) {
            EXPECT_EQ(caps.identity.name, "");
        }
    }
    clap_host_t host{};
    host.name = "Bad \xC3\x28 name";
    host.vendor = "\xFF";
    auto caps = HostCapabilities::from_host_info(&host);
    EXPECT_EQ(caps.identity.name, "Bad \xEF\xBF\xBD( name");
    EXPECT_EQ(caps.identity.vendor, "\xEF\xBF\xBD");
    EXPECT_EQ(caps.identity.url, "");
}
