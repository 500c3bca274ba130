// The CLAP entry: a process-wide reference count, and the single-plug-in
// factory that the first init builds from the product's definition.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "platform/clap/clap_abi.hpp"
#include "plugin/src/framework/plugin/definition.hpp"

namespace vremo_plugin::shell::entry {

// The descriptor with the C strings it points to.
struct OwnedDescriptor {
    std::string id, name, vendor, description, version;
    std::vector<const char*> features; // null-terminated
    clap_plugin_descriptor_t descriptor{};
};

// Builds the descriptor; an unknown feature word is a fatal error.
std::unique_ptr<OwnedDescriptor> build_descriptor(const vremo_plugin::plugin::PluginInfo& info);

class EntryHolder {
  public:
    explicit EntryHolder(const vremo_plugin::plugin::PluginDefinition& (*definition)());

    bool init() noexcept;
    void deinit() noexcept;
    const void* get_factory(const char* factory_id) noexcept;

  private:
    struct Factory {
        clap_plugin_factory_t table; // first member: the host's pointer is a Factory*
        EntryHolder* holder;
    };
    static uint32_t get_plugin_count(const clap_plugin_factory_t*) noexcept;
    static const clap_plugin_descriptor_t* get_plugin_descriptor(const clap_plugin_factory_t*,
                                                                 uint32_t) noexcept;
    static const clap_plugin_t* create_plugin(const clap_plugin_factory_t*, const clap_host_t*,
                                              const char*) noexcept;

    const vremo_plugin::plugin::PluginDefinition& (*definition_)();
    std::mutex lock_;
    bool initialised_ = false;
    uint64_t count_ = 0;
    std::unique_ptr<OwnedDescriptor> descriptor_;
    Factory factory_;
};

// The entry functions for one product; the product exports `table` as clap_entry.
template <const vremo_plugin::plugin::PluginDefinition& (*Definition)()> struct ClapEntry {
    static EntryHolder& holder() noexcept {
        static EntryHolder h(Definition);
        return h;
    }
    static bool init(const char*) noexcept { return holder().init(); }
    static void deinit() noexcept { holder().deinit(); }
    static const void* get_factory(const char* id) noexcept { return holder().get_factory(id); }
    static constexpr clap_plugin_entry_t table{CLAP_VERSION, &init, &deinit, &get_factory};
};

} // namespace vremo_plugin::shell::entry
