// The product's main-thread part: owns the ring that carries the engine's
// spectrum frames from the audio thread to the editor.
#pragma once

#include <memory>
#include <mutex>
#include <optional>

#include "plugin/src/framework/api/main_thread/shell_handle.hpp"
#include "plugin/src/framework/plugin/main_thread.hpp"
#include "plugin/src/framework/util/realtime_callback.hpp"
#include "src/brindlewick_cpp/brindlewick.hpp"

namespace brindlewick::main_thread {

using SpectrumSender = vremo_plugin::framework::util::RealtimeCallbackSender<brindlewick_cpp::SpectrumFrame>;
using SpectrumReceiver =
    vremo_plugin::framework::util::RealtimeCallbackReceiver<brindlewick_cpp::SpectrumFrame>;

// The receiving end, shared with the editor's "spectrum" scheme; the mutex
// only serialises readers.
struct SharedSpectrumReceiver {
    explicit SharedSpectrumReceiver(SpectrumReceiver r) : receiver(std::move(r)) {}
    std::mutex mutex;
    SpectrumReceiver receiver;
};

class BrindlewickMainThread final : public vremo_plugin::plugin::main_thread::MainThread {
  public:
    static constexpr size_t kSpectrumRingFrames = 2;

    explicit BrindlewickMainThread(
        vremo_plugin::framework::api::main_thread::shell_handle::ShellHandleMain handle);

    const std::shared_ptr<SharedSpectrumReceiver>& spectrum_receiver() const noexcept {
        return spectrum_receiver_;
    }
    // Lent to the audio part from activation to deactivation.
    std::optional<SpectrumSender> take_spectrum_sender() {
        return std::exchange(spectrum_sender_, std::nullopt);
    }
    void return_spectrum_sender(SpectrumSender sender) { spectrum_sender_.emplace(std::move(sender)); }

  private:
    vremo_plugin::framework::api::main_thread::shell_handle::ShellHandleMain shell_;
    std::shared_ptr<SharedSpectrumReceiver> spectrum_receiver_;
    std::optional<SpectrumSender> spectrum_sender_;
};

} // namespace brindlewick::main_thread
