/*
 * The constructor creates the spectrum channel with room for kSpectrumRingFrames frames, tied to
 * the host's callback requester. It shares the receiver with the editor and keeps the sender until
 * the audio part takes it.
 */
#include "src/main_thread.hpp"

namespace brindlewick::main_thread {

BrindlewickMainThread::BrindlewickMainThread(
    vremo_plugin::framework::api::main_thread::shell_handle::ShellHandleMain handle)
    : shell_(std::move(handle)) {
    auto [sender, receiver] =
        vremo_plugin::framework::util::realtime_callback_channel<brindlewick_cpp::SpectrumFrame>(
            kSpectrumRingFrames, shell_.host->callback_requester());
    spectrum_receiver_ = std::make_shared<SharedSpectrumReceiver>(std::move(receiver));
    spectrum_sender_.emplace(std::move(sender));
}

} // namespace brindlewick::main_thread
