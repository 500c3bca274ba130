// A state domain: a named part of the plug-in state that is saved and loaded
// as one opaque payload, can be sent to the editor and announces its changes
// through a DirtyBroadcast. [main thread]
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/io/util.hpp"
#include "base/result.hpp"
#include "plugin/src/framework/event.hpp"
#include "plugin/src/framework/state/dirty.hpp"

namespace vremo_plugin::framework::state {

class StateDomain {
  public:
    virtual ~StateDomain() = default;

    // The record name in the saved-state container.
    virtual std::string_view id() const = 0;
    virtual DirtyFlagsReceiver subscribe() = 0;

    virtual Status write_to(io::util::Writer& out) = 0;
    // What an undo step keeps of the domain.
    virtual Status write_undo(io::util::Writer& out) { return write_to(out); }
    // What decides whether two states of the domain are the same.
    virtual Status write_content_identity(io::util::Writer& out) { return write_to(out); }
    // write_to into a new byte vector.
    virtual Result<std::vector<uint8_t>> write_to_vec() {
        std::vector<uint8_t> bytes;
        io::util::VecWriter out(bytes);
        if (auto s = write_to(out); !s) return std::move(s).error();
        return bytes;
    }

    // Replaces the domain's value from a payload. A text is a problem to show
    // the user that did not stop the load; on an error nothing has changed.
    virtual Result<std::optional<std::string>> read_from(io::util::Reader& in) = 0;

    // Sends the domain's current value to the editor.
    virtual void emit_to_editor(event::JsEventDispatcher& dispatcher) = 0;
};

} // namespace vremo_plugin::framework::state
