// The plug-in's undo-delta extension ("clap.undo_delta/4"): the host hands back
// the delta blob of a change it undoes or redoes, and the plug-in applies it
// later on its own main thread. [host main thread]
#pragma once

#include <cstdint>
#include <span>

#include "platform/clap/clap_abi.hpp"

namespace undo::plugin {

// What a plug-in instance answers through the table.
class PluginUndoDeltaImpl {
  public:
    virtual ~PluginUndoDeltaImpl() = default;
    // The instance keeps an undo history, so its changes carry deltas.
    virtual bool has_undo_history() const = 0;
    // The format of the deltas it writes and reads.
    virtual clap_id delta_format_version() const = 0;
    // Takes the host's undo or redo of the change that produced `delta`;
    // false when the instance cannot use it.
    virtual bool undo(std::span<const uint8_t> delta) = 0;
    virtual bool redo(std::span<const uint8_t> delta) = 0;
};

// The C table. `Access` reaches the implementation behind a plug-in record:
//   template <class R, class F> static R with(const clap_plugin_t*, const char* call, R failure, F body)
// runs body(PluginUndoDeltaImpl&) and answers its result, or `failure` after
// reporting why the instance could not be reached;
//   static void report(const clap_plugin_t*, const char* call, const char* problem)
// reports a host's misuse through the host's log.
template <class Access> struct UndoDeltaExtension {
    static void get_delta_properties(const clap_plugin_t* plugin,
                                     clap_undo_delta_properties_t* out) noexcept {
        constexpr const char* call = "clap_plugin_undo_delta.get_delta_properties";
        Access::with(plugin, call, false, [&](PluginUndoDeltaImpl& impl) {
            if (!out) {
                Access::report(plugin, call, "null pointer: clap_undo_delta_properties");
                return false;
            }
            const bool has_delta = impl.has_undo_history();
            // The blobs may be stored with the project and handed back after it is reopened.
            *out = {has_delta, has_delta, impl.delta_format_version()};
            return true;
        });
    }

    static bool can_use_delta_format_version(const clap_plugin_t* plugin, clap_id format_version) noexcept {
        return Access::with(plugin, "clap_plugin_undo_delta.can_use_delta_format_version", false,
                            [&](PluginUndoDeltaImpl& impl) {
                                return impl.has_undo_history() &&
                                       format_version == impl.delta_format_version();
                            });
    }

    static bool undo(const clap_plugin_t* plugin, clap_id, const void* delta, size_t size) noexcept {
        return apply(plugin, "clap_plugin_undo_delta.undo", delta, size, false);
    }

    static bool redo(const clap_plugin_t* plugin, clap_id, const void* delta, size_t size) noexcept {
        return apply(plugin, "clap_plugin_undo_delta.redo", delta, size, true);
    }

    static constexpr clap_plugin_undo_delta_t table{get_delta_properties, can_use_delta_format_version, undo,
                                                    redo};

  private:
    static bool apply(const clap_plugin_t* plugin, const char* call, const void* delta, size_t size,
                      bool forward) noexcept {
        return Access::with(plugin, call, false, [&](PluginUndoDeltaImpl& impl) {
            if (!delta && size > 0) {
                Access::report(plugin, call, "null pointer: delta");
                return false;
            }
            if (!impl.has_undo_history()) return false;
            const std::span<const uint8_t> bytes(static_cast<const uint8_t*>(delta), delta ? size : 0);
            return forward ? impl.redo(bytes) : impl.undo(bytes);
        });
    }
};

} // namespace undo::plugin
