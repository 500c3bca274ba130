// The entry, factory, descriptor and instance lifecycle as a host sees them.
#include <elf.h>
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "tests/host/test_host.hpp"

using namespace test_host;

namespace {
// Looks the plug-in factory up by the standard factory id; the tests below expect null whenever no
// init is outstanding.
const void* factory_of(const clap_plugin_entry_t& e) {
    return e.get_factory(CLAP_PLUGIN_FACTORY_ID);
}
} // namespace

// init and deinit are counted. The factory exists only while inits outnumber deinits, and the
// entry reports CLAP version 1.2.2.
TEST(Entry, ReferenceCountingAndFactoryLookup) {
    PluginLibrary lib;
    const auto& e = lib.entry();
    EXPECT_EQ(e.clap_version.major, 1u);
    EXPECT_EQ(e.clap_version.minor, 2u);
    EXPECT_EQ(e.clap_version.revision, 2u);

    e.deinit(); // before any init: nothing happens
    EXPECT_EQ(factory_of(e), nullptr);

    // If the stray deinit above had pushed the count to -1, these two inits would bring it only to
    // 1, and the next deinit would remove the factory. The check on the line after that deinit
    // would then fail.
    ASSERT_TRUE(e.init("/ignored"));
    ASSERT_TRUE(e.init("/ignored"));
    e.deinit();
    EXPECT_NE(factory_of(e), nullptr) << "one init still outstanding";
    // Lookup needs the exact id. A longer id, a shorter prefix and a null pointer all give null.
    EXPECT_EQ(e.get_factory("clap.plugin-factory2"), nullptr);
    EXPECT_EQ(e.get_factory("clap.plugin-factor"), nullptr);
    EXPECT_EQ(e.get_factory(nullptr), nullptr);
    e.deinit();
    // The second deinit balances the second init, so the count is back to zero and the factory is
    // gone.
    EXPECT_EQ(factory_of(e), nullptr);

    // A new period builds a fresh descriptor.
    ASSERT_TRUE(e.init("/ignored"));
    EXPECT_NE(factory_of(e), nullptr);
    e.deinit();
}

TEST(Entry, FactoryListsOnePluginWithItsDescriptor) {
    PluginLibrary lib;
    const auto* f = lib.factory();
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->get_plugin_count(f), 1u);
    // Index 1 equals the count of 1, so it is out of range and gives null.
    EXPECT_EQ(f->get_plugin_descriptor(f, 1), nullptr);
    const clap_plugin_descriptor_t* d = f->get_plugin_descriptor(f, 0);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->clap_version.major, 1u);
    EXPECT_EQ(d->clap_version.minor, 2u);
    EXPECT_EQ(d->clap_version.revision, 2u);
    EXPECT_STREQ(d->id, "audio.vremo.brindlewick");
    EXPECT_STREQ(d->name, "Brindlewick");
    EXPECT_STREQ(d->vendor, "Vremo Audio");
    EXPECT_STREQ(d->version, "1.0.1");
    EXPECT_STREQ(d->description, "Sparkling Reverb");
    // These three fields are empty strings, not null, so the check stops at the first null pointer
    // before it compares text.
    for (const char* s : {d->url, d->manual_url, d->support_url}) {
        ASSERT_NE(s, nullptr);
        EXPECT_STREQ(s, "");
    }
    // The features array ends with a null pointer, so the walk stops there.
    std::vector<std::string> features;
    for (const char* const* p = d->features; *p; ++p)
        features.emplace_back(*p);
    EXPECT_EQ(features, (std::vector<std::string>{"audio-effect", "reverb", "stereo"}));

    TestHost host;
    // create_plugin gives null for a null host, for an id that differs only in case or has an
    // extra suffix, and for a null id.
    EXPECT_EQ(f->create_plugin(f, nullptr, d->id), nullptr);
    EXPECT_EQ(f->create_plugin(f, host.clap_host(), "AUDIO.VREMO.BRINDLEWICK"), nullptr);
    EXPECT_EQ(f->create_plugin(f, host.clap_host(), "audio.vremo.brindlewick.x"), nullptr);
    EXPECT_EQ(f->create_plugin(f, host.clap_host(), nullptr), nullptr);
}

TEST(Instance, LifecycleAndExtensionTable) {
    PluginLibrary lib;
    TestHost host;
    {
        Instance instance(lib, host);
        ASSERT_TRUE(instance.init_ok());
        const clap_plugin_t* p = instance.plugin();
        EXPECT_STREQ(p->desc->id, "audio.vremo.brindlewick");
        // Each of these extensions must be served once init has succeeded.
        for (const char* id : {CLAP_EXT_NOTE_PORTS, CLAP_EXT_AUDIO_PORTS, CLAP_EXT_LATENCY,
                               CLAP_EXT_TIMER_SUPPORT, CLAP_EXT_POSIX_FD_SUPPORT})
            EXPECT_NE(p->get_extension(p, id), nullptr) << id;
        // Unknown ids give null, and so do the empty id and a null id.
        for (const char* id : {"clap.unknown", ""})
            EXPECT_EQ(p->get_extension(p, id), nullptr) << id;
        EXPECT_EQ(p->get_extension(p, nullptr), nullptr);
    }
    {
        // Some hosts ask for every table once, between create_plugin and init.
        Instance uninitialised(lib, host, false);
        // This instance is built without init, yet these tables must already be served.
        const clap_plugin_t* p = uninitialised.plugin();
        for (const char* id : {CLAP_EXT_PARAMS, CLAP_EXT_STATE, CLAP_EXT_GUI, CLAP_EXT_TIMER_SUPPORT,
                               CLAP_EXT_POSIX_FD_SUPPORT})
            EXPECT_NE(p->get_extension(p, id), nullptr) << id;
    }
    // A second instance in the same process after the first is gone.
    Instance again(lib, host);
    // The first instance was destroyed when its block closed, so this shows the library can create
    // and init a new instance in the same process.
    EXPECT_TRUE(again.init_ok());
}

// The host's get_extension is removed, and init must still succeed.
TEST(Instance, HostWithoutGetExtensionStillInitialises) {
    PluginLibrary lib;
    TestHost host;
    host.remove_get_extension();
    Instance instance(lib, host);
    EXPECT_TRUE(instance.init_ok());
}

TEST(Ports, OneStereoPortEachWayAndNoNotePorts) {
    PluginLibrary lib;
    TestHost host;
    Instance instance(lib, host);
    const clap_plugin_t* p = instance.plugin();
    const auto* audio = instance.extension<clap_plugin_audio_ports_t>(CLAP_EXT_AUDIO_PORTS);
    const auto* notes = instance.extension<clap_plugin_note_ports_t>(CLAP_EXT_NOTE_PORTS);
    const auto* latency = instance.extension<clap_plugin_latency_t>(CLAP_EXT_LATENCY);
    ASSERT_TRUE(audio && notes && latency);

    for (bool is_input : {true, false}) {
        EXPECT_EQ(audio->count(p, is_input), 1u);
        clap_audio_port_info_t info;
        // Every byte is filled with 0xAB so that a field the plug-in fails to write shows up as a
        // wrong value rather than passing on zeroed memory.
        std::memset(&info, 0xAB, sizeof info);
        ASSERT_TRUE(audio->get(p, 0, is_input, &info));
        EXPECT_EQ(info.id, 0u);
        EXPECT_STREQ(info.name, is_input ? "Stereo Input" : "Stereo Output");
        EXPECT_EQ(info.flags, CLAP_AUDIO_PORT_IS_MAIN);
        EXPECT_EQ(info.channel_count, 2u);
        EXPECT_STREQ(info.port_type, "stereo");
        EXPECT_EQ(info.in_place_pair, CLAP_INVALID_ID);
        // There is one port each way, so index 1 fails.
        EXPECT_FALSE(audio->get(p, 1, is_input, &info));
        EXPECT_EQ(notes->count(p, is_input), 0u);
        clap_note_port_info_t note{};
        EXPECT_FALSE(notes->get(p, 0, is_input, &note));
    }

    host.clear_logs();
    // A null info pointer is refused and logged exactly once, and the message names the struct it
    // expected.
    EXPECT_FALSE(audio->get(p, 0, true, nullptr));
    ASSERT_EQ(host.logs().size(), 1u);
    EXPECT_NE(host.logs()[0].message.find("clap_audio_port_info"), std::string::npos);

    // Latency is 0 before and after an activate/deactivate cycle, and the host is never told of a
    // latency change.
    EXPECT_EQ(latency->get(p), 0u);
    ASSERT_TRUE(instance.activate());
    instance.deactivate();
    EXPECT_EQ(latency->get(p), 0u);
    EXPECT_EQ(host.latency_changes(), 0);
}

TEST(Instance, CallsFromTheWrongThreadAreRefusedAndReported) {
    PluginLibrary lib;
    TestHost host;
    Instance instance(lib, host);
    const auto* audio = instance.extension<clap_plugin_audio_ports_t>(CLAP_EXT_AUDIO_PORTS);
    {
        // Inside this scope the call is treated as coming from the audio thread. It answers 0
        // instead of 1 and leaves a CLAP_LOG_HOST_MISBEHAVING entry as the last log line.
        TestHost::AudioScope as_audio_thread;
        EXPECT_EQ(audio->count(instance.plugin(), true), 0u);
    }
    ASSERT_FALSE(host.logs().empty());
    EXPECT_EQ(host.logs().back().severity, CLAP_LOG_HOST_MISBEHAVING);
}

namespace {

// The libraries a shared object asks the loader for, and the symbols it
// exports, read from its ELF sections.
struct ElfLinkage {
    // Names from DT_NEEDED entries, in the order the dynamic section lists them.
    std::vector<std::string> needed;
    // Names of dynamic symbols that are defined and have global or weak binding.
    std::set<std::string> exported;
};

// Reads the whole file into memory, treats it as a 64-bit ELF image and walks every section
// header. Only the dynamic section and the dynamic symbol table are used.
ElfLinkage read_linkage(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const auto* header = reinterpret_cast<const Elf64_Ehdr*>(bytes.data());
    const auto* sections = reinterpret_cast<const Elf64_Shdr*>(bytes.data() + header->e_shoff);
    // sh_link of the dynamic section or the symbol table gives the index of its string table.
    // Offsets are relative to that table, and the names there end with NUL.
    const auto text_at = [&](const Elf64_Shdr& table, size_t offset) {
        return std::string(bytes.data() + table.sh_offset + offset);
    };
    ElfLinkage out;
    for (int i = 0; i < header->e_shnum; ++i) {
        const Elf64_Shdr& section = sections[i];
        if (section.sh_type == SHT_DYNAMIC) {
            const auto* entry = reinterpret_cast<const Elf64_Dyn*>(bytes.data() + section.sh_offset);
            // Dynamic entries run until the DT_NULL tag.
            for (; entry->d_tag != DT_NULL; ++entry)
                if (entry->d_tag == DT_NEEDED)
                    out.needed.push_back(text_at(sections[section.sh_link], entry->d_un.d_val));
        } else if (section.sh_type == SHT_DYNSYM) {
            const auto* symbol = reinterpret_cast<const Elf64_Sym*>(bytes.data() + section.sh_offset);
            // The symbol count is sh_size divided by the entry size. Entry 0 is undefined, so the
            // filter below drops it.
            for (size_t n = section.sh_size / sizeof(Elf64_Sym); n > 0; --n, ++symbol) {
                const int binding = ELF64_ST_BIND(symbol->st_info);
                // Undefined symbols are imports and local symbols are not visible, so neither
                // counts as exported.
                if (symbol->st_shndx != SHN_UNDEF && (binding == STB_GLOBAL || binding == STB_WEAK))
                    out.exported.insert(text_at(sections[section.sh_link], symbol->st_name));
            }
        }
    }
    return out;
}

} // namespace

TEST(Entry, TheLibraryExportsOnlyClapEntryAndLoadsNoToolkit) {
    const auto linkage = read_linkage(plugin_path());
    // The exported set must be exactly {"clap_entry"}; any other visible symbol fails the test.
    EXPECT_EQ(linkage.exported, std::set<std::string>{"clap_entry"});
    // A non-empty list keeps the toolkit loop below from passing on nothing. The match is a
    // case-sensitive substring, so "libX11.so.6" matches "X11".
    ASSERT_FALSE(linkage.needed.empty());
    // The editor's toolkit lives in the helper process, so a host with a
    // toolkit of its own (or none) never meets it.
    for (const auto& library : linkage.needed)
        for (const char* toolkit : {"gtk", "gdk", "glib", "gobject", "gio", "webkit", "javascriptcore",
                                    "soup", "X11", "xcb", "cairo", "pango"})
            EXPECT_EQ(library.find(toolkit), std::string::npos) << library;
}
