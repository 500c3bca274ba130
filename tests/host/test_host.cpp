/*
 * Loads a built CLAP plug-in library, creates instances of its first plug-in against a host that
 * records everything asked of it, and drives those instances through events, audio blocks, state
 * streams and the test build's hooks. `TestHost` keeps a simulated millisecond clock: `pump` and
 * `idle` turn the plug-in's `request_callback` flag, registered timers and readable descriptors
 * into `on_main_thread`, `on_timer` and `on_fd` calls, and record latencies, wakeups and any
 * registration made at the wrong time. An `AudioScope` marks the current thread as the audio
 * thread for the length of a call. `Instance` brackets `init` with `TestHost::initialising` so the
 * host reads the plug-in's extensions at the moment its kind chooses.
 */
#include "tests/host/test_host.hpp"

#include <dlfcn.h>
#include <poll.h>
#include <sys/timerfd.h>

#include <algorithm>
#include <limits>
#include <stdexcept>
#include <utility>

#include "tests/host/test_hooks.h"
#include "tests/support/temporary_data_home.hpp"

namespace test_host {

namespace {
// The instances of every host test keep their shared files here.
test_support::TemporaryDataHome g_data_home;
} // namespace

// The directory lives as long as the global, so every test in the process shares the same data
// home.
const std::filesystem::path& data_home() {
    return g_data_home.path();
}

// The environment variable, when set, replaces the library path fixed at build time.
std::string plugin_path() {
    if (const char* env = std::getenv("BRINDLEWICK_TEST_PLUGIN")) return env;
    return BRINDLEWICK_CLAP_PATH;
}

std::string fake_product_path() {
    return FAKE_PRODUCT_CLAP_PATH;
}

std::string test_plugin_path() {
    return BRINDLEWICK_TEST_CLAP_PATH;
}

// ---- library ---------------------------------------------------------------------------

PluginLibrary::PluginLibrary(const std::string& path) {
    // RTLD_NOW resolves every symbol at load, so a library with an unresolved symbol fails here
    // rather than on a later call; RTLD_LOCAL keeps its symbols from binding those of other
    // libraries loaded in the same process.
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_) throw std::runtime_error(std::string("dlopen failed: ") + dlerror());
    // Every call into the plug-in starts from this entry, so the library is unusable without it.
    entry_ = static_cast<const clap_plugin_entry_t*>(dlsym(handle_, "clap_entry"));
    if (!entry_) throw std::runtime_error("no clap_entry in " + path);
}

PluginLibrary::~PluginLibrary() {
    // Deinitialises once for each successful `init` counted by `factory`, and before `dlclose`,
    // because `entry_` points into the library.
    while (inits_-- > 0)
        entry_->deinit();
    if (handle_) dlclose(handle_);
}

// Answers null when the library does not export `name`; callers treat that as an optional feature.
void* PluginLibrary::symbol(const char* name) const {
    return dlsym(handle_, name);
}

const clap_plugin_factory_t* PluginLibrary::factory() {
    // Each call initialises the entry again with an empty path; only successful calls are counted,
    // so the destructor deinitialises exactly as many times.
    if (entry_->init("")) ++inits_;
    return static_cast<const clap_plugin_factory_t*>(entry_->get_factory(CLAP_PLUGIN_FACTORY_ID));
}

// ---- events -----------------------------------------------------------------------------

InputEvents::InputEvents() : list_{this, &c_size, &c_get} {}

// Copies the event's bytes, so callers may pass events on their stack. Nothing is sorted: the
// plug-in sees events in the order they were added.
void InputEvents::add_raw(const void* event, size_t size) {
    const auto* bytes = static_cast<const uint8_t*>(event);
    events_.emplace_back(bytes, bytes + size);
}

void InputEvents::add_value(uint32_t time, clap_id id, double value, int32_t note_id) {
    clap_event_param_value_t e{};
    // The header fields in order are size, time, event space, type and flags.
    e.header = {sizeof(e), time, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0};
    e.param_id = id;
    e.note_id = note_id;
    // -1 in port, channel and key leaves the value unbound to any of them; `note_id` is passed
    // through as given.
    e.port_index = e.channel = e.key = -1;
    e.value = value;
    add_raw(&e, sizeof(e));
}

// Builds a modulation event the same way as `add_value`, carrying `amount` in place of a value.
void InputEvents::add_mod(uint32_t time, clap_id id, double amount, int32_t note_id) {
    clap_event_param_mod_t e{};
    e.header = {sizeof(e), time, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_MOD, 0};
    e.param_id = id;
    e.note_id = note_id;
    e.port_index = e.channel = e.key = -1;
    e.amount = amount;
    add_raw(&e, sizeof(e));
}

// Only flags and tempo are set; every other transport field stays zero.
void InputEvents::add_transport(uint32_t time, double tempo, uint32_t flags) {
    clap_event_transport_t e{};
    e.header = {sizeof(e), time, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_TRANSPORT, 0};
    e.flags = flags;
    e.tempo = tempo;
    add_raw(&e, sizeof(e));
}

uint32_t InputEvents::c_size(const clap_input_events_t* list) {
    // The C callbacks find the object through `ctx`, the address taken at construction, so a list
    // handed out is tied to the object that built it.
    return static_cast<uint32_t>(static_cast<const InputEvents*>(list->ctx)->events_.size());
}

const clap_event_header_t* InputEvents::c_get(const clap_input_events_t* list, uint32_t index) {
    const auto& events = static_cast<const InputEvents*>(list->ctx)->events_;
    // An index past the end answers null rather than reading out of range.
    return index < events.size() ? reinterpret_cast<const clap_event_header_t*>(events[index].data())
                                 : nullptr;
}

OutputEvents::OutputEvents() : list_{this, &c_try_push} {}

bool OutputEvents::c_try_push(const clap_output_events_t* list, const clap_event_header_t* event) {
    auto& self = *static_cast<OutputEvents*>(list->ctx);
    // A negative `refuse_after_` accepts everything; otherwise pushes fail once that many events
    // are stored. Example: with 2, the first two pushes succeed and the third answers false.
    if (self.refuse_after_ >= 0 && static_cast<int>(self.events_.size()) >= self.refuse_after_) return false;
    const auto* bytes = reinterpret_cast<const uint8_t*>(event);
    // The copy takes `event->size` bytes, so every event type is kept whole, whatever its struct.
    self.events_.emplace_back(bytes, bytes + event->size);
    return true;
}

// Reduces stored events to type, parameter id and value; gesture events carry 0.0, and every other
// event type is dropped.
std::vector<OutputEvents::ParamEvent> OutputEvents::param_events() const {
    std::vector<ParamEvent> out;
    for (const auto& bytes : events_) {
        const auto* h = reinterpret_cast<const clap_event_header_t*>(bytes.data());
        if (h->type == CLAP_EVENT_PARAM_VALUE) {
            const auto* e = reinterpret_cast<const clap_event_param_value_t*>(bytes.data());
            out.push_back({h->type, e->param_id, e->value});
        } else if (h->type == CLAP_EVENT_PARAM_GESTURE_BEGIN || h->type == CLAP_EVENT_PARAM_GESTURE_END) {
            const auto* e = reinterpret_cast<const clap_event_param_gesture_t*>(bytes.data());
            out.push_back({h->type, e->param_id, 0.0});
        }
    }
    return out;
}

// ---- audio -----------------------------------------------------------------------------

AudioBlock::AudioBlock(uint32_t frames, std::vector<uint32_t> input_channels,
                       std::vector<uint32_t> output_channels)
    : frames_(frames) {
    // For each port: one zeroed buffer per channel, a per-port array of channel pointers, and a
    // CLAP buffer pointing at that array. The outer vectors are sized once before the loop, and
    // every push into `ptrs[p]` ends before its address is taken, so the pointers stay valid.
    auto make = [&](const std::vector<uint32_t>& channels, auto& data, auto& ptrs, auto& ports) {
        data.resize(channels.size());
        ptrs.resize(channels.size());
        for (size_t p = 0; p < channels.size(); ++p) {
            // At least one sample per channel, so even a block of 0 frames has real channel
            // pointers.
            data[p].assign(channels[p], std::vector<float>(std::max<uint32_t>(frames, 1), 0.0f));
            for (auto& ch : data[p])
                ptrs[p].push_back(ch.data());
            clap_audio_buffer_t b{};
            // A port with no channels gets a null pointer array rather than the address of an
            // empty vector.
            b.data32 = ptrs[p].empty() ? nullptr : ptrs[p].data();
            b.channel_count = channels[p];
            ports.push_back(b);
        }
    };
    make(input_channels, in_data_, in_ptrs_, in_ports_);
    make(output_channels, out_data_, out_ptrs_, out_ports_);
}

clap_process_t AudioBlock::process_record(const InputEvents& in, const OutputEvents& out,
                                          const clap_event_transport_t* transport, int64_t steady_time) {
    // The record points into this block and both event lists, so it is valid only while they live.
    clap_process_t p{};
    p.steady_time = steady_time;
    p.frames_count = frames_;
    p.transport = transport;
    // Empty port lists are passed as null pointers with count 0.
    p.audio_inputs = in_ports_.empty() ? nullptr : in_ports_.data();
    p.audio_outputs = out_ports_.empty() ? nullptr : out_ports_.data();
    p.audio_inputs_count = static_cast<uint32_t>(in_ports_.size());
    p.audio_outputs_count = static_cast<uint32_t>(out_ports_.size());
    p.in_events = in.list();
    p.out_events = out.list();
    return p;
}

// ---- streams ---------------------------------------------------------------------------

MemoryOStream::MemoryOStream() {
    stream.ctx = this;
    stream.write = [](const clap_ostream_t* s, const void* buffer, uint64_t size) -> int64_t {
        auto& self = *static_cast<MemoryOStream*>(s->ctx);
        // With `fail` set, every write answers -1 and nothing is stored.
        if (self.fail) return -1;
        uint64_t n = size;
        // A positive `max_chunk` caps each write, making the plug-in loop on short writes.
        // Example: max_chunk 3 and a 10-byte write store 3 bytes and answer 3.
        if (self.max_chunk > 0) n = std::min<uint64_t>(n, static_cast<uint64_t>(self.max_chunk));
        const auto* bytes = static_cast<const uint8_t*>(buffer);
        self.bytes.insert(self.bytes.end(), bytes, bytes + n);
        return static_cast<int64_t>(n);
    };
}

MemoryIStream::MemoryIStream(std::vector<uint8_t> data) : bytes(std::move(data)) {
    stream.ctx = this;
    stream.read = [](const clap_istream_t* s, void* buffer, uint64_t size) -> int64_t {
        auto& self = *static_cast<MemoryIStream*>(s->ctx);
        // Never reads past the end: with 10 bytes, pos 8 and a request for 4, n is 2; at the end n
        // is 0, which reads as end of stream.
        uint64_t n = std::min<uint64_t>(size, self.bytes.size() - self.pos);
        if (self.max_chunk > 0) n = std::min<uint64_t>(n, static_cast<uint64_t>(self.max_chunk));
        // A zero-byte read skips the copy.
        if (n) std::memcpy(buffer, self.bytes.data() + self.pos, n);
        self.pos += n;
        return static_cast<int64_t>(n);
    };
}

// ---- host ------------------------------------------------------------------------------

namespace {
// Depth of AudioScopes on this thread; nested scopes count, and any non-zero depth makes the main
// thread count as the audio thread.
thread_local int g_audio_scope = 0;
}

TestHost::AudioScope::AudioScope() {
    ++g_audio_scope;
}
TestHost::AudioScope::~AudioScope() {
    --g_audio_scope;
}

// The constructing thread becomes the main thread. The four null fields are name, vendor, url and
// version, filled by `set_identity` just below.
TestHost::TestHost(HostKind kind) : kind_(kind), main_thread_(std::this_thread::get_id()) {
    host_ = {CLAP_VERSION,
             this,
             nullptr,
             nullptr,
             nullptr,
             nullptr,
             &c_get_extension,
             &c_request_restart,
             &c_request_process,
             &c_request_callback};
    set_identity("Test Host", "Vremo Audio Tests", "https://example.invalid", "1.0");

    // Captureless lambdas convert to the C function pointers; each finds its host through
    // `host_data` via `self`. Logging takes the mutex because the plug-in may log from any thread;
    // a null message is stored as empty.
    log_ext_.log = [](const clap_host_t* h, clap_log_severity severity, const char* msg) {
        auto& self = TestHost::self(h);
        std::lock_guard lock(self.mutex_);
        self.logs_.push_back({severity, msg ? msg : ""});
    };
    // Both checks follow `is_main_thread` and `is_audio_thread`, so an AudioScope on the main
    // thread answers as audio.
    thread_check_ext_.is_main_thread = [](const clap_host_t* h) {
        return TestHost::self(h).is_main_thread();
    };
    thread_check_ext_.is_audio_thread = [](const clap_host_t* h) {
        return TestHost::self(h).is_audio_thread();
    };
    // Rescan and clear are accepted and ignored; only flush requests and latency changes are
    // counted.
    params_ext_.rescan = [](const clap_host_t*, uint32_t) {};
    params_ext_.clear = [](const clap_host_t*, clap_id, uint32_t) {};
    params_ext_.request_flush = [](const clap_host_t* h) { ++TestHost::self(h).flush_requests_; };
    latency_ext_.changed = [](const clap_host_t* h) { ++TestHost::self(h).latency_changes_; };
    auto record = [](const clap_host_t* h, UndoCall call) {
        auto& self = TestHost::self(h);
        std::lock_guard lock(self.mutex_);
        self.undo_calls_.push_back(std::move(call));
    };
    // A static copy lets the captureless undo lambdas below call `record` without capturing it,
    // which keeps them convertible to C function pointers.
    static decltype(record) s_record = record;
    undo_ext_.begin_change = [](const clap_host_t* h) { s_record(h, {"begin"}); };
    undo_ext_.cancel_change = [](const clap_host_t* h) { s_record(h, {"cancel"}); };
    undo_ext_.change_made = [](const clap_host_t* h, const char* name, const void* delta, size_t size,
                               bool can_undo) {
        const auto* bytes = static_cast<const uint8_t*>(delta);
        // The delta is copied, so the plug-in's buffer need not outlive the call; a null name is
        // stored as "<null>" to tell it from an empty one.
        s_record(h,
                 {"change_made", bytes ? std::vector<uint8_t>(bytes, bytes + size) : std::vector<uint8_t>(),
                  name ? name : "<null>", can_undo});
    };
    gui_ext_.resize_hints_changed = [](const clap_host_t*) {};
    // Every request is recorded; the answer is whatever `accept_resize_` holds at that moment.
    gui_ext_.request_resize = [](const clap_host_t* h, uint32_t width, uint32_t height) {
        auto& self = TestHost::self(h);
        std::lock_guard lock(self.mutex_);
        self.resize_requests_.emplace_back(width, height);
        return self.accept_resize_.load();
    };
    gui_ext_.request_show = [](const clap_host_t*) { return true; };
    gui_ext_.request_hide = [](const clap_host_t*) { return true; };
    gui_ext_.closed = [](const clap_host_t* h, bool was_destroyed) {
        auto& self = TestHost::self(h);
        std::lock_guard lock(self.mutex_);
        self.gui_closed_calls_.push_back(was_destroyed);
    };
    // A registration inside `on_timer` is recorded as a misuse but may still succeed. Ids come
    // from a counter and the first firing is one period after the current clock. Example: clock
    // 100 and period 50 give due 150.
    timer_ext_.register_timer = [](const clap_host_t* h, uint32_t period_ms, clap_id* id) {
        auto& self = TestHost::self(h);
        if (self.in_on_timer_) self.misuses_.push_back("register_timer inside on_timer");
        if (!self.may_register("register_timer", self.timer_extension_read_) || !id) return false;
        *id = self.next_timer_id_++;
        self.timers_.push_back({*id, period_ms, self.clock_ms_.load() + period_ms});
        return true;
    };
    timer_ext_.unregister_timer = [](const clap_host_t* h, clap_id id) {
        auto& self = TestHost::self(h);
        if (self.in_on_timer_) self.misuses_.push_back("unregister_timer inside on_timer");
        if (self.in_init_) self.misuses_.push_back("unregister_timer inside init");
        // Unregistering inside `on_timer` or `init` is recorded, yet the timer is still removed;
        // an unknown id answers false.
        return std::erase_if(self.timers_, [&](const Timer& t) { return t.id == id; }) > 0;
    };
    fd_ext_.register_fd = [](const clap_host_t* h, int fd, clap_posix_fd_flags_t flags) {
        auto& self = TestHost::self(h);
        // Asking for more than reading is recorded, and the registration still goes through
        // `may_register`.
        if (flags != CLAP_POSIX_FD_READ) self.misuses_.push_back("register_fd for more than reading");
        if (!self.may_register("register_fd", self.fd_extension_read_)) return false;
        self.descriptors_.push_back(fd);
        return true;
    };
    fd_ext_.modify_fd = [](const clap_host_t* h, int, clap_posix_fd_flags_t) {
        // Every call is recorded as a misuse and refused.
        TestHost::self(h).misuses_.push_back("modify_fd");
        return false;
    };
    fd_ext_.unregister_fd = [](const clap_host_t* h, int fd) {
        auto& self = TestHost::self(h);
        if (self.in_on_fd_) self.misuses_.push_back("unregister_fd inside on_fd");
        if (self.in_init_) self.misuses_.push_back("unregister_fd inside init");
        // Removes every entry equal to `fd`; answers false when none was registered.
        return std::erase(self.descriptors_, fd) > 0;
    };
    undo_ext_.undo = [](const clap_host_t*) {};
    undo_ext_.redo = [](const clap_host_t*) {};
    undo_ext_.set_wants_context_updates = [](const clap_host_t*, bool) {};
}

// Keeps copies of the texts in members and points the host fields at them, so callers' strings
// need not outlive the call; a null text leaves its field null.
void TestHost::set_identity(const char* name, const char* vendor, const char* url, const char* version) {
    auto assign = [](std::string& store, const char* text, const char*& field) {
        if (text) {
            store = text;
            field = store.c_str();
        } else {
            field = nullptr;
        }
    };
    assign(name_, name, host_.name);
    assign(vendor_, vendor, host_.vendor);
    assign(url_, url, host_.url);
    assign(version_, version, host_.version);
}

void TestHost::offer_extension(const std::string& id, bool offered) {
    // Erasing first means repeated calls never duplicate an id, and offering an extension again
    // simply lifts its refusal.
    std::erase(refused_extensions_, id);
    if (!offered) refused_extensions_.push_back(id);
}

const void* TestHost::c_get_extension(const clap_host_t* host, const char* id) {
    auto& self = TestHost::self(host);
    // Refused extensions answer null before any match; timer and descriptor support are served
    // only by host kinds that offer them.
    if (!id) return nullptr;
    if (std::find(self.refused_extensions_.begin(), self.refused_extensions_.end(), id) !=
        self.refused_extensions_.end())
        return nullptr;
    if (!std::strcmp(id, CLAP_EXT_LOG)) return &self.log_ext_;
    if (!std::strcmp(id, CLAP_EXT_THREAD_CHECK)) return &self.thread_check_ext_;
    if (!std::strcmp(id, CLAP_EXT_PARAMS)) return &self.params_ext_;
    if (!std::strcmp(id, CLAP_EXT_LATENCY)) return &self.latency_ext_;
    if (!std::strcmp(id, CLAP_EXT_UNDO)) return &self.undo_ext_;
    if (!std::strcmp(id, CLAP_EXT_GUI)) return &self.gui_ext_;
    if (!std::strcmp(id, CLAP_EXT_TIMER_SUPPORT) && self.kind_.serves_timers) return &self.timer_ext_;
    if (!std::strcmp(id, CLAP_EXT_POSIX_FD_SUPPORT) && self.kind_.serves_descriptors) return &self.fd_ext_;
    return nullptr;
}

void TestHost::c_request_callback(const clap_host_t* host) {
    auto& self = TestHost::self(host);
    // May be called from any thread: the call counts as main or other, and additionally as audio
    // inside an AudioScope.
    if (self.is_main_thread())
        ++self.callbacks_main_;
    else
        ++self.callbacks_other_;
    if (g_audio_scope > 0) ++self.callbacks_audio_;
    int64_t unanswered = -1;
    // Stores the time only when no request is unanswered (-1), so latency runs from the earliest
    // unserved request. Example: requests at 10 and 30 before any answer keep 10.
    self.requested_at_ms_.compare_exchange_strong(unanswered, self.clock_ms_.load());
    // `pump` and `idle` consume this flag.
    self.callback_pending_ = true;
}

bool TestHost::is_main_thread() const {
    // The main thread stops counting as main inside an AudioScope.
    return std::this_thread::get_id() == main_thread_ && g_audio_scope == 0;
}
bool TestHost::is_audio_thread() const {
    // Any thread other than the main one counts as audio.
    return g_audio_scope > 0 || std::this_thread::get_id() != main_thread_;
}

std::vector<bool> TestHost::gui_closed_calls() const {
    // Each getter returns a copy taken under the mutex, since the plug-in may be adding to these
    // lists from another thread.
    std::lock_guard lock(mutex_);
    return gui_closed_calls_;
}

std::vector<LogEntry> TestHost::logs() const {
    std::lock_guard lock(mutex_);
    return logs_;
}

void TestHost::clear_logs() {
    std::lock_guard lock(mutex_);
    logs_.clear();
}

std::vector<TestHost::UndoCall> TestHost::take_undo_calls() {
    std::lock_guard lock(mutex_);
    // Hands over the recorded calls and leaves the list empty.
    return std::exchange(undo_calls_, {});
}

std::vector<std::pair<uint32_t, uint32_t>> TestHost::resize_requests() const {
    std::lock_guard lock(mutex_);
    return resize_requests_;
}

void TestHost::reset_counters() {
    // Logs, timers, descriptors, misuses and latencies are left untouched.
    callbacks_main_ = callbacks_other_ = callbacks_audio_ = flush_requests_ = latency_changes_ = 0;
    callback_pending_ = false;
}

bool TestHost::may_register(const char* what, bool extension_read) {
    // A host that throws here (a C++ host's logic error) would end the
    // process: the fault is recorded and the registration refused instead.
    if (in_init_)
        misuses_.push_back(std::string(what) + " inside init");
    else if (!extension_read)
        misuses_.push_back(std::string(what) + " before the plug-in's extension was read");
    else if (refusal_ == Refusal::Throws)
        throw std::runtime_error(std::string(what) + " before the host is ready");
    else
        return refusal_ == Refusal::Accepts;
    return false;
}

void TestHost::initialising(const clap_plugin_t* plugin, bool inside) {
    // Called with true before `init` and false after. Extensions are read on the call whose
    // `inside` differs from `reads_extensions_after_init`: with it false, they are read before
    // `init`; with it true, after.
    in_init_ = inside;
    if (inside == kind_.reads_extensions_after_init) return;
    timer_extension_read_ = plugin->get_extension(plugin, CLAP_EXT_TIMER_SUPPORT) != nullptr;
    fd_extension_read_ = plugin->get_extension(plugin, CLAP_EXT_POSIX_FD_SUPPORT) != nullptr;
}

bool TestHost::answers_request() {
    // Every request taken counts. `FirstRequestOnly` answers only the 1st; `EveryOtherRequest`
    // answers the 1st, 3rd, 5th and so on.
    ++requests_taken_;
    switch (kind_.answers) {
    case Answers::AllRequests: return true;
    case Answers::NoRequest: return false;
    case Answers::FirstRequestOnly: return requests_taken_ == 1;
    case Answers::EveryOtherRequest: return requests_taken_ % 2 == 1;
    }
    return false;
}

int TestHost::pump(const clap_plugin_t* plugin, int limit) {
    const auto stand_in = [&] {
        // Stands in for an unanswered request: serve ready descriptors, waiting when a timer
        // descriptor is armed, or else fire the earliest timer whatever its due time.
        return serve_descriptors(plugin, true) > 0 ||
               fire_next_timer(plugin, std::numeric_limits<int64_t>::max());
    };
    const auto* params =
        static_cast<const clap_plugin_params_t*>(plugin->get_extension(plugin, CLAP_EXT_PARAMS));
    int n = 0;
    // `exchange` consumes the flag, so a request made during the calls below sets it again and is
    // seen on the next pass, up to `limit` passes.
    while (n < limit && callback_pending_.exchange(false)) {
        if (answers_request()) {
            requested_at_ms_ = -1;
            // An answered request clears the latency mark, so it is not counted as timer latency.
            plugin->on_main_thread(plugin);
        } else if (!stand_in()) {
            // Nothing of the plug-in's is registered: the host's loop goes on,
            // calling the plug-in as hosts do, until something is.
            bool served = false;
            // Steps the clock until the plug-in registers a timer or descriptor and one is served,
            // or until kHostLoopLimitMs has passed.
            for (int64_t waited = 0;
                 !served && timers_.empty() && descriptors_.empty() && waited < kHostLoopLimitMs;
                 waited += kHostLoopStepMs) {
                clock_ms_ += kHostLoopStepMs;
                // Querying the parameters gives the plug-in code a chance to run from the host's
                // loop and register.
                if (params) (void)params->count(plugin);
                served = stand_in();
            }
            // Nothing will wake: the request was served by an earlier call.
            if (!served && !stand_in()) continue;
        }
        ++n;
    }
    return n;
}

int TestHost::idle(const clap_plugin_t* plugin, std::chrono::milliseconds duration) {
    // Simulates `duration` of host time and returns the descriptor and timer wakeups it caused.
    // Example: from clock 0, one timer of period 50 due at 50, idling 120 fires at 50 and 100,
    // returns 2 and leaves the clock at 120.
    const int before = wakeups_;
    const int64_t end = clock_ms_.load() + duration.count();
    for (;;) {
        // A host that answers only some requests is left to pump, which counts them.
        if (kind_.answers == Answers::AllRequests && callback_pending_.exchange(false))
            plugin->on_main_thread(plugin);
        (void)serve_descriptors(plugin, false);
        // Timers due after `end` are not fired; each firing moves the clock forward to its due
        // time.
        if (!fire_next_timer(plugin, end)) break;
    }
    clock_ms_ = end;
    return wakeups_ - before;
}

int TestHost::serve_descriptors(const clap_plugin_t* plugin, bool wait) {
    // Polls every registered descriptor once and calls `on_fd` for each readable one, returning
    // how many were readable.
    if (descriptors_.empty()) return 0;
    std::vector<pollfd> fds;
    // A timer descriptor that is armed will be ready; any other descriptor
    // is ready by the time its request reaches the host, or will not be:
    // waiting is for a state, not for a time.
    bool armed = false;
    for (int fd : descriptors_) {
        fds.push_back({fd, POLLIN, 0});
        itimerspec left{};
        // `timerfd_gettime` fails on descriptors that are not timers, so only an armed timer
        // descriptor allows a wait.
        if (::timerfd_gettime(fd, &left) == 0 && (left.it_value.tv_sec != 0 || left.it_value.tv_nsec != 0))
            armed = true;
    }
    // Waits up to 10 s only when asked and some timer is armed; an error or timeout answers 0.
    if (::poll(fds.data(), fds.size(), wait && armed ? 10'000 : 0) <= 0) return 0;
    const auto* ext = static_cast<const clap_plugin_posix_fd_support_t*>(
        plugin->get_extension(plugin, CLAP_EXT_POSIX_FD_SUPPORT));
    int ready = 0;
    // Walks the local poll list, so the plug-in unregistering a descriptor inside `on_fd` does not
    // disturb this loop.
    for (const auto& p : fds) {
        if (!(p.revents & POLLIN)) continue;
        ++ready;
        ++wakeups_;
        // A descriptor wakeup clears the latency mark without recording a latency.
        requested_at_ms_ = -1;
        in_on_fd_ = true;
        if (ext && ext->on_fd) ext->on_fd(plugin, p.fd, CLAP_POSIX_FD_READ);
        in_on_fd_ = false;
    }
    return ready;
}

bool TestHost::fire_next_timer(const clap_plugin_t* plugin, int64_t limit_ms) {
    // Fires the timers due by the earliest due time, provided that time is not after `limit_ms`;
    // answers false when nothing fired.
    if (timers_.empty()) return false;
    const int64_t due = std::min_element(timers_.begin(), timers_.end(), [](const Timer& a, const Timer& b) {
                            return a.due_ms < b.due_ms;
                        })->due_ms;
    if (due > limit_ms) return false;
    // The clock only moves forward: a clock already past `due` stays where it is.
    clock_ms_ = std::max(clock_ms_.load(), due);
    const auto* ext = static_cast<const clap_plugin_timer_support_t*>(
        plugin->get_extension(plugin, CLAP_EXT_TIMER_SUPPORT));
    // Walked as a host walks its list: ids first, each looked up again.
    std::vector<clap_id> fired;
    for (auto& t : timers_)
        if (t.due_ms <= clock_ms_) {
            fired.push_back(t.id);
            // Rescheduled from its due time, not the clock, so phase is kept. Example: due 100,
            // period 50, clock 180 gives 150, which fires on the next call.
            t.due_ms += t.period_ms;
        }
    for (clap_id id : fired) {
        // `exchange` clears the mark, so only the first timer fired after a request records its
        // latency.
        const int64_t requested = requested_at_ms_.exchange(-1);
        if (requested >= 0) timer_latencies_ms_.push_back(clock_ms_ - requested);
        ++wakeups_;
        in_on_timer_ = true;
        if (ext && ext->on_timer) ext->on_timer(plugin, id);
        in_on_timer_ = false;
    }
    return true;
}

std::vector<std::string> TestHost::registration_faults() const {
    // Anything still registered when this is called is listed as a fault beside the recorded
    // misuses.
    auto faults = misuses_;
    for (const auto& t : timers_)
        faults.push_back("timer " + std::to_string(t.id) + " still registered");
    for (int fd : descriptors_)
        faults.push_back("descriptor " + std::to_string(fd) + " still registered");
    return faults;
}

std::vector<uint32_t> TestHost::timer_periods() const {
    // Periods come in registration order.
    std::vector<uint32_t> periods;
    for (const auto& t : timers_)
        periods.push_back(t.period_ms);
    return periods;
}

// ---- instance --------------------------------------------------------------------------

Instance::Instance(PluginLibrary& library, TestHost& host, bool init) : host_(host) {
    // Each instance initialises the entry again through `factory`; the first descriptor is the
    // plug-in created.
    const clap_plugin_factory_t* factory = library.factory();
    if (!factory) throw std::runtime_error("no plug-in factory");
    const clap_plugin_descriptor_t* d = factory->get_plugin_descriptor(factory, 0);
    plugin_ = factory->create_plugin(factory, host.clap_host(), d->id);
    if (!plugin_) throw std::runtime_error("create_plugin failed");
    // The test build reads the time from the host's clock, which the test moves.
    if (auto use_clock =
            reinterpret_cast<brindlewick_test_use_clock_fn>(library.symbol("brindlewick_test_use_clock")))
        use_clock(plugin_, &TestHost::c_clock_ms, &host);
    // With `init` false the instance stays created but uninitialised.
    if (!init) return;
    // Bracketing `init` lets the host flag misuses made inside it and read the extensions at the
    // moment its kind chooses.
    host.initialising(plugin_, true);
    init_ok_ = plugin_->init(plugin_);
    host.initialising(plugin_, false);
    // What hosts do next: look at the parameters.
    if (const auto* ext = params(); init_ok_ && ext) (void)ext->count(plugin_);
}

Instance::~Instance() {
    // Deactivation comes before `destroy`, and only when `activate` succeeded.
    if (active_) deactivate();
    plugin_->destroy(plugin_);
}

bool Instance::activate(double rate, uint32_t min_frames, uint32_t max_frames) {
    active_ = plugin_->activate(plugin_, rate, min_frames, max_frames);
    return active_;
}

void Instance::deactivate() {
    plugin_->deactivate(plugin_);
    active_ = false;
}

clap_process_status Instance::process(AudioBlock& block, const InputEvents& in, OutputEvents& out,
                                      const clap_event_transport_t* transport) {
    // The scope marks this thread as the audio thread for the call, so the plug-in's thread checks
    // and callback requests see audio.
    TestHost::AudioScope scope;
    const clap_process_t p = block.process_record(in, out, transport);
    return plugin_->process(plugin_, &p);
}

void Instance::reset() {
    // Reset is a call on the audio thread, so it runs inside an AudioScope too.
    TestHost::AudioScope scope;
    plugin_->reset(plugin_);
}

void Instance::flush(const InputEvents& in, OutputEvents& out) {
    const auto* ext = params();
    if (!ext) return;
    // An active plug-in is flushed as from the audio thread, an inactive one from the main thread.
    if (active_) {
        TestHost::AudioScope scope;
        ext->flush(plugin_, in.list(), out.list());
    } else {
        ext->flush(plugin_, in.list(), out.list());
    }
}

std::optional<double> Instance::param_value(clap_id id) const {
    const auto* ext = params();
    double v = 0.0;
    // Answers nullopt when the plug-in has no parameters extension or refuses the id.
    if (!ext || !ext->get_value(plugin_, id, &v)) return std::nullopt;
    return v;
}

clap_id Instance::param_id(const std::string& name) const {
    const auto* ext = params();
    for (uint32_t i = 0; ext && i < ext->count(plugin_); ++i) {
        clap_param_info_t info{};
        // Matches a parameter's name or its id written in decimal, first match in index order.
        // Example: "3" finds the parameter with id 3 unless an earlier one is named "3".
        if (ext->get_info(plugin_, i, &info) && (name == info.name || name == std::to_string(info.id)))
            return info.id;
    }
    // No match, or no parameters extension, answers the invalid id.
    return CLAP_INVALID_ID;
}

std::optional<std::vector<uint8_t>> Instance::save_state(int64_t max_chunk) const {
    const auto* ext = state();
    if (!ext) return std::nullopt;
    MemoryOStream out;
    // A positive `max_chunk` makes the stream accept short writes, so the plug-in's write loop is
    // exercised.
    out.max_chunk = max_chunk;
    if (!ext->save(plugin_, &out.stream)) return std::nullopt;
    return out.bytes;
}

bool Instance::load_state(const std::vector<uint8_t>& bytes, int64_t max_chunk) const {
    const auto* ext = state();
    if (!ext) return false;
    // The stream reads from its own copy of the bytes; `max_chunk` likewise forces short reads.
    MemoryIStream in(bytes);
    in.max_chunk = max_chunk;
    return ext->load(plugin_, &in.stream);
}

// ---- test hooks ------------------------------------------------------------------------

TestHooks::TestHooks(const PluginLibrary& library) {
    auto fn = reinterpret_cast<brindlewick_test_hooks_fn>(library.symbol("brindlewick_test_hooks"));
    // Throws unless the library exports the hooks; the table it returns is used for as long as the
    // library stays loaded.
    if (!fn) throw std::runtime_error("the plug-in exports no test hooks");
    hooks_ = fn();
}

bool TestHooks::open_editor(const Instance& instance) const {
    return hooks_->open_editor(instance.plugin());
}

void TestHooks::close_editor(const Instance& instance) const {
    hooks_->close_editor(instance.plugin());
}

bool TestHooks::post(const Instance& instance, std::string_view text) const {
    return hooks_->post_message(instance.plugin(), text.data(), text.size());
}

std::vector<std::string> TestHooks::read_scripts(const Instance& instance, uint32_t kind) const {
    std::vector<std::string> out;
    const uint32_t n = hooks_->script_count(instance.plugin(), kind);
    for (uint32_t i = 0; i < n; ++i) {
        // A first call with no buffer answers the full length; the second copies into a string of
        // exactly that size.
        std::string text(hooks_->copy_script(instance.plugin(), kind, i, nullptr, 0), '\0');
        hooks_->copy_script(instance.plugin(), kind, i, text.data(), text.size());
        out.push_back(std::move(text));
    }
    return out;
}

std::vector<std::string> TestHooks::initialization_scripts(const Instance& instance) const {
    return read_scripts(instance, BRINDLEWICK_TEST_INITIALIZATION_SCRIPTS);
}

std::vector<std::string> TestHooks::scripts(const Instance& instance) const {
    return read_scripts(instance, BRINDLEWICK_TEST_EVALUATED_SCRIPTS);
}

void TestHooks::clear_scripts(const Instance& instance) const {
    hooks_->clear_scripts(instance.plugin());
}

void TestHooks::display_error(const Instance& instance, const char* text) const {
    hooks_->display_error(instance.plugin(), text);
}

void TestHooks::capture_log(const char* filter) const {
    hooks_->capture_log(filter);
}

std::string TestHooks::take_log() const {
    for (;;) {
        // A first call without room answers the length; the second gets 256 extra bytes for lines
        // logged in between, and the loop asks again if even that was too small.
        std::string text(hooks_->take_log(nullptr, 0) + 256, '\0');
        const size_t size = hooks_->take_log(text.data(), text.size());
        if (size <= text.size()) {
            text.resize(size);
            return text;
        }
    }
}

void TestHooks::use_platform(const Instance& instance, uint32_t platform) const {
    hooks_->use_platform(instance.plugin(), platform);
}

std::vector<std::string> TestHooks::posted_texts(const Instance& instance) const {
    return read_scripts(instance, BRINDLEWICK_TEST_POSTED_TEXTS);
}

bool TestHooks::evaluate_script(const Instance& instance, const char* script) const {
    return hooks_->evaluate_script(instance.plugin(), script);
}

void TestHooks::fail_builds(const Instance& instance, const char* error) const {
    hooks_->fail_builds(instance.plugin(), error);
}

void TestHooks::lose_view(const Instance& instance) const {
    hooks_->lose_view(instance.plugin());
}

std::string TestHooks::describe_view(const Instance& instance) const {
    std::string text(hooks_->describe_view(instance.plugin(), nullptr, 0), '\0');
    // Sized by a first call without room, then trimmed to what the second call answers.
    text.resize(hooks_->describe_view(instance.plugin(), text.data(), text.size()));
    return text;
}

std::string TestHooks::request_scheme(const Instance& instance, const char* scheme,
                                      const char* method) const {
    // The handler runs once per call, so the buffer must hold any answer.
    std::string text(4u << 20, '\0');
    const size_t size = hooks_->request_scheme(instance.plugin(), scheme, method, text.data(), text.size());
    // An answer larger than the 4 MiB buffer (4,194,304 bytes) throws rather than coming back
    // truncated.
    if (size > text.size()) throw std::runtime_error("scheme answer larger than the test buffer");
    text.resize(size);
    return text;
}

std::vector<std::string> TestHooks::native_calls(const Instance& instance) const {
    return read_scripts(instance, BRINDLEWICK_TEST_NATIVE_CALLS);
}

bool TestHooks::native_event(const Instance& instance, const std::string& event) const {
    return hooks_->native_event(instance.plugin(), event.c_str());
}

void TestHooks::open_context_menu(const Instance& instance, const std::string& menu, double x,
                                  double y) const {
    hooks_->open_context_menu(instance.plugin(), menu.c_str(), x, y);
}

bool TestHooks::open_save_dialog(const Instance& instance, const std::string& request) const {
    return hooks_->open_save_dialog(instance.plugin(), request.c_str());
}

std::string TestHooks::take_native_answers(const Instance& instance) const {
    for (;;) {
        // Same sizing as `take_log`: a length query, then a copy with 256 bytes of slack, repeated
        // until the answer fits.
        std::string text(hooks_->take_native_answers(instance.plugin(), nullptr, 0) + 256, '\0');
        const size_t size = hooks_->take_native_answers(instance.plugin(), text.data(), text.size());
        if (size <= text.size()) {
            text.resize(size);
            return text;
        }
    }
}

} // namespace test_host
