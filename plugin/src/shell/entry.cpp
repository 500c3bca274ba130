/*
 * Builds the CLAP plug-in descriptor from a plug-in's info and runs the process-wide entry. init
 * and deinit keep a reference count under one mutex: the first init builds the descriptor and the
 * last deinit drops it. get_factory hands out the factory table only while initialised. The
 * factory's static callbacks turn the table pointer back into the enclosing Factory to reach the
 * holder, read the descriptor under the same lock, and create instances that all point at it.
 */
#include "plugin/src/shell/entry.hpp"

#include <cstdio>
#include <cstring>

#include <fmt/format.h>

#include "base/fatal.hpp"
#include "plugin/src/framework/plugin/info.hpp"
#include "plugin/src/shell/plugin.hpp"

namespace vremo_plugin::shell::entry {

// The strings are copied into the result first, so the descriptor's C pointers stay valid as long
// as the OwnedDescriptor lives. Features are split on commas without trimming: "a,b" gives the
// words "a" and "b", while "a, b" looks up " b" as it stands.
std::unique_ptr<OwnedDescriptor> build_descriptor(const vremo_plugin::plugin::PluginInfo& info) {
    auto d = std::make_unique<OwnedDescriptor>();
    d->id = info.id;
    d->name = info.name;
    d->vendor = info.vendor;
    d->description = info.description;
    d->version = info.version;
    size_t start = 0;
    for (;;) {
        const size_t comma = info.features.find(',', start);
        const std::string word =
            info.features.substr(start, comma == std::string::npos ? comma : comma - start);
        // The lookup answers an empty optional for a word it does not know, and that ends the
        // process through fatal.
        auto feature = vremo_plugin::plugin::info::standard_clap_feature(word);
        if (!feature) vremo_plugin::fatal(fmt::format("unknown CLAP plugin feature `{}`", word));
        d->features.push_back(*feature);
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    // The terminator is pushed after the loop so that data() is taken only once the vector has
    // stopped growing and its storage can no longer move.
    d->features.push_back(nullptr);
    // The three empty strings fill the url, manual_url and support_url fields, in the CLAP
    // descriptor's field order.
    d->descriptor = {CLAP_VERSION, d->id.c_str(),      d->name.c_str(),        d->vendor.c_str(), "", "",
                     "",           d->version.c_str(), d->description.c_str(), d->features.data()};
    return d;
}

// The factory stores this, so the holder must not move; ClapEntry keeps it as a function-local
// static.
EntryHolder::EntryHolder(const vremo_plugin::plugin::PluginDefinition& (*definition)())
    : definition_(definition), factory_{{&get_plugin_count, &get_plugin_descriptor, &create_plugin}, this} {}

// A repeat init only counts. A failed build returns false and leaves the holder uninitialised, so
// a later init tries again.
bool EntryHolder::init() noexcept {
    std::lock_guard guard(lock_);
    if (initialised_) {
        ++count_;
        return true;
    }
    try {
        descriptor_ = build_descriptor(definition_().info());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Brindlewick: entry init failed: %s\n", e.what());
        return false;
    }
    count_ = 1;
    initialised_ = true;
    return true;
}

// Each init needs one matching deinit. After two inits, the first deinit lowers the count to 1 and
// keeps the descriptor, and the second frees it. A deinit without an init does nothing.
void EntryHolder::deinit() noexcept {
    std::lock_guard guard(lock_);
    if (!initialised_) return;
    if (count_ >= 2) {
        --count_;
        return;
    }
    count_ = 0;
    initialised_ = false;
    descriptor_.reset();
}

// Only the plug-in factory id is answered, and only between init and the last deinit.
const void* EntryHolder::get_factory(const char* factory_id) noexcept {
    std::lock_guard guard(lock_);
    if (!initialised_ || !factory_id || std::strcmp(factory_id, CLAP_PLUGIN_FACTORY_ID) != 0) return nullptr;
    return &factory_.table;
}

uint32_t EntryHolder::get_plugin_count(const clap_plugin_factory_t*) noexcept {
    return 1;
}

const clap_plugin_descriptor_t* EntryHolder::get_plugin_descriptor(const clap_plugin_factory_t* f,
                                                                   uint32_t index) noexcept {
    if (!f || index != 0) return nullptr;
    // The table is the first member of Factory, so the pointer the host holds is the address of
    // the Factory itself.
    auto* holder = reinterpret_cast<const Factory*>(f)->holder;
    std::lock_guard guard(holder->lock_);
    // After the last deinit the descriptor is gone and the host gets null.
    return holder->descriptor_ ? &holder->descriptor_->descriptor : nullptr;
}

const clap_plugin_t* EntryHolder::create_plugin(const clap_plugin_factory_t* f, const clap_host_t* host,
                                                const char* plugin_id) noexcept {
    if (!f || !host || !plugin_id) return nullptr;
    auto* holder = reinterpret_cast<const Factory*>(f)->holder;
    const clap_plugin_descriptor_t* descriptor;
    {
        std::lock_guard guard(holder->lock_);
        if (!holder->descriptor_) return nullptr;
        descriptor = &holder->descriptor_->descriptor;
    }
    if (std::strcmp(plugin_id, descriptor->id) != 0) return nullptr;
    try {
        // The instance is allocated on the heap, and the host reaches it only through the returned
        // clap_plugin_t.
        auto* instance = new plugin::VremoPluginInstance(host, holder->definition_(), descriptor);
        return instance->clap_plugin();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Brindlewick: create_plugin failed: %s\n", e.what());
        return nullptr;
    }
}

} // namespace vremo_plugin::shell::entry
