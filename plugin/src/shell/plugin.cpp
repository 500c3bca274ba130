/*
 * Binds one CLAP plug-in instance to its C function table. Each trampoline resolves the record to
 * its VremoPluginInstance through from(), runs the call through guarded or guarded_void with the
 * thread it requires, and forwards to a member. init builds the main-thread object, and activate
 * builds the audio-thread object against it. deactivate and destroy tear them down in reverse
 * order, while process and params_flush route to whichever object exists. Main-thread callbacks,
 * timers and descriptors all pass through the host's callback relay to one tick of the main-thread
 * object.
 */
#include "plugin/src/shell/plugin.hpp"

#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "base/util/utf8.hpp"
#include "plugin/src/shell/audio_thread.hpp"
#include "plugin/src/shell/binding.hpp"
#include "plugin/src/shell/extensions.hpp"
#include "plugin/src/shell/log.hpp"
#include "plugin/src/shell/main_thread.hpp"

namespace vremo_plugin::shell::plugin {

using binding::CallThread;
using binding::guarded;
using binding::guarded_void;

// The record's plugin_data points back at this instance, and the process id taken here is the one
// is_main_thread compares against after a fork.
VremoPluginInstance::VremoPluginInstance(const clap_host_t* host,
                                         const vremo_plugin::plugin::PluginDefinition& definition,
                                         const clap_plugin_descriptor_t* descriptor)
    : plugin_(make_clap_plugin(this, descriptor)), process_(::getpid()), host_(host),
      definition_(definition) {}

VremoPluginInstance::~VremoPluginInstance() {
    // Clearing the tag means from() no longer accepts this record once the destructor has run.
    magic_ = 0;
}

VremoPluginInstance* VremoPluginInstance::from(const clap_plugin_t* plugin) noexcept {
    // A null record or null plugin_data yields null; otherwise only data carrying kMagic is
    // accepted as an instance.
    if (!plugin || !plugin->plugin_data) return nullptr;
    auto* instance = static_cast<VremoPluginInstance*>(plugin->plugin_data);
    return instance->magic_ == kMagic ? instance : nullptr;
}

bool VremoPluginInstance::is_main_thread() const noexcept {
    // In a forked child the instance's threads are its parent's, and their
    // locks may have been copied held: its main-thread side is not the
    // child's to run, nor to tear down.
    return ::getpid() == process_ && host_.is_main_thread();
}

bool VremoPluginInstance::is_audio_thread() const noexcept {
    return host_.is_audio_thread();
}

void VremoPluginInstance::report(clap_log_severity severity, std::string_view message) const noexcept {
    // When the host's log takes the message nothing else is written; otherwise the text is trimmed
    // to the log limit and printed on standard error.
    if (host_.log(severity, message)) return;
    const std::string text = framework::util::fit_for_log(message, framework::util::kMaxLogMessageBytes);
    std::fprintf(stderr, "Brindlewick: %s\n", text.c_str());
}

bool VremoPluginInstance::init() {
    // Extensions are looked up on every init, including a repeated one, before the early return
    // below.
    host_.look_up_extensions();
    // A second init after a successful one does nothing more and reports success.
    if (main_thread_) return true;
    log::init_logging();
    auto created = main_thread::MainThreadImpl::create(host_, definition_);
    // On failure main_thread_ stays null, so a later activate is fatal and destroy has nothing to
    // reset.
    if (!created) {
        report(CLAP_LOG_ERROR, "init: " + created.error().message);
        return false;
    }
    main_thread_ = std::move(created).value();
    // Registers nothing yet: some hosts take registrations only once init has returned.
    host_.callbacks_ready();
    return true;
}

void VremoPluginInstance::destroy_objects() {
    // Nothing of ours stays registered with the host past destroy.
    host_.callbacks().stop();
    // A host that destroys an active instance still gets an orderly teardown.
    if (audio_thread_ && main_thread_) deactivate();
    // The main-thread object goes last, after the audio-thread object that was built against it.
    main_thread_.reset();
}

bool VremoPluginInstance::activate(double sample_rate, uint32_t min_frames, uint32_t max_frames) {
    // Both checks end the process rather than return false, because they catch a host calling out
    // of order.
    if (!main_thread_) vremo_plugin::fatal("activate before a successful init");
    if (audio_thread_) vremo_plugin::fatal("activate while already active");
    // The audio-thread object is built against the main-thread object; on error audio_thread_
    // stays null and the host sees false.
    auto created =
        audio_thread::AudioThreadImpl::activate(*main_thread_, {sample_rate, min_frames, max_frames});
    if (!created) {
        report(CLAP_LOG_ERROR, "activate: " + created.error().message);
        return false;
    }
    audio_thread_ = std::move(created).value();
    return true;
}

void VremoPluginInstance::deactivate() {
    // Does nothing while inactive or before init.
    if (!audio_thread_ || !main_thread_) return;
    // Ownership of the audio-thread object is handed to AudioThreadImpl::deactivate together with
    // the main-thread object it was built against.
    audio_thread::AudioThreadImpl::deactivate(std::move(audio_thread_), *main_thread_);
}

clap_process_status VremoPluginInstance::process(const clap_process_t* process) {
    // Inactive, or given no process block, the host gets an error status with nothing reported.
    if (!audio_thread_ || !process) return CLAP_PROCESS_ERROR;
    const auto result = audio_thread_->process(*process);
    if (result) return *result;
    // Reported from the main thread: the audio thread does not log.
    auto& warnings = *main_thread_->audio_thread_warnings();
    // The message is stored before the count is raised, so a main-thread tick that sees a non-zero
    // count also sees this message.
    warnings.process_error.store(result.error().message, std::memory_order_release);
    warnings.process_errors.fetch_add(1, std::memory_order_acq_rel);
    // Asks the host for a main-thread callback so that the tick reports the warning soon.
    host_.request_callback();
    return CLAP_PROCESS_ERROR;
}

void VremoPluginInstance::reset() noexcept {
    // Does nothing while inactive.
    if (audio_thread_) audio_thread_->reset();
}

void VremoPluginInstance::on_main_thread() {
    // All three entry points hand the same tick to the callback relay instead of calling it
    // directly.
    host_.callbacks().on_main_thread([this] { tick(); });
}

void VremoPluginInstance::on_timer(clap_id id) {
    host_.callbacks().on_timer(id, [this] { tick(); });
}

void VremoPluginInstance::on_fd(int fd, clap_posix_fd_flags_t flags) {
    host_.callbacks().on_fd(fd, flags, [this] { tick(); });
}

void VremoPluginInstance::tick() {
    // Before a successful init there is no main-thread object, and a callback does nothing.
    if (main_thread_) main_thread_->on_main_thread();
}

void VremoPluginInstance::watch_callbacks() noexcept {
    // Nothing is reported unless the relay hands back an unserved record; its two flags choose the
    // wording below.
    const auto unserved = host_.callbacks().on_host_call();
    if (!unserved) return;
    // The default wording covers a host that offered neither a timer nor descriptors.
    const char* stand_in = "offers no timer or file descriptor support to stand in";
    if (unserved->descriptors_offered && unserved->timer_offered)
        stand_in = "refused to register the file descriptor and the timer that would stand in";
    else if (unserved->descriptors_offered)
        stand_in = "refused to register the file descriptor that would stand in";
    else if (unserved->timer_offered)
        stand_in = "refused to register the timer that would stand in";
    report(CLAP_LOG_WARNING,
           fmt::format("This host has not answered {}'s requests for a main-thread callback, and {}: changes "
                       "made in the editor cannot reach the host",
                       definition_.info().name, stand_in));
}

void VremoPluginInstance::params_flush(const clap_input_events_t* in, const clap_output_events_t* out) {
    if (audio_thread_) {
        // While active, flush goes through the audio-thread object; when initialised but inactive,
        // the main-thread poll takes the host's lists directly; before init nothing happens.
        audio_thread_->flush(in, out);
    } else if (main_thread_) {
        main_thread_->poll(main_thread::HostEventLists{in, out});
    }
}

const void* VremoPluginInstance::get_extension(const char* id) const noexcept {
    // A product without an editor offers no GUI.
    if (id && std::strcmp(id, CLAP_EXT_GUI) == 0 && !definition_.gui()) return nullptr;
    return extensions::find(id);
}

// ---- C trampolines -------------------------------------------------------------------

namespace {

bool c_init(const clap_plugin_t* p) noexcept {
    // Each trampoline gives guarded a call name, the thread it requires and the value to return
    // when the call does not run.
    return guarded(p, "init", CallThread::Main, false, [](VremoPluginInstance& i) { return i.init(); });
}

void c_destroy(const clap_plugin_t* p) noexcept {
    // destroy resolves the instance itself rather than through guarded, because it must delete the
    // instance after the call.
    VremoPluginInstance* instance = VremoPluginInstance::from(p);
    if (!instance) {
        binding::report_unreachable("destroy");
        return;
    }
    if (!instance->is_main_thread()) {
        // Freeing it here would leave the host holding our timer or
        // descriptors, which it may still call or poll, and tear down
        // main-thread objects on the wrong thread: it stays alive instead.
        if (instance->abandon())
            instance->report(CLAP_LOG_HOST_MISBEHAVING,
                             "destroy called outside the main thread: the instance is kept alive (its memory "
                             "is leaked) so that nothing the host still holds points to freed memory");
        return;
    }
    // MainUnwatched, as with the callbacks, matches the calls that the header excludes from
    // watch_callbacks.
    guarded_void(p, "destroy", CallThread::MainUnwatched,
                 [](VremoPluginInstance& i) { i.destroy_objects(); });
    // The delete follows destroy_objects, so the host's registrations are already stopped when the
    // memory is released.
    delete instance;
}

bool c_activate(const clap_plugin_t* p, double sample_rate, uint32_t min_frames,
                uint32_t max_frames) noexcept {
    return guarded(p, "activate", CallThread::Main, false,
                   [&](VremoPluginInstance& i) { return i.activate(sample_rate, min_frames, max_frames); });
}

void c_deactivate(const clap_plugin_t* p) noexcept {
    guarded_void(p, "deactivate", CallThread::Main, [](VremoPluginInstance& i) { i.deactivate(); });
}

bool c_start_processing(const clap_plugin_t* p) noexcept {
    // Does no work of its own; only the thread check in guarded can make it fail.
    return guarded(p, "start_processing", CallThread::Audio, false,
                   [](VremoPluginInstance&) { return true; });
}

// Takes no instance and is not guarded.
void c_stop_processing(const clap_plugin_t*) noexcept {}

void c_reset(const clap_plugin_t* p) noexcept {
    guarded_void(p, "reset", CallThread::Audio, [](VremoPluginInstance& i) { i.reset(); });
}

clap_process_status c_process(const clap_plugin_t* p, const clap_process_t* process) noexcept {
    return guarded(p, "process", CallThread::Audio, clap_process_status{CLAP_PROCESS_ERROR},
                   [&](VremoPluginInstance& i) { return i.process(process); });
}

const void* c_get_extension(const clap_plugin_t* p, const char* id) noexcept {
    // An extension may be requested from any thread.
    return guarded(p, "get_extension", CallThread::Any, static_cast<const void*>(nullptr),
                   [&](VremoPluginInstance& i) { return i.get_extension(id); });
}

void c_on_main_thread(const clap_plugin_t* p) noexcept {
    guarded_void(p, "on_main_thread", CallThread::MainUnwatched,
                 [](VremoPluginInstance& i) { i.on_main_thread(); });
}

void c_on_timer(const clap_plugin_t* p, clap_id timer_id) noexcept {
    guarded_void(p, "on_timer", CallThread::MainUnwatched,
                 [&](VremoPluginInstance& i) { i.on_timer(timer_id); });
}

void c_on_fd(const clap_plugin_t* p, int fd, clap_posix_fd_flags_t flags) noexcept {
    guarded_void(p, "on_fd", CallThread::MainUnwatched, [&](VremoPluginInstance& i) { i.on_fd(fd, flags); });
}

} // namespace

clap_plugin_t make_clap_plugin(VremoPluginInstance* instance, const clap_plugin_descriptor_t* descriptor) {
    // Field order follows clap_plugin_t: descriptor, plugin_data, then the functions.
    return {descriptor,         instance,          c_init,  c_destroy, c_activate,      c_deactivate,
            c_start_processing, c_stop_processing, c_reset, c_process, c_get_extension, c_on_main_thread};
}

} // namespace vremo_plugin::shell::plugin

namespace vremo_plugin::shell::extensions {
// The timer and descriptor extensions point the host straight at the trampolines above.
const clap_plugin_timer_support_t timer_support{plugin::c_on_timer};
const clap_plugin_posix_fd_support_t posix_fd_support{plugin::c_on_fd};
} // namespace vremo_plugin::shell::extensions

namespace vremo_plugin::shell::binding {

void report_unreachable(const char* call) noexcept {
    std::fprintf(stderr, "Brindlewick: %s called with a plug-in record that is not a live instance\n", call);
}

size_t copy_c_string(std::string_view text, char* buffer, size_t capacity) noexcept {
    // A null buffer or zero capacity writes nothing and returns 0.
    if (!buffer || capacity == 0) return 0;
    // One byte is kept for the terminator: 10 bytes of text into capacity 8 copies 7 bytes and
    // returns 7.
    const size_t n = std::min(text.size(), capacity - 1);
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
    return n;
}

} // namespace vremo_plugin::shell::binding
