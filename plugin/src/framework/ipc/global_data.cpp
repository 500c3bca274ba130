#include "plugin/src/framework/ipc/global_data.hpp"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/fatal.hpp"
#include "platform/os/errno_text.hpp"
#include "plugin/src/framework/log.hpp"

namespace vremo_plugin::framework::ipc::global_data {

namespace fs = std::filesystem;
using framework::util::channel::Receiver;
using framework::util::channel::Sender;
using framework::util::channel::StopFlag;

namespace {

constexpr std::size_t kWordSize = sizeof(uint64_t);

// The 64-bit word at offset 0, read whole in one call; nothing when the file
// is shorter than 8 bytes.
Result<std::optional<uint64_t>> read_word(int fd) {
    uint64_t bits = 0;
    ssize_t n;
    do
        n = pread(fd, &bits, kWordSize, 0);
    while (n < 0 && errno == EINTR);
    if (n < 0) return Error{platform::os::errno_text(errno)};
    if (static_cast<std::size_t>(n) != kWordSize) return std::optional<uint64_t>{};
    return std::optional<uint64_t>{bits};
}

// Writes the word whole at offset 0; extends a shorter file, never shortens one.
Status write_word(int fd, uint64_t bits) {
    ssize_t n;
    do
        n = pwrite(fd, &bits, kWordSize, 0);
    while (n < 0 && errno == EINTR);
    if (n < 0) return Error{platform::os::errno_text(errno)};
    if (static_cast<std::size_t>(n) != kWordSize) return Error{"failed to write whole value"};
    return {};
}

// Everything the sync thread owns.
class Sync {
  public:
    Sync(int fd, Receiver<double> outgoing, Sender<double> incoming, std::shared_ptr<StopFlag> running,
         GlobalDataOptions options, double initial)
        : fd_(fd), outgoing_(std::move(outgoing)), incoming_(std::move(incoming)),
          running_(std::move(running)), accept_(std::move(options.accept)), poll_(options.poll_interval),
          initial_(initial) {}

    void run() {
        // A loop that keeps failing is retried ever more slowly, and an error
        // repeated with the same text is logged at error level once.
        const auto max_backoff = poll_ * 50;
        auto backoff = poll_;
        std::string last_error;
        while (!running_->stopped()) {
            uint64_t cycles = 0;
            Status status = [&]() -> Status {
                try {
                    return loop(cycles);
                } catch (const std::exception& e) {
                    return Error{e.what()};
                }
            }();
            if (status.ok() || running_->stopped()) break;
            const std::string& message = status.error().message;
            if (message != last_error) {
                VLOG_ERROR(kLogTarget, "Error in global data: {}", message);
                last_error = message;
            } else {
                VLOG_DEBUG(kLogTarget, "Error in global data: {}", message);
            }
            if (cycles > 0) backoff = poll_;
            if (!running_->sleep_for(backoff)) break;
            backoff = std::min(backoff * 2, max_backoff);
        }
        VLOG_DEBUG(kLogTarget, "Fetch thread exiting normally");
    }

  private:
    bool accepts(double value) const { return !accept_ || accept_(value); }

    // Hands `value` to the owner, waiting while its channel is full.
    Status deliver(double value) {
        if (incoming_.send(value)) {
            first_delivered_ = true;
            return {};
        }
        // At teardown the owner closes its end to wake us: not an error.
        if (running_->stopped()) return {};
        return Error{"sending on a closed channel"};
    }

    // Ends with success only when stopped.
    Status loop(uint64_t& cycles) {
        std::optional<uint64_t> last; // the word as last seen or written; nothing while the file is short
        bool first = true;
        for (;;) {
            auto read = read_word(fd_);
            if (!read) {
                // The owner waits for a first value: it gets the initial one.
                if (!first_delivered_)
                    if (auto s = deliver(initial_); !s || running_->stopped()) return s;
                return std::move(read).error();
            }
            std::optional<uint64_t> seen = read.value();

            // Changes are found by bits, so a NaN in the file is not news on
            // every cycle.
            if (first || seen != last) {
                std::optional<double> value;
                if (seen) {
                    const double v = std::bit_cast<double>(*seen);
                    VLOG_TRACE(kLogTarget, "Received incoming data value {} (bits: 0x{:016x})", v, *seen);
                    if (accepts(v))
                        value = v;
                    else
                        VLOG_DEBUG(kLogTarget, "Ignoring shared value {}", v);
                } else {
                    VLOG_DEBUG(kLogTarget, "Ignoring shared file shorter than 8 bytes");
                }
                if (!value && !first_delivered_) value = initial_;
                if (value)
                    if (auto s = deliver(*value); !s || running_->stopped()) return s;
            }

            std::optional<double> newest;
            for (auto r = outgoing_.try_recv(); r; r = outgoing_.try_recv()) {
                const double v = r.value();
                VLOG_TRACE(kLogTarget, "Received outgoing data value {}", v);
                if (accepts(v))
                    newest = v;
                else
                    VLOG_DEBUG(kLogTarget, "Ignoring outgoing value {}", v);
            }
            if (newest) {
                const uint64_t bits = std::bit_cast<uint64_t>(*newest);
                if (seen != bits) {
                    if (auto s = write_word(fd_, bits); !s) return s;
                    VLOG_TRACE(kLogTarget, "Data updated to {} (bits: 0x{:016x})", *newest, bits);
                    seen = bits; // so our own value is not sent back
                }
            }

            last = seen;
            first = false;
            ++cycles;
            if (!running_->sleep_for(poll_)) return {};
        }
    }

    int fd_;
    Receiver<double> outgoing_;
    Sender<double> incoming_;
    std::shared_ptr<StopFlag> running_;
    std::function<bool(double)> accept_;
    std::chrono::milliseconds poll_;
    double initial_;
    bool first_delivered_ = false;
};

} // namespace

Result<std::unique_ptr<GlobalData>> GlobalData::create(const fs::path& path, double initial,
                                                       GlobalDataOptions options) {
    const fs::path parent = path.parent_path();
    if (parent.empty() || parent == path) vremo_plugin::fatal("shared data file path has no parent folder");
    std::error_code ec;
    fs::create_directories(parent, ec);
    if (ec) return Error{ec.message()};

    platform::os::Fd fd(open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666));
    if (!fd) return Error{platform::os::errno_text(errno)};

    struct stat st {};
    if (fstat(fd.get(), &st) != 0) return Error{platform::os::errno_text(errno)};
    const bool needs_init = st.st_size < static_cast<off_t>(kWordSize);
    VLOG_DEBUG(kLogTarget, "File length: {}, needs initialization: {}", st.st_size, needs_init);
    if (needs_init) {
        // Writing the whole word extends the file; nothing here ever shortens it.
        VLOG_DEBUG(kLogTarget, "Setting file length to 8 bytes");
        VLOG_DEBUG(kLogTarget, "Initializing memory with initial value {}", initial);
        if (auto s = write_word(fd.get(), std::bit_cast<uint64_t>(initial)); !s) return std::move(s).error();
        if (fdatasync(fd.get()) != 0) return Error{platform::os::errno_text(errno)};
        VLOG_DEBUG(kLogTarget, "Memory initialized and flushed to disk");
    }
    auto current = read_word(fd.get());
    if (!current) return std::move(current).error();
    if (current.value())
        VLOG_DEBUG(kLogTarget, "Current value in memory: {}", std::bit_cast<double>(*current.value()));

    auto [outgoing_tx, outgoing_rx] = framework::util::channel::bounded<double>(options.channel_capacity);
    auto [incoming_tx, incoming_rx] = framework::util::channel::bounded<double>(options.channel_capacity);
    auto running = std::make_shared<StopFlag>();

    std::unique_ptr<GlobalData> data(new GlobalData());
    Sync sync(fd.get(), std::move(outgoing_rx), std::move(incoming_tx), running, std::move(options), initial);
    try {
        data->thread_ = std::thread([sync = std::move(sync)]() mutable { sync.run(); });
    } catch (const std::system_error&) {
        vremo_plugin::fatal("failed to spawn thread");
    }
    data->outgoing_ = std::move(outgoing_tx);
    data->incoming_ = std::move(incoming_rx);
    data->running_ = std::move(running);
    data->fd_ = std::move(fd);
    return data;
}

GlobalData::~GlobalData() {
    VLOG_DEBUG(kLogTarget, "Dropping GlobalData, stopping fetch thread");
    if (running_) running_->stop();
    // Closed before the join: a sync thread waiting on a full channel wakes up.
    incoming_.close();
    if (thread_.joinable()) thread_.join();
}

} // namespace vremo_plugin::framework::ipc::global_data
