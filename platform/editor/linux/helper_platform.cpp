#include "platform/editor/linux/helper_platform.hpp"

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "platform/editor/protocol.hpp"
#include "platform/os/errno_text.hpp"
#include "platform/os/fd.hpp"
#include "platform/os/leftovers.hpp"
#include "platform/os/spawn.hpp"

extern char** environ;

namespace vremo_plugin::platform::editor {

std::unique_ptr<EditorPlatform> make_platform(std::string helper_name, LogSink log) {
    // A missing helper is reported by each build, so the error names its path.
    auto path = helper::beside_this_library(helper_name);
    return std::make_unique<helper::HelperPlatform>(
        path ? std::move(path).value() : std::filesystem::path(helper_name), std::move(log));
}

} // namespace vremo_plugin::platform::editor

namespace vremo_plugin::platform::editor::helper {

namespace {

using Clock = std::chrono::steady_clock;
using os::errno_text;
using os::Fd;

// Moves `fd` to a number of at least `minimum`, close-on-exec.
Fd raise_fd(int fd, int minimum) {
    Fd original(fd);
    if (fd >= minimum) return original;
    return Fd(fcntl(fd, F_DUPFD_CLOEXEC, minimum));
}

// The file mapped at `address`, from /proc/self/maps: for a library the
// loader knows only by the relative name it was opened with.
std::optional<std::filesystem::path> mapped_file_of(const void* address) {
    std::ifstream maps("/proc/self/maps");
    std::string line;
    const auto at = reinterpret_cast<uintptr_t>(address);
    while (std::getline(maps, line)) {
        std::istringstream in(line);
        std::string range, perms, offset, device, inode, path;
        in >> range >> perms >> offset >> device >> inode;
        std::getline(in >> std::ws, path);
        const size_t dash = range.find('-');
        if (dash == std::string::npos || path.empty() || path.front() != '/') continue;
        const uintptr_t start = std::stoull(range.substr(0, dash), nullptr, 16);
        const uintptr_t end = std::stoull(range.substr(dash + 1), nullptr, 16);
        if (at >= start && at < end) return std::filesystem::path(path);
    }
    return std::nullopt;
}

int pidfd_open(pid_t pid) {
#ifdef SYS_pidfd_open
    return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
#else
    (void)pid;
    errno = ENOSYS;
    return -1;
#endif
}

int pidfd_kill(int pidfd) {
#ifdef SYS_pidfd_send_signal
    return static_cast<int>(syscall(SYS_pidfd_send_signal, pidfd, SIGKILL, nullptr, 0));
#else
    (void)pidfd;
    errno = ENOSYS;
    return -1;
#endif
}

std::string wait_status_text(int status) {
    if (WIFEXITED(status)) return "exited with status " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) return std::string("was ended by signal ") + sigabbrev_np(WTERMSIG(status));
    return "ended";
}

// How messages name the helper.
constexpr std::string_view kHelperName = "editor helper";

std::string elapsed_ms(Clock::time_point since) {
    return std::to_string(
               std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count()) +
           " ms";
}

} // namespace

Result<std::filesystem::path> beside_this_library(std::string_view name) {
    const void* here = reinterpret_cast<const void*>(&beside_this_library);
    std::filesystem::path library;
    Dl_info info{};
    if (dladdr(here, &info) != 0 && info.dli_fname && info.dli_fname[0] == '/')
        library = info.dli_fname;
    else if (auto mapped = mapped_file_of(here))
        library = *mapped;
    else
        return Error{"could not find the plug-in's own file"};
    return library.parent_path() / name;
}

namespace {

// What makes a program load code it did not choose. A host's settings are
// meant for the host (a sandbox's preload, the libraries of its own bundle,
// its toolkit's modules); in the helper they would put foreign code into GTK
// and WebKit, and a GTK 2 module crashes a GTK 3 program.
constexpr std::string_view kCodeLoadingVariables[] = {
    // The dynamic loader: libraries loaded first, audit libraries, where libraries are found.
    "LD_PRELOAD",
    "LD_AUDIT",
    "LD_LIBRARY_PATH",
    // glibc's character-set converters (iconv) load from here.
    "GCONV_PATH",
    // Modules GTK loads into every program, and where (and from which list) it loads
    // modules, input methods and theme engines.
    "GTK_MODULES",
    "GTK3_MODULES",
    "GTK_PATH",
    "GTK_EXE_PREFIX",
    "GTK_IM_MODULE_FILE",
    // GIO's extension modules, loaded at start.
    "GIO_EXTRA_MODULES",
    "GIO_MODULE_DIR",
    // Image loaders.
    "GDK_PIXBUF_MODULE_FILE",
    "GDK_PIXBUF_MODULEDIR",
};

bool loads_code(std::string_view entry) {
    const size_t equals = entry.find('=');
    if (equals == std::string_view::npos) return false;
    const std::string_view name = entry.substr(0, equals);
    return std::find(std::begin(kCodeLoadingVariables), std::end(kCodeLoadingVariables), name) !=
           std::end(kCodeLoadingVariables);
}

} // namespace

std::vector<std::string> helper_environment(const char* const* environment) {
    std::vector<std::string> kept;
    for (const char* const* entry = environment; entry && *entry; ++entry)
        if (!loads_code(*entry)) kept.emplace_back(*entry);
    return kept;
}

// ---- one helper --------------------------------------------------------------------------

// A closed view's connection outlives its platform as a leftover (os/leftovers.hpp)
// until its helper has been reaped.
class HelperPlatform::Connection final : public os::Leftover {
  public:
    struct Handlers {
        IpcHandler ipc;
        std::map<std::string, SchemeHandler, std::less<>> schemes;
        std::function<void()> request_tick;
        std::function<void(CursorLockEvent)> cursor_lock;
        std::function<void(std::string)> menu;
        std::function<void(SaveDialogAnswer)> save_dialog;
        LogSink log;
    };

    // Starts the I/O thread, which starts the helper and sends it `open`
    // with the page `html` (valid as long as the platform is) first.
    static Result<std::shared_ptr<Connection>> start(const std::filesystem::path& helper,
                                                     protocol::OpenView open, std::string_view html,
                                                     Handlers handlers, const HelperOptions& options);
    ~Connection() override { join(); }

    // [main thread] Queues `message`; false (dropped) once the view is lost
    // or closed. A full queue loses the view.
    template <protocol::OneOf<protocol::ToHelper> M> bool send(const M& message) {
        return send_frame(protocol::frame(message));
    }
    // [main thread] Closes the channel; the helper ends by itself or is killed.
    void close() {
        request([](Connection& c) { c.close_requested_ = true; });
    }
    void kill() {
        request([](Connection& c) { c.kill_requested_ = true; });
    }
    // [main thread] The handlers are called no more; waits at most for one
    // that is running.
    void detach() {
        std::lock_guard lock(gate_);
        detached_ = true;
    }
    // [main thread] A helper not ended within `grace` from now is killed.
    void end_within(std::chrono::milliseconds grace) {
        request([grace](Connection& c) { c.end_by_ = Clock::now() + grace; });
    }
    bool lost() const noexcept { return lost_.load(std::memory_order_acquire); }
    bool finished() const noexcept override { return finished_.load(std::memory_order_acquire); }
    void stop() noexcept override { kill(); }
    void join() noexcept override {
        if (thread_.joinable()) thread_.join();
    }

  private:
    Connection(Fd wake, Handlers handlers, const HelperOptions& options)
        : options_(options), handlers_(std::move(handlers)), wake_(std::move(wake)) {}

    bool send_frame(const std::string& frame);
    template <class F> void request(F&& change) {
        std::lock_guard lock(mutex_);
        change(*this);
        wake_locked();
    }
    // With `mutex_` held: a finished connection has closed its descriptor,
    // whose number may by now belong to someone else.
    void wake_locked() {
        if (!wake_) return;
        const uint64_t one = 1;
        (void)!::write(wake_.get(), &one, sizeof one);
    }
    // The helper in a log line: "editor helper <pid>", or capitalised to
    // open an error, which names no pid the helper never had.
    std::string name(bool opening = false) const {
        const pid_t pid = pid_.load();
        std::string name(kHelperName);
        if (opening) name[0] = 'E';
        if (pid || !opening) name += " " + std::to_string(pid);
        return name;
    }
    void log(LogLevel level, const std::string& text) {
        with_handlers([&](const Handlers& h) {
            if (h.log) h.log(level, {}, text);
        });
    }
    // Calls `f` with the handlers, unless the platform that gave them has
    // gone: they point into the plug-in instance, which a connection may
    // outlive while its helper ends.
    template <class F> void with_handlers(F&& f) {
        std::lock_guard lock(gate_);
        if (!detached_) f(handlers_);
    }

    // Where the helper is in its life; each phase only moves forward.
    enum class Phase : uint8_t {
        Starting,      // started, its view not ready yet
        Open,          // the view is ready: pinged, and its output watched
        ChannelClosed, // its end of the channel closed while open: a moment for its exit status
        Ending,        // the view is closed: the helper has until exit_by_ to end
        Killed,        // killed: only its reaping is left
        Reaped,        // its process is collected (or none was started)
    };
    bool closing() const noexcept { return phase_ >= Phase::Ending; }

    // A moment by which the I/O thread acts; one without `act` only wakes
    // it to look (step reaps on every pass).
    struct Deadline {
        Clock::time_point at;
        void (*act)(Connection&, Clock::time_point now) = nullptr;
    };
    // What a deadline is for, at most one of each, in the order they are
    // acted on: the ones that fail the view before the routine ping.
    enum class Due : uint8_t { Phase, Output, Ping, ReapPoll, Count };
    using Deadlines = std::array<std::optional<Deadline>, static_cast<size_t>(Due::Count)>;

    void run() noexcept;
    // Starts the helper; false (the view lost) when it cannot be.
    bool spawn();
    void step();
    // Every deadline of the current phase, in the order they are acted on.
    Deadlines deadlines(Clock::time_point now) const;
    std::optional<Clock::time_point> next_deadline(Clock::time_point now) const;
    // Acts on the first deadline that is due.
    void check_deadlines();
    void ping(Clock::time_point now);
    // What the main thread asked for since the last look.
    void take_requests();
    void read_frames();
    void handle(protocol::Frame& frame);
    // What each of the helper's messages does.
    void on(const protocol::ViewReady& ready);
    void on(const protocol::ViewFailed& failure);
    void on(const protocol::PageMessage& message);
    void on(const protocol::SchemeRequest& request);
    void on(const protocol::LogRecord& record);
    void on(const protocol::Pong& pong);
    void on(const CursorLockEvent& event);
    void on(protocol::MenuChoice&& choice);
    void on(SaveDialogAnswer&& answer);
    template <protocol::OneOf<protocol::ToHelper> M> void queue_own(const M& message) {
        const std::string frame = protocol::frame(message);
        queued_bytes_.fetch_add(frame.size(), std::memory_order_relaxed);
        add_output(frame);
    }
    void write_out();
    void reap(bool wait);
    // The view is lost: the log says why (unless it was closing or lost
    // already), the channel closes, the owner is asked for a tick and the
    // helper is killed; `fail_ended` is for a helper that has ended or never
    // started, and kills nothing.
    void fail(const std::string& reason);
    void fail_ended(const std::string& reason);
    // The same without a log line: the main thread asked for it, and said
    // why itself if there was anything to say.
    void kill_silently() { lose(true); }
    void log_failure(const std::string& reason);
    void lose(bool kill);
    void kill_helper();
    void close_channel();
    // The helper's end of the channel closed while the view was open: its
    // exit status tells why, so it gets a moment to end.
    void channel_ended();
    void add_output(std::string_view frames);

    // Set before the I/O thread starts, and only read after (but `open_`,
    // which the I/O thread frees once it has framed it).
    const HelperOptions options_;
    Handlers handlers_;
    std::filesystem::path program_;
    std::vector<std::string> environment_;
    protocol::OpenView open_;
    std::string_view html_;

    // Written by the main thread: it starts the I/O thread (and whoever
    // drops the connection joins it), it asks under `mutex_`, and it detaches
    // the handlers under `gate_`, which the I/O thread holds while it calls them.
    std::thread thread_;
    std::mutex mutex_;
    bool close_requested_ = false;
    bool kill_requested_ = false;
    std::optional<Clock::time_point> end_by_;
    std::mutex gate_;
    bool detached_ = false;

    // Written by both threads. Under `mutex_`: the frames the main thread
    // queued (the I/O thread takes them all), and the wake-up descriptor
    // (written to by the main thread, closed by the I/O thread as it finishes).
    std::string inbox_;
    Fd wake_;
    std::atomic<size_t> queued_bytes_{0};
    std::atomic<bool> lost_{false};

    // Written by the I/O thread; the main thread reads these two.
    std::atomic<pid_t> pid_{0};
    std::atomic<bool> finished_{false};
    // ... and only the I/O thread touches the rest.
    Fd socket_;
    Fd pidfd_;
    protocol::FrameDecoder decoder_;
    std::string out_;
    size_t out_sent_ = 0;
    Clock::time_point started_ = Clock::now();
    Clock::time_point last_write_ = started_;
    // The view being ready, or the last pong: the next ping is due a ping interval later.
    Clock::time_point answered_{};
    std::optional<Clock::time_point> ping_sent_;
    // Set on entering ChannelClosed or Ending.
    Clock::time_point exit_by_{};
    Phase phase_ = Phase::Starting;
    uint64_t ping_count_ = 0;
    bool first_message_seen_ = false;
};

Result<std::shared_ptr<HelperPlatform::Connection>>
HelperPlatform::Connection::start(const std::filesystem::path& helper, protocol::OpenView open,
                                  std::string_view html, Handlers handlers, const HelperOptions& options) {
    Fd wake(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!wake)
        return Error{"Could not make the " + std::string(kHelperName) + "'s channel: " + errno_text(errno)};
    std::shared_ptr<Connection> connection(new Connection(std::move(wake), std::move(handlers), options));
    connection->program_ = helper;
    // Read here: the host changes its environment, if ever, on this thread.
    connection->environment_ = helper_environment(environ);
    connection->open_ = std::move(open);
    connection->html_ = html;
    try {
        // A closed view's thread may outlive the instance, and the host may
        // unload the library meanwhile.
        connection->thread_ = os::start_thread_holding_library([c = connection.get()] { c->run(); });
    } catch (const std::system_error& e) {
        connection->finished_ = true;
        return Error{std::string("Could not start the editor's I/O thread: ") + e.what()};
    }
    return connection;
}

// On the I/O thread: starting a process takes milliseconds that the host's
// main thread should not wait through.
bool HelperPlatform::Connection::spawn() {
    const auto failed = [&](const std::string& why) {
        fail_ended("could not be started: " + why);
        return false;
    };
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
        return failed("no channel: " + errno_text(errno));
    // Neither end may sit on a standard descriptor, and the helper's end not
    // on 3, where the helper gets it.
    Fd ours = raise_fd(pair[0], 4);
    Fd theirs = raise_fd(pair[1], 4);
    if (!ours || !theirs) return failed("no channel: " + errno_text(errno));

    // Standard input and output from /dev/null; standard error the host's
    // (or /dev/null when it has none); the channel on 3; nothing else.
    os::SpawnRequest request;
    request.program = program_.string();
    request.argv = {request.program, "--channel-fd=3", "--parent-pid=" + std::to_string(getpid())};
    const bool has_stderr = fcntl(2, F_GETFD) >= 0;
    request.fds = {os::ChildFd::dev_null(), os::ChildFd::dev_null(),
                   has_stderr ? os::ChildFd::inherited() : os::ChildFd::dev_null(),
                   os::ChildFd::parent(theirs.get())};
    request.environment = &environment_;
    const os::Spawned child = os::spawn(request);
    if (!child) return failed(request.program + ": " + errno_text(child.error));

    fcntl(ours.get(), F_SETFL, fcntl(ours.get(), F_GETFL) | O_NONBLOCK);
    socket_ = std::move(ours);
    pid_ = child.pid;
    pidfd_ = Fd(pidfd_open(child.pid));
    log(LogLevel::Debug, name() + " started");
    return true;
}

bool HelperPlatform::Connection::send_frame(const std::string& frame) {
    if (lost()) return false;
    const size_t size = frame.size();
    bool stuck = false;
    {
        std::lock_guard lock(mutex_);
        if (close_requested_) return false;
        if (queued_bytes_.load(std::memory_order_relaxed) + size > options_.max_queued_bytes) {
            kill_requested_ = stuck = true;
            lost_.store(true, std::memory_order_release);
        } else {
            inbox_ += frame;
            queued_bytes_.fetch_add(size, std::memory_order_relaxed);
        }
        wake_locked();
    }
    if (stuck) {
        log(LogLevel::Error, name(true) + " stopped taking the editor's messages; the editor is closed");
        if (handlers_.request_tick) handlers_.request_tick();
    }
    return !stuck;
}

void HelperPlatform::Connection::run() noexcept {
    try {
        bool closed_already;
        {
            std::lock_guard lock(mutex_);
            closed_already = close_requested_ || kill_requested_;
        }
        // The helper's first frame, before anything the main thread queued,
        // built here: the page makes it a few hundred KiB.
        open_.html = html_;
        out_ = protocol::frame(open_);
        queued_bytes_.fetch_add(out_.size(), std::memory_order_relaxed);
        last_write_ = Clock::now();
        open_ = {};
        if (closed_already || !spawn()) phase_ = Phase::Reaped;
        while (phase_ != Phase::Reaped || socket_)
            step();
    } catch (const std::exception& e) {
        fail(std::string("editor I/O failed: ") + e.what());
        reap(true);
    } catch (...) {
        fail("editor I/O failed");
        reap(true);
    }
    close_channel();
    // What is left to free when the main thread drops the connection is small.
    std::string().swap(out_);
    decoder_ = {};
    // A finished connection holds no descriptor: one that waits in a list to
    // be joined must not keep any open meanwhile.
    pidfd_.reset();
    {
        std::lock_guard lock(mutex_);
        wake_.reset();
    }
    log(LogLevel::Debug, name() + " reaped");
    finished_.store(true, std::memory_order_release);
}

// Each deadline of the connection is stated here only.
auto HelperPlatform::Connection::deadlines(Clock::time_point now) const -> Deadlines {
    Deadlines due;
    const auto set = [&due](Due kind, Clock::time_point at, decltype(Deadline::act) act = nullptr) {
        due[static_cast<size_t>(kind)] = Deadline{at, act};
    };
    switch (phase_) {
    case Phase::Starting:
        set(Due::Phase, started_ + options_.start_timeout, [](Connection& c, Clock::time_point) {
            c.fail("did not open the editor within " + std::to_string(c.options_.start_timeout.count()) +
                   " ms");
        });
        break;
    case Phase::Open:
        if (ping_sent_)
            set(Due::Phase, *ping_sent_ + options_.answer_timeout,
                [](Connection& c, Clock::time_point) { c.fail("stopped answering"); });
        break;
    case Phase::ChannelClosed:
        set(Due::Phase, exit_by_, [](Connection& c, Clock::time_point) { c.fail("closed its channel"); });
        break;
    case Phase::Ending:
        set(Due::Phase, exit_by_, [](Connection& c, Clock::time_point) {
            c.log(LogLevel::Warn, c.name(true) + " did not end after its editor closed; killed");
            c.kill_helper();
        });
        break;
    case Phase::Killed:
    case Phase::Reaped: break;
    }
    // Output waits for the helper no longer than an answer does.
    if (socket_ && !closing() && out_sent_ < out_.size())
        set(Due::Output, last_write_ + options_.answer_timeout,
            [](Connection& c, Clock::time_point) { c.fail("stopped reading the editor's messages"); });
    if (phase_ == Phase::Open && !ping_sent_)
        set(Due::Ping, answered_ + options_.ping_interval,
            [](Connection& c, Clock::time_point now) { c.ping(now); });
    // Without a process descriptor the helper's end is looked for now and then.
    if (!pidfd_ && phase_ != Phase::Reaped) set(Due::ReapPoll, now + options_.reap_poll_interval);
    return due;
}

void HelperPlatform::Connection::ping(Clock::time_point now) {
    ping_sent_ = now;
    queue_own(protocol::Ping{protocol::PayloadWriter().u64(++ping_count_).take()});
}

std::optional<Clock::time_point> HelperPlatform::Connection::next_deadline(Clock::time_point now) const {
    std::optional<Clock::time_point> nearest;
    for (const auto& deadline : deadlines(now))
        if (deadline && (!nearest || deadline->at < *nearest)) nearest = deadline->at;
    return nearest;
}

void HelperPlatform::Connection::check_deadlines() {
    const auto now = Clock::now();
    for (const auto& deadline : deadlines(now)) {
        if (deadline && deadline->act && now >= deadline->at) return deadline->act(*this, now);
    }
}

void HelperPlatform::Connection::step() {
    const auto now = Clock::now();
    const bool pending = out_sent_ < out_.size();
    int timeout = -1;
    if (const auto deadline = next_deadline(now))
        timeout = static_cast<int>(std::max<int64_t>(
            0, std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - now).count() + 1));

    pollfd fds[3];
    nfds_t count = 0;
    fds[count++] = {wake_.get(), POLLIN, 0};
    const int socket_index = socket_ ? static_cast<int>(count) : -1;
    if (socket_) fds[count++] = {socket_.get(), static_cast<short>(POLLIN | (pending ? POLLOUT : 0)), 0};
    const int pid_index = pidfd_ && phase_ != Phase::Reaped ? static_cast<int>(count) : -1;
    if (pid_index >= 0) fds[count++] = {pidfd_.get(), POLLIN, 0};
    if (poll(fds, count, timeout) < 0 && errno != EINTR)
        throw std::runtime_error("poll: " + errno_text(errno));

    if (fds[0].revents) take_requests();
    if (socket_index >= 0 && socket_ && fds[socket_index].revents) {
        if (fds[socket_index].revents & (POLLIN | POLLHUP | POLLERR)) read_frames();
        if (socket_ && (fds[socket_index].revents & POLLOUT)) write_out();
    }
    if (socket_ && out_sent_ < out_.size() && !pending) write_out();
    if (phase_ != Phase::Reaped && (pid_index < 0 || fds[pid_index].revents)) reap(false);
    check_deadlines();
}

void HelperPlatform::Connection::take_requests() {
    uint64_t ignored;
    (void)!::read(wake_.get(), &ignored, sizeof ignored);
    std::string incoming;
    bool close_now, kill_now;
    std::optional<Clock::time_point> end_by;
    {
        std::lock_guard lock(mutex_);
        incoming.swap(inbox_);
        close_now = close_requested_;
        kill_now = kill_requested_;
        end_by = end_by_;
    }
    add_output(incoming);
    if (kill_now && phase_ < Phase::Killed) kill_silently();
    if (close_now && !closing()) {
        phase_ = Phase::Ending;
        close_channel();
        exit_by_ = Clock::now() + options_.exit_timeout;
    }
    if (closing() && end_by && *end_by < exit_by_) exit_by_ = *end_by;
}

void HelperPlatform::Connection::read_frames() {
    char buffer[65536];
    for (;;) {
        const ssize_t n = recv(socket_.get(), buffer, sizeof buffer, 0);
        if (n > 0) {
            decoder_.feed(buffer, static_cast<size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        // The helper's end is closed: it ended or is ending.
        protocol::Frame frame;
        while (socket_ && decoder_.next(frame) == protocol::FrameDecoder::Outcome::Frame)
            handle(frame);
        channel_ended();
        return;
    }
    protocol::Frame frame;
    while (socket_) {
        const auto status = decoder_.next(frame);
        if (status == protocol::FrameDecoder::Outcome::NeedMore) return;
        if (status == protocol::FrameDecoder::Outcome::Malformed) return fail("sent a malformed frame");
        handle(frame);
    }
}

void HelperPlatform::Connection::handle(protocol::Frame& frame) {
    const auto received =
        protocol::receive(protocol::ToPlugin{}, frame, [this](auto&& message) { on(std::move(message)); });
    // Other frames are events of a service this side does not know.
    if (received == protocol::Received::Malformed) fail("sent a malformed frame");
}

void HelperPlatform::Connection::on(const protocol::ViewReady&) {
    if (phase_ == Phase::Starting) phase_ = Phase::Open;
    answered_ = Clock::now();
    log(LogLevel::Debug, name() + ": view ready after " + elapsed_ms(started_));
}

void HelperPlatform::Connection::on(const protocol::ViewFailed& failure) {
    fail("could not open the editor: " + failure.text);
}

void HelperPlatform::Connection::on(const protocol::PageMessage& message) {
    if (closing()) return;
    if (!first_message_seen_) {
        first_message_seen_ = true;
        log(LogLevel::Debug, name() + ": first page message after " + elapsed_ms(started_));
    }
    with_handlers([&](const Handlers& h) {
        if (h.ipc) h.ipc(message.text);
    });
}

void HelperPlatform::Connection::on(const protocol::SchemeRequest& request) {
    protocol::SchemeResponse response{request.id, {.status = 404}};
    std::optional<std::string> failure;
    with_handlers([&](const Handlers& h) {
        auto handler = h.schemes.find(request.scheme);
        if (handler == h.schemes.end()) return;
        try {
            response.response = handler->second(request.request);
        } catch (const std::exception& e) {
            failure = e.what();
            response.response = {.status = 500};
        }
    });
    if (failure) log(LogLevel::Error, "The \"" + request.scheme + "\" scheme handler failed: " + *failure);
    queue_own(response);
}

void HelperPlatform::Connection::on(const protocol::LogRecord& record) {
    // A native service's record speaks for the plug-in's module that uses it.
    if (record.target.empty()) return log(record.level, name() + ": " + record.text);
    with_handlers([&](const Handlers& h) {
        if (h.log) h.log(record.level, record.target, record.text);
    });
}

void HelperPlatform::Connection::on(const protocol::Pong&) {
    ping_sent_.reset();
    answered_ = Clock::now();
}

void HelperPlatform::Connection::on(const CursorLockEvent& event) {
    if (closing()) return;
    with_handlers([&](const Handlers& h) {
        if (h.cursor_lock) h.cursor_lock(event);
    });
}

void HelperPlatform::Connection::on(protocol::MenuChoice&& choice) {
    if (closing()) return;
    with_handlers([&](const Handlers& h) {
        if (h.menu) h.menu(std::move(choice.text));
    });
}

void HelperPlatform::Connection::on(SaveDialogAnswer&& answer) {
    if (closing()) return;
    with_handlers([&](const Handlers& h) {
        if (h.save_dialog) h.save_dialog(std::move(answer));
    });
}

void HelperPlatform::Connection::add_output(std::string_view frames) {
    if (frames.empty()) return;
    // The wait for the helper to take output starts when output appears.
    if (out_sent_ == out_.size()) last_write_ = Clock::now();
    out_ += frames;
}

void HelperPlatform::Connection::write_out() {
    while (out_sent_ < out_.size()) {
        const ssize_t n =
            ::send(socket_.get(), out_.data() + out_sent_, out_.size() - out_sent_, MSG_NOSIGNAL);
        if (n > 0) {
            out_sent_ += static_cast<size_t>(n);
            queued_bytes_.fetch_sub(static_cast<size_t>(n), std::memory_order_relaxed);
            last_write_ = Clock::now();
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        channel_ended();
        return;
    }
    if (out_sent_ == out_.size()) {
        out_.clear();
        out_sent_ = 0;
    } else if (out_sent_ > (1u << 20) && out_sent_ > out_.size() / 2) {
        out_.erase(0, out_sent_);
        out_sent_ = 0;
    }
}

void HelperPlatform::Connection::reap(bool wait) {
    if (phase_ == Phase::Reaped) return;
    int status = 0;
    pid_t done;
    do {
        done = waitpid(pid_, &status, wait ? 0 : WNOHANG);
    } while (done < 0 && errno == EINTR);
    if (done == 0) return;
    // ECHILD: the host reaps its children itself; the status is unknown.
    const std::string how = done == pid_ ? wait_status_text(status) : "ended";
    if (!closing() && !lost())
        fail_ended(how);
    else
        log(LogLevel::Debug, name() + " " + how);
    phase_ = Phase::Reaped;
    close_channel();
}

void HelperPlatform::Connection::fail(const std::string& reason) {
    log_failure(reason);
    lose(true);
}

void HelperPlatform::Connection::fail_ended(const std::string& reason) {
    log_failure(reason);
    lose(false);
}

void HelperPlatform::Connection::log_failure(const std::string& reason) {
    if (!closing() && !lost()) log(LogLevel::Error, name(true) + " " + reason + "; the editor is closed");
}

void HelperPlatform::Connection::lose(bool kill) {
    const bool was_lost = lost_.exchange(true, std::memory_order_acq_rel);
    close_channel();
    // Killed, or it has ended (and is reaped by the caller) or never started:
    // no exit moment is left to wait for.
    if (kill)
        kill_helper();
    else
        phase_ = Phase::Reaped;
    if (!was_lost)
        with_handlers([](const Handlers& h) {
            if (h.request_tick) h.request_tick();
        });
}

void HelperPlatform::Connection::kill_helper() {
    if (phase_ >= Phase::Killed) return;
    // None was started (the I/O failed before its start): process id 0 would
    // name the host's own process group, to kill and to wait for.
    if (pid_ == 0) {
        phase_ = Phase::Reaped;
        return;
    }
    phase_ = Phase::Killed;
    // Not reaped yet, so the process id still names our helper.
    if (!pidfd_ || pidfd_kill(pidfd_.get()) != 0) ::kill(pid_, SIGKILL);
}

void HelperPlatform::Connection::channel_ended() {
    close_channel();
    if (phase_ < Phase::ChannelClosed) {
        phase_ = Phase::ChannelClosed;
        exit_by_ = Clock::now() + options_.exit_status_wait;
    }
}

void HelperPlatform::Connection::close_channel() {
    if (!socket_) return;
    socket_.reset();
    queued_bytes_.fetch_sub(out_.size() - out_sent_, std::memory_order_relaxed);
    out_.clear();
    out_sent_ = 0;
}

// ---- the view ------------------------------------------------------------------------------

class HelperWebView final : public WebView {
  public:
    HelperWebView(HelperPlatform& platform, std::shared_ptr<HelperPlatform::Connection> connection)
        : platform_(platform), connection_(std::move(connection)) {}
    ~HelperWebView() override {
        connection_->close();
        platform_.retire(std::move(connection_));
    }

    // What a lost or closed view would have done ends with its helper, so
    // only the calls whose callers must know say that it is gone.
    void evaluate_script(std::string script) override {
        connection_->send(protocol::EvaluateScript{std::move(script)});
    }
    void set_bounds(Bounds bounds) override { connection_->send(bounds); }
    bool lost() const override { return connection_->lost(); }

    Status start_cursor_lock(uint64_t generation) override {
        if (!connection_->send(protocol::CursorLockStart{generation}))
            return Error{"the editor's view is gone"};
        return {};
    }
    void stop_cursor_lock() override { connection_->send(protocol::CursorLockStop{}); }
    void hold_pointer(bool held) override { connection_->send(protocol::HoldPointer{held}); }
    void set_cursor_hidden(bool hidden) override { connection_->send(protocol::CursorHidden{hidden}); }
    void set_keyboard_capture(bool active) override { connection_->send(protocol::KeyboardCapture{active}); }
    void move_pointer_for_zoom(double ratio) override {
        connection_->send(protocol::MovePointerForZoom{ratio});
    }
    void forget_pointer_remainder() override { connection_->send(protocol::ForgetPointerRemainder{}); }
    Status show_context_menu(menu::Submenu menu, double x, double y) override {
        if (protocol::menu_depth(menu) > protocol::kMaxMenuDepth)
            return Error{"the menu is nested more than " + std::to_string(protocol::kMaxMenuDepth) +
                         " levels deep"};
        connection_->send(protocol::ContextMenu{x, y, std::move(menu)});
        return {};
    }
    void show_save_dialog(SaveDialogRequest request) override { connection_->send(request); }

  private:
    HelperPlatform& platform_;
    std::shared_ptr<HelperPlatform::Connection> connection_;
};

// ---- the platform ----------------------------------------------------------------------------

HelperPlatform::HelperPlatform(std::filesystem::path helper, LogSink log, HelperOptions options)
    : helper_(std::move(helper)), log_(std::move(log)), options_(options) {}

HelperPlatform::~HelperPlatform() {
    // The instance is going, and nothing here waits for a helper: a helper
    // whose editor has just closed ends cleanly in about 40 ms (its WebKit
    // processes with it); one still going after the grace is killed, and its
    // WebKit processes end when their channels close. Their threads go to
    // the library's leftovers, to be joined once they have reaped them.
    os::join_finished(retired_);
    for (auto& connection : retired_) {
        connection->detach();
        connection->end_within(options_.orphan_grace);
    }
    if (!retired_.empty())
        os::Leftovers::instance().adopt(std::vector<std::shared_ptr<os::Leftover>>(
            std::make_move_iterator(retired_.begin()), std::make_move_iterator(retired_.end())));
}

Result<std::unique_ptr<WebView>> HelperPlatform::build(WebViewSetup setup) {
    os::join_finished(retired_);
    if (setup.duplicate_scheme())
        return Error{"the custom URL scheme \"" + *setup.duplicate_scheme() + "\" is registered twice"};
    if (access(helper_.c_str(), X_OK) != 0)
        return Error{"The " + std::string(kHelperName) + " " + helper_.string() +
                     " is missing or cannot be run (" + errno_text(errno) +
                     "); it belongs beside the plug-in file"};

    // The page goes in on the I/O thread (Connection::start).
    protocol::OpenView open;
    open.parent_window = setup.parent.x11;
    open.bounds = setup.bounds;
    open.background = setup.background;
    open.developer_tools = setup.developer_tools;
    open.data_directory = (setup.data_directory / store_folder_name(setup.store_identifier)).string();
    open.initialization_scripts = std::move(setup.initialization_scripts);
    open.keyboard_capture = setup.keyboard_capture;

    Connection::Handlers handlers;
    handlers.ipc = std::move(setup.ipc_handler);
    handlers.request_tick = std::move(setup.request_tick);
    handlers.cursor_lock = std::move(setup.cursor_lock_handler);
    handlers.menu = std::move(setup.menu_handler);
    handlers.save_dialog = std::move(setup.save_dialog_handler);
    handlers.log = log_;
    for (const auto& [scheme, handler] : setup.custom_protocols()) {
        open.schemes.push_back(scheme);
        handlers.schemes.emplace(scheme, handler);
    }

    auto connection = Connection::start(helper_, std::move(open), setup.html, std::move(handlers), options_);
    if (!connection) return std::move(connection).error();
    return std::unique_ptr<WebView>(std::make_unique<HelperWebView>(*this, std::move(connection).value()));
}

size_t HelperPlatform::closing_views() {
    return os::join_finished(retired_);
}

void HelperPlatform::retire(std::shared_ptr<Connection> connection) {
    os::join_finished(retired_);
    retired_.push_back(std::move(connection));
}

} // namespace vremo_plugin::platform::editor::helper
