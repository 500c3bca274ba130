// A CLAP host for tests: loads a built .clap with dlopen and drives it only
// through the C ABI, as a DAW does.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/clap/clap_abi.hpp"

struct brindlewick_test_hooks;

namespace test_host {

// The path of the plug-in under test (set by the build).
std::string plugin_path();
// The path of the framework's small test product.
std::string fake_product_path();
// The path of the product's test build, which also exports the test hooks.
std::string test_plugin_path();
// The data folder (XDG_DATA_HOME) of the instances the tests create.
const std::filesystem::path& data_home();

class PluginLibrary {
  public:
    explicit PluginLibrary(const std::string& path = plugin_path());
    ~PluginLibrary();
    PluginLibrary(const PluginLibrary&) = delete;
    PluginLibrary& operator=(const PluginLibrary&) = delete;

    const clap_plugin_entry_t& entry() const { return *entry_; }
    // An exported symbol, or null.
    void* symbol(const char* name) const;
    // init + get_factory; the destructor deinits as often as init succeeded here.
    const clap_plugin_factory_t* factory();

  private:
    void* handle_ = nullptr;
    const clap_plugin_entry_t* entry_ = nullptr;
    int inits_ = 0;
};

// ---- event lists ----------------------------------------------------------------------

class InputEvents {
  public:
    InputEvents();
    void add_value(uint32_t time, clap_id id, double value, int32_t note_id = -1);
    void add_mod(uint32_t time, clap_id id, double amount, int32_t note_id = -1);
    void add_transport(uint32_t time, double tempo, uint32_t flags = CLAP_TRANSPORT_HAS_TEMPO);
    void add_raw(const void* event, size_t size);
    void clear() { events_.clear(); }
    size_t size() const { return events_.size(); }
    const clap_input_events_t* list() const { return &list_; }

  private:
    static uint32_t c_size(const clap_input_events_t* list);
    static const clap_event_header_t* c_get(const clap_input_events_t* list, uint32_t index);
    std::vector<std::vector<uint8_t>> events_;
    clap_input_events_t list_;
};

class OutputEvents {
  public:
    OutputEvents();
    // Refuse every push after `n` accepted ones (negative: accept all).
    void refuse_after(int n) { refuse_after_ = n; }
    void clear() { events_.clear(); }
    const std::vector<std::vector<uint8_t>>& events() const { return events_; }
    const clap_output_events_t* list() const { return &list_; }
    // (type, param id, value) of each recorded parameter event.
    struct ParamEvent {
        uint16_t type;
        clap_id id;
        double value;
        bool operator==(const ParamEvent&) const = default;
    };
    std::vector<ParamEvent> param_events() const;

  private:
    static bool c_try_push(const clap_output_events_t* list, const clap_event_header_t* event);
    std::vector<std::vector<uint8_t>> events_;
    int refuse_after_ = -1;
    clap_output_events_t list_;
};

// ---- audio --------------------------------------------------------------------------

// Owns the buffers of one process call: ports of float channels.
class AudioBlock {
  public:
    AudioBlock(uint32_t frames, std::vector<uint32_t> input_channels = {2},
               std::vector<uint32_t> output_channels = {2});
    uint32_t frames() const { return frames_; }
    float* input(uint32_t port, uint32_t channel) { return in_data_[port][channel].data(); }
    float* output(uint32_t port, uint32_t channel) { return out_data_[port][channel].data(); }
    std::vector<clap_audio_buffer_t>& input_ports() { return in_ports_; }
    std::vector<clap_audio_buffer_t>& output_ports() { return out_ports_; }
    // Fills a process record for this block.
    clap_process_t process_record(const InputEvents& in, const OutputEvents& out,
                                  const clap_event_transport_t* transport = nullptr,
                                  int64_t steady_time = -1);

  private:
    uint32_t frames_;
    std::vector<std::vector<std::vector<float>>> in_data_, out_data_;
    std::vector<std::vector<float*>> in_ptrs_, out_ptrs_;
    std::vector<clap_audio_buffer_t> in_ports_, out_ports_;
};

// ---- streams -------------------------------------------------------------------------

struct MemoryOStream {
    std::vector<uint8_t> bytes;
    int64_t max_chunk = -1; // accept at most this many bytes per write
    bool fail = false;
    clap_ostream_t stream;
    MemoryOStream();
};

struct MemoryIStream {
    std::vector<uint8_t> bytes;
    size_t pos = 0;
    int64_t max_chunk = -1; // answer at most this many bytes per read
    clap_istream_t stream;
    explicit MemoryIStream(std::vector<uint8_t> data);
};

// ---- host ----------------------------------------------------------------------------

// How a host gets the plug-in's main-thread work done. One that does not
// answer request_callback may still call the plug-in from its main loop
// through timer support (on a clock the test moves) or descriptor support
// (on the real descriptors, which pump waits for). Some hosts read the
// plug-in's extensions only once its init has returned, and refuse a
// registration before.
enum class Answers { AllRequests, NoRequest, FirstRequestOnly, EveryOtherRequest };
struct HostKind {
    const char* name;
    Answers answers;
    bool serves_timers;
    bool serves_descriptors;
    bool reads_extensions_after_init = false;
};
inline constexpr HostKind kAnswersCallbacks{"AnswersCallbacks", Answers::AllRequests, false, false};
inline constexpr HostKind kAnswersAndServesBoth{"AnswersAndServesBoth", Answers::AllRequests, true, true};
inline constexpr HostKind kOnlyTimers{"OnlyTimers", Answers::NoRequest, true, false};
inline constexpr HostKind kOnlyDescriptors{"OnlyDescriptors", Answers::NoRequest, false, true};
inline constexpr HostKind kTimersAndDescriptors{"TimersAndDescriptors", Answers::NoRequest, true, true};
inline constexpr HostKind kReadsExtensionsAfterInit{"ReadsExtensionsAfterInit", Answers::NoRequest, true,
                                                    true, true};
inline constexpr HostKind kAnswersOnceThenStops{"AnswersOnceThenStops", Answers::FirstRequestOnly, true,
                                                false};
inline constexpr HostKind kAnswersEveryOther{"AnswersEveryOther", Answers::EveryOtherRequest, false, true};
inline constexpr HostKind kNeither{"Neither", Answers::NoRequest, false, false};
// The kinds in which every tick the plug-in asks for runs: the table the
// behaviour tests that depend on ticks run over.
inline constexpr std::array kTickingHosts{
    kAnswersCallbacks,         kOnlyTimers,           kOnlyDescriptors,  kTimersAndDescriptors,
    kReadsExtensionsAfterInit, kAnswersOnceThenStops, kAnswersEveryOther};
// For INSTANTIATE_TEST_SUITE_P.
struct HostKindName {
    template <class Info> std::string operator()(const Info& info) const { return info.param.name; }
};

struct LogEntry {
    clap_log_severity severity;
    std::string message;
};

class TestHost {
  public:
    explicit TestHost(HostKind kind = kAnswersCallbacks);
    TestHost(const TestHost&) = delete;
    TestHost& operator=(const TestHost&) = delete;

    const clap_host_t* clap_host() const { return &host_; }

    // Host identity texts (null pointers allowed).
    void set_identity(const char* name, const char* vendor, const char* url, const char* version);
    // Which host extensions get_extension answers (all by default).
    void offer_extension(const std::string& id, bool offered);
    void remove_get_extension() { host_.get_extension = nullptr; }

    // Records
    std::vector<LogEntry> logs() const;
    void clear_logs();
    int callback_requests_from_main() const { return callbacks_main_.load(); }
    int callback_requests_from_other() const { return callbacks_other_.load(); }
    // Requests made inside an AudioScope (the plug-in's audio thread), not by
    // its own background threads.
    int callback_requests_from_audio() const { return callbacks_audio_.load(); }
    bool callback_pending() const { return callback_pending_.load(); }
    int flush_requests() const { return flush_requests_.load(); }
    int latency_changes() const { return latency_changes_.load(); }
    void reset_counters();

    // Chooses the kind; only before an instance is created.
    void set_kind(HostKind kind) { kind_ = kind; }
    const HostKind& kind() const { return kind_; }

    // Runs the host's main loop while a callback is pending (at most `limit`
    // turns): calls on_main_thread when the host answers this request;
    // otherwise calls on_fd for each registered descriptor that is ready
    // (after waiting for a timerfd that is armed), or moves the clock to the
    // next timer and calls on_timer. With nothing registered, the loop goes
    // on as a host's does, calling the plug-in on its main thread while its
    // clock moves, until something is (for at most kHostLoopLimitMs).
    int pump(const clap_plugin_t* plugin, int limit = 16);
    static constexpr int64_t kHostLoopStepMs = 50;
    static constexpr int64_t kHostLoopLimitMs = 2000;
    // The host's main loop while nothing is asked for: `duration` of the
    // timers' clock, descriptors served while ready. Answers how often it
    // woke the plug-in.
    int idle(const clap_plugin_t* plugin, std::chrono::milliseconds duration);

    // What a host does around the plug-in's init: reads its extensions (when
    // it does so before init, and again after), and refuses registrations
    // inside init or before it has read the matching extension.
    void initialising(const clap_plugin_t* plugin, bool inside);
    // Refuses every timer and descriptor registration: answers false, or
    // throws (a C++ host that is not ready for it) through the plug-in.
    enum class Refusal { Accepts, AnswersFalse, Throws };
    void refuse_registrations(Refusal refusal) { refusal_ = refusal; }

    // Timer and descriptor support records.
    int64_t clock_ms() const { return clock_ms_.load(); }
    // The clock as a C function, for the plug-in's test build.
    static int64_t c_clock_ms(void* host) { return static_cast<TestHost*>(host)->clock_ms(); }
    std::vector<uint32_t> timer_periods() const;
    size_t registered_descriptors() const { return descriptors_.size(); }
    // on_timer and on_fd calls so far.
    int wakeups() const { return wakeups_; }
    // Registrations the plug-in changed while the host walked them (inside
    // on_timer for timers, on_fd for descriptors: a crash in some hosts), and
    // what is still registered (none once every instance is destroyed).
    std::vector<std::string> registration_faults() const;
    // Fake-clock milliseconds from the oldest unanswered request to the
    // on_timer call that followed it, for each such call.
    const std::vector<int64_t>& timer_latencies_ms() const { return timer_latencies_ms_; }

    // Marks the calling thread as the host's audio thread for a scope.
    class AudioScope {
      public:
        AudioScope();
        ~AudioScope();
    };
    bool is_main_thread() const;
    bool is_audio_thread() const;

    // Undo extension records.
    struct UndoCall {
        std::string what; // "begin", "cancel", "change_made"
        std::vector<uint8_t> delta;
        std::string name;      // of a change made
        bool can_undo = false; // of a change made
    };
    // The calls made since the last take.
    std::vector<UndoCall> take_undo_calls();

    // GUI extension records: each resize request, answered with `accept_resize`.
    std::vector<std::pair<uint32_t, uint32_t>> resize_requests() const;
    void set_accept_resize(bool accept) { accept_resize_ = accept; }
    // The was_destroyed flag of each closed() call.
    std::vector<bool> gui_closed_calls() const;

  private:
    static const void* c_get_extension(const clap_host_t* host, const char* id);
    static void c_request_restart(const clap_host_t*) {}
    static void c_request_process(const clap_host_t*) {}
    static void c_request_callback(const clap_host_t* host);
    static TestHost& self(const clap_host_t* host) { return *static_cast<TestHost*>(host->host_data); }

    struct Timer {
        clap_id id;
        uint32_t period_ms;
        int64_t due_ms;
    };
    // Takes the pending request: whether this host answers it.
    bool answers_request();
    // A registration the host takes now; records a fault otherwise.
    bool may_register(const char* what, bool extension_read);
    // Calls the plug-in for every ready descriptor, after waiting for one
    // that is about to be when `wait`; answers how many were ready.
    int serve_descriptors(const clap_plugin_t* plugin, bool wait);
    // Moves the clock to the next timer due, at most to `limit_ms`, and
    // fires what is due; false when none was.
    bool fire_next_timer(const clap_plugin_t* plugin, int64_t limit_ms);

    HostKind kind_;
    clap_host_t host_;
    std::string name_, vendor_, url_, version_;
    std::thread::id main_thread_;
    std::vector<std::string> refused_extensions_;

    mutable std::mutex mutex_;
    std::vector<LogEntry> logs_;
    std::vector<UndoCall> undo_calls_;
    std::atomic<int> callbacks_main_{0}, callbacks_other_{0}, callbacks_audio_{0}, flush_requests_{0},
        latency_changes_{0};
    std::atomic<bool> callback_pending_{false};
    std::vector<std::pair<uint32_t, uint32_t>> resize_requests_;
    std::vector<bool> gui_closed_calls_;
    std::atomic<bool> accept_resize_{true};

    clap_host_log_t log_ext_;
    clap_host_thread_check_t thread_check_ext_;
    clap_host_params_t params_ext_;
    clap_host_latency_t latency_ext_;
    clap_host_undo_t undo_ext_;
    clap_host_gui_t gui_ext_;
    clap_host_timer_support_t timer_ext_;
    clap_host_posix_fd_support_t fd_ext_;

    // Timer and descriptor support: main thread only.
    std::vector<Timer> timers_;
    clap_id next_timer_id_ = 0; // some hosts start at 0
    std::atomic<int64_t> clock_ms_{0};
    std::vector<int> descriptors_;
    int wakeups_ = 0;
    bool in_on_timer_ = false, in_on_fd_ = false, in_init_ = false;
    bool timer_extension_read_ = false, fd_extension_read_ = false;
    int requests_taken_ = 0;
    Refusal refusal_ = Refusal::Accepts;
    std::vector<std::string> misuses_;
    std::atomic<int64_t> requested_at_ms_{-1}; // clock of the oldest unanswered request
    std::vector<int64_t> timer_latencies_ms_;
};

// ---- plug-in instance -------------------------------------------------------------

class Instance {
  public:
    // Creates and initialises the first plug-in of `library` for `host`.
    Instance(PluginLibrary& library, TestHost& host, bool init = true);
    ~Instance();
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    const clap_plugin_t* plugin() const { return plugin_; }
    bool init_ok() const { return init_ok_; }

    template <class Ext> const Ext* extension(const char* id) const {
        return static_cast<const Ext*>(plugin_->get_extension(plugin_, id));
    }
    const clap_plugin_params_t* params() const { return extension<clap_plugin_params_t>(CLAP_EXT_PARAMS); }
    const clap_plugin_state_t* state() const { return extension<clap_plugin_state_t>(CLAP_EXT_STATE); }

    bool activate(double rate = 48000.0, uint32_t min_frames = 1, uint32_t max_frames = 1024);
    void deactivate();
    bool active() const { return active_; }

    // process() as the host's audio thread.
    clap_process_status process(AudioBlock& block, const InputEvents& in, OutputEvents& out,
                                const clap_event_transport_t* transport = nullptr);
    // reset() as the host's audio thread.
    void reset();
    // params flush: as the audio thread while active, else as the main thread.
    void flush(const InputEvents& in, OutputEvents& out);

    // Runs on_main_thread while the plug-in asks for callbacks.
    int pump(int limit = 16) { return host_.pump(plugin_, limit); }

    std::optional<double> param_value(clap_id id) const;
    // The id of the parameter with this name or decimal id; CLAP_INVALID_ID
    // when there is none.
    clap_id param_id(const std::string& name) const;
    std::optional<std::vector<uint8_t>> save_state(int64_t max_chunk = -1) const;
    bool load_state(const std::vector<uint8_t>& bytes, int64_t max_chunk = -1) const;

  private:
    TestHost& host_;
    const clap_plugin_t* plugin_ = nullptr;
    bool init_ok_ = false;
    bool active_ = false;
};

// ---- test hooks of the test build -------------------------------------------------------

// The editor of an instance of BrindlewickTest.clap, driven as its page would.
class TestHooks {
  public:
    // Throws when the library exports no hooks.
    explicit TestHooks(const PluginLibrary& library);

    bool open_editor(const Instance& instance) const;
    void close_editor(const Instance& instance) const;
    // Posts a page message (queued; the plug-in asks for a callback).
    bool post(const Instance& instance, std::string_view text) const;
    // The scripts the last opened page was given at its creation / since.
    std::vector<std::string> initialization_scripts(const Instance& instance) const;
    std::vector<std::string> scripts(const Instance& instance) const;
    void clear_scripts(const Instance& instance) const;
    void display_error(const Instance& instance, const char* text) const;
    // Log capture with a log filter ("vremo_plugin::shell=debug"); stop with null.
    void capture_log(const char* filter) const;
    std::string take_log() const;

    // The editor platform of the instance (BRINDLEWICK_TEST_*_PLATFORM).
    void use_platform(const Instance& instance, uint32_t platform) const;
    // The texts the last page posted (tapped real platform). [any thread]
    std::vector<std::string> posted_texts(const Instance& instance) const;
    bool evaluate_script(const Instance& instance, const char* script) const;
    void fail_builds(const Instance& instance, const char* error) const;
    void lose_view(const Instance& instance) const;
    // JSON texts, as the hooks describe them; "" without a view.
    std::string describe_view(const Instance& instance) const;
    std::string request_scheme(const Instance& instance, const char* scheme, const char* method) const;
    // The native services the last view was asked for (BRINDLEWICK_TEST_NATIVE_CALLS).
    std::vector<std::string> native_calls(const Instance& instance) const;
    // Recording platform: what the view's native side reports (JSON, see the hooks).
    bool native_event(const Instance& instance, const std::string& event) const;
    void open_context_menu(const Instance& instance, const std::string& menu, double x, double y) const;
    bool open_save_dialog(const Instance& instance, const std::string& request) const;
    // {"menu": [ids], "saveDialog": [paths or null]}, taken from the instance.
    std::string take_native_answers(const Instance& instance) const;

  private:
    std::vector<std::string> read_scripts(const Instance& instance, uint32_t kind) const;
    const brindlewick_test_hooks* hooks_;
};

} // namespace test_host
