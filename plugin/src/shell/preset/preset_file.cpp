#include "plugin/src/shell/preset/preset_file.hpp"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "base/util/utf8.hpp"
#include "platform/os/errno_text.hpp"
#include "platform/os/fd.hpp"
#include "plugin/src/shell/fields.hpp"
#include "plugin/src/shell/log.hpp"
#include "plugin/src/shell/state.hpp"

namespace vremo_plugin::shell::preset {

namespace fs = std::filesystem;
using framework::io::util::Reader;
using framework::io::util::ReadExt;
using platform::os::errno_text;
using platform::os::Fd;

namespace {

std::string user_message(std::string_view what, const fs::path& path, std::string_view error) {
    return fmt::format("Error {} preset file {}: $n {}", what, quoted_path(path), error);
}

// The whole regular file behind `fd`; anything else is refused unread.
Result<std::vector<uint8_t>> read_regular_file(int fd) {
    struct stat st {};
    if (fstat(fd, &st) != 0) return Error{errno_text(errno)};
    if (!S_ISREG(st.st_mode)) return Error{"not a regular file"};
    if (static_cast<uint64_t>(st.st_size) > kMaxPresetFileBytes)
        return Error{fmt::format("the file is too large ({} bytes; a preset holds at most {})", st.st_size,
                                 kMaxPresetFileBytes)};
    std::vector<uint8_t> bytes(static_cast<size_t>(st.st_size));
    size_t have = 0;
    for (;;) {
        // One byte of room past the size seen: a file that grew meanwhile is
        // read on, up to the limit.
        if (have == bytes.size()) {
            if (bytes.size() > kMaxPresetFileBytes) return Error{"the file grew too large while being read"};
            bytes.resize(bytes.size() + 4096);
        }
        const ssize_t n = ::read(fd, bytes.data() + have, bytes.size() - have);
        if (n < 0) {
            if (errno == EINTR) continue;
            return Error{errno_text(errno)};
        }
        if (n == 0) break;
        have += static_cast<size_t>(n);
    }
    bytes.resize(have);
    return bytes;
}

Status write_all(int fd, std::span<const uint8_t> bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return Error{errno_text(errno)};
        }
        bytes = bytes.subspan(static_cast<size_t>(n));
    }
    return {};
}

// A new file next to `target`, hidden, named so that no other save picks the
// same one and short whatever the target's name (any name the folder takes
// can be saved), and ending in ".tmp" so that no scan takes it for a preset;
// created with permissions 0666 less the umask.
Result<std::pair<fs::path, int>> create_temporary_beside(const fs::path& target) {
    static std::atomic<uint64_t> counter{0};
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    const auto stamp = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    int error = 0;
    for (int attempt = 0; attempt < 16; ++attempt) {
        // splitmix64 of the stamp, the process and a counter: distinct per save.
        uint64_t z = stamp ^ (static_cast<uint64_t>(getpid()) << 40) ^
                     (counter.fetch_add(1, std::memory_order_relaxed) * 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        z ^= z >> 31;
        const fs::path candidate = folder / fmt::format(".{:016x}.tmp", z);
        const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd >= 0) return std::pair{candidate, fd};
        error = errno;
        if (error != EEXIST) break;
    }
    return Error{errno_text(error)};
}

} // namespace

std::string quoted_path(const fs::path& path) {
    return framework::util::quoted_for_log(path.native());
}

Result<tarvo::state::SerializedState> decode_preset(Reader& in) {
    tarvo::state::SerializedState values;
    auto read = state::read_records(in, [&](std::string id, Reader& payload) -> Status {
        if (id == fields::FieldsDomain::kId) {
            auto decoded = fields::FieldsDomain::decode(payload);
            if (!decoded) return std::move(decoded).error();
            // A later record of the same id applies over an earlier one.
            values = std::move(decoded).value();
            return {};
        }
        VLOG_WARN(kLogTarget, "Ignoring the record {} of a preset file: presets set parameter values only",
                  framework::util::escape_for_log(id));
        auto skipped = ReadExt(payload).skip_to_end();
        if (!skipped) return std::move(skipped).error();
        return {};
    });
    if (!read) return std::move(read).error();
    return values;
}

Result<tarvo::state::SerializedState> load_preset_file(const fs::path& path) {
    Fd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (fd.get() < 0) return Error{user_message("opening", path, errno_text(errno))};
    auto bytes = read_regular_file(fd.get());
    if (!bytes) return Error{user_message("opening", path, bytes.error().message)};
    fd.close();
    framework::io::util::SliceReader in(std::span<const uint8_t>(bytes.value()));
    auto values = decode_preset(in);
    if (!values) return Error{user_message("loading", path, values.error().message)};
    return values;
}

fs::path with_preset_extension(fs::path chosen, std::string_view extension) {
    chosen.replace_extension(extension);
    return chosen;
}

Status save_preset_file(const fs::path& target, std::span<const uint8_t> container) {
    auto created = create_temporary_beside(target);
    if (!created) return Error{user_message("creating", target, created.error().message)};
    const fs::path temporary = std::move(created->first);
    Fd fd(created->second);
    const auto fail = [&](std::string error) {
        fd.close();
        ::unlink(temporary.c_str());
        return Error{user_message("writing", target, error)};
    };
    if (auto s = write_all(fd.get(), container); !s) return fail(s.error().message);
    // On disk before it replaces anything: a crash now leaves the old file.
    if (::fsync(fd.get()) != 0) return fail(errno_text(errno));
    if (const int e = fd.close(); e != 0) return fail(errno_text(e));
    if (::rename(temporary.c_str(), target.c_str()) != 0) return fail(errno_text(errno));
    // The rename itself on disk; a folder that cannot be synced is no failure.
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() >= 0) (void)::fsync(dir.get());
    return {};
}

PresetMeta preset_meta_for_file(const fs::path& file, const framework::io::file::wheel::FileWheel& wheel) {
    PresetMeta meta;
    if (auto relative = wheel.relative_to_root(file); relative && !relative->empty()) {
        std::string joined;
        for (const auto& component : *relative) {
            if (!joined.empty()) joined += '/';
            joined += component;
        }
        meta.path_in_preset_dir = std::move(joined);
    }
    const std::string stem = file.stem().native();
    if (framework::util::is_valid_utf8(stem)) meta.display_name = stem;
    return meta;
}

} // namespace vremo_plugin::shell::preset
