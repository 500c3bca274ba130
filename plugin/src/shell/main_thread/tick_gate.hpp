// Keeps ticks from nesting. A tick asked for while one runs (a modal loop
// inside the tick can cause that) runs right after it instead of inside it,
// with copies of the host value and modulation events of a parameter flush
// that arrived meanwhile. [main thread]
#pragma once

#include <cstdint>
#include <vector>

#include "platform/clap/clap_abi.hpp"

namespace vremo_plugin::shell::main_thread {

class TickGate {
  public:
    // Whether a tick may run now. While one runs, the request is remembered
    // together with the value and modulation events of `in` (may be null).
    bool admit(const clap_input_events_t* in);

    // One tick: the gate stays closed while the pass lives (also when the
    // tick ends in a fatal error), and it hands over the events that waited.
    class Pass {
      public:
        explicit Pass(TickGate& gate);
        ~Pass();
        Pass(const Pass&) = delete;
        Pass& operator=(const Pass&) = delete;
        // The events that waited for this tick, as a host event list; null
        // when none did.
        const clap_input_events_t* waited_events() const noexcept {
            return events_.empty() ? nullptr : &list_;
        }

      private:
        static uint32_t size(const clap_input_events_t* list);
        static const clap_event_header_t* get(const clap_input_events_t* list, uint32_t index);

        TickGate& gate_;
        std::vector<std::vector<uint8_t>> events_;
        clap_input_events_t list_;
    };

    // Another tick was asked for during the last pass.
    bool asked_again() const noexcept { return asked_again_; }

  private:
    bool running_ = false;
    bool asked_again_ = false;
    std::vector<std::vector<uint8_t>> waiting_;
};

} // namespace vremo_plugin::shell::main_thread
