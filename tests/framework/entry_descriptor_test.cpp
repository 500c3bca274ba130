/*
 * Checks how plugin info becomes a CLAP descriptor and how a host's reported identity becomes its
 * capabilities. A comma-separated feature string is split into words, and each word must exactly
 * match a standard CLAP feature. The descriptor's feature array ends with a null entry. Host names
 * are lowercased and searched for known host words, and each lookup writes one debug line with the
 * name quoted and escaped. Null texts become empty, and invalid UTF-8 is replaced with U+FFFD.
 */
#include <gtest/gtest.h>

#include "plugin/src/framework/host_capabilities.hpp"
#include "plugin/src/framework/plugin/info.hpp"
#include "plugin/src/shell/entry.hpp"
#include "tests/support/log_capture.hpp"

using vremo_plugin::host_capabilities::HostCapabilities;
using vremo_plugin::host_capabilities::KnownHost;

TEST(Descriptor, FeatureWordsAreCheckedExactly) {
    vremo_plugin::plugin::PluginInfo info{"id", "n", "v", "d", "1", "audio-effect,reverb,stereo", "bwk"};
    auto d = vremo_plugin::shell::entry::build_descriptor(info);
    // Three feature words plus the terminating null entry make 4 entries.
    ASSERT_EQ(d->features.size(), 4u);
    EXPECT_EQ(d->features.back(), nullptr);
    // Empty words, a trailing comma, a different case and surrounding spaces are all rejected,
    // because no trimming or case folding is done.
    for (const char* bad : {"audio-effect,,stereo", "audio-effect,", "Reverb", " reverb", "reverb "}) {
        info.features = bad;
        EXPECT_THROW(vremo_plugin::shell::entry::build_descriptor(info), vremo_plugin::FatalError) << bad;
    }
    info.features = "audio-effect,,stereo";
    try {
        (void)vremo_plugin::shell::entry::build_descriptor(info);
    } catch (const vremo_plugin::FatalError& e) {
        // The empty word between the two commas is named in the message as empty backticks.
        EXPECT_STREQ(e.what(), "unknown CLAP plugin feature ``");
    }
    EXPECT_TRUE(vremo_plugin::plugin::info::standard_clap_feature("ambisonic"));
    EXPECT_FALSE(vremo_plugin::plugin::info::standard_clap_feature("AMBISONIC"));
}

// A host is recognised by a known word anywhere in its lowercased name. In the REAPER case the
// name also contains "logic", and the expected result is Reaper.
TEST(HostCapabilities, KnownHostByLowerCasedName) {
    struct Case {
        const char* name;
        std::optional<KnownHost> expected;
        const char* logged; // how the debug line ends
    };
    const Case cases[] = {
        {"Bitwig Studio", KnownHost::Bitwig,
         R"(] host alias match: lowercase_name="bitwig studio", known_host=Some(Bitwig))"},
        {"my bItWiG host", KnownHost::Bitwig, R"(lowercase_name="my bitwig host", known_host=Some(Bitwig))"},
        {"REAPER with logic", KnownHost::Reaper,
         R"(lowercase_name="reaper with logic", known_host=Some(Reaper))"},
        {"LOGIC", KnownHost::Logic, R"(lowercase_name="logic", known_host=Some(Logic))"},
        {"Ardour", std::nullopt, R"(lowercase_name="ardour", known_host=None)"},
        {nullptr, std::nullopt, R"(lowercase_name="", known_host=None)"},
        // Quotes and line breaks in a name cannot end the line or forge another.
        {"Evil\" Host\n[00:00:00 ERROR x:1] forged", std::nullopt,
         R"(lowercase_name="evil\" host\n[00:00:00 error x:1] forged", known_host=None)"},
    };
    // One capture spans all the cases, and each expected line is counted exactly once at DEBUG, so
    // a repeated or missing log line fails the case.
    test_support::LogCapture log;
    for (const auto& c : cases) {
        clap_host_t host{};
        host.name = c.name;
        auto caps = HostCapabilities::from_host_info(&host);
        EXPECT_EQ(caps.known_host, c.expected) << (c.name ? c.name : "(null)");
        if (!c.name) {
            EXPECT_EQ(caps.identity.name, "");
        }
        // The appended newline makes the expected text match only the end of a line.
        EXPECT_EQ(log.count(std::string(c.logged) + "\n", "DEBUG"), 1) << c.logged;
    }
    clap_host_t host{};
    host.name = "Bad \xC3\x28 name";
    host.vendor = "\xFF";
    auto caps = HostCapabilities::from_host_info(&host);
    // The broken two-byte sequence becomes one U+FFFD and the following "(" is kept. The unset url
    // comes back empty.
    EXPECT_EQ(caps.identity.name, "Bad \xEF\xBF\xBD( name");
    EXPECT_EQ(caps.identity.vendor, "\xEF\xBF\xBD");
    EXPECT_EQ(caps.identity.url, "");
}
