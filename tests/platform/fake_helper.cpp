// A stand-in for the editor helper that speaks the channel without a web
// view, for the tests of the plug-in's side. Its first initialization script
// picks how it behaves:
//   "echo"       view ready; each script comes back as a page text (below)
//   "fail"       the view cannot be built
//   "silent"     never answers anything
//   "ignore-eof" like echo, but lives on when the channel closes
// Scripts it understands besides echoing: "crash" (aborts), "hang" (stops
// reading and answering), "close" (closes its end of the channel and lives
// on), "report" (a page text with its argument list,
// environment and open descriptors), "request:<scheme>:<method>" (a scheme
// request, whose answer comes back as "response <status> <body>"), "events"
// (one of each event of the native services, and a log record of one).
// The native services' frames come back as page texts "native <what>".
#include <dirent.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/editor/protocol.hpp"

extern char** environ;

namespace {

namespace protocol = vremo_plugin::platform::editor::protocol;
using protocol::FrameType;

int g_fd = 3;

template <protocol::OneOf<protocol::ToPlugin> M> void send(const M& message) {
    const std::string out = protocol::frame(message);
    size_t sent = 0;
    while (sent < out.size()) {
        const ssize_t n = ::send(g_fd, out.data() + sent, out.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) std::_Exit(3);
        sent += static_cast<size_t>(n);
    }
}

void page(std::string text) {
    send(protocol::PageMessage{std::move(text)});
}

// The payload as an `M`, which the plug-in always sends well.
template <class M> M read(const protocol::Frame& frame) {
    return protocol::decode<M>(frame.payload).value();
}

[[noreturn]] void sleep_forever() {
    for (;;)
        pause();
}

std::string report(int argc, char** argv) {
    std::string text = "argv";
    for (int i = 1; i < argc; ++i)
        text += std::string(" ") + argv[i];
    text += "\nenv";
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        if (entry.starts_with("LD_") || entry.starts_with("BRINDLEWICK_TEST_KEPT=")) text += " " + entry;
    }
    text += "\nfds";
    DIR* dir = opendir("/proc/self/fd");
    while (dirent* d = readdir(dir))
        if (d->d_name[0] != '.' && std::atoi(d->d_name) != dirfd(dir)) text += std::string(" ") + d->d_name;
    closedir(dir);
    char target[256] = {};
    (void)!readlink("/proc/self/fd/0", target, sizeof target - 1);
    text += std::string("\nstdin ") + target;
    return text;
}

} // namespace

int main(int argc, char** argv) {
    protocol::FrameDecoder decoder;
    std::string mode;
    uint64_t next_request = 1;
    char buffer[65536];
    for (;;) {
        protocol::Frame frame;
        const auto outcome = decoder.next(frame);
        if (outcome == protocol::FrameDecoder::Outcome::Malformed) return 4;
        if (outcome == protocol::FrameDecoder::Outcome::NeedMore) {
            const ssize_t n = recv(g_fd, buffer, sizeof buffer, 0);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                if (mode == "ignore-eof") sleep_forever();
                return 0;
            }
            decoder.feed(buffer, static_cast<size_t>(n));
            continue;
        }
        if (mode == "silent") continue;
        switch (frame.type) {
        case FrameType::OpenView: {
            auto open = protocol::decode<protocol::OpenView>(frame.payload);
            if (!open || open->initialization_scripts.empty()) return 5;
            mode = open->initialization_scripts[0];
            if (mode == "fail") {
                send(protocol::ViewFailed{"cannot"});
                return 1;
            }
            if (mode != "silent") send(protocol::ViewReady{42});
            if (mode == "echo" && open->keyboard_capture) page("native keys 1");
            break;
        }
        case FrameType::EvaluateScript: {
            const std::string& script = frame.payload;
            if (script == "crash") std::abort();
            if (script == "hang") sleep_forever();
            if (script == "close") {
                close(g_fd);
                sleep_forever();
            }
            if (script == "report") {
                page(report(argc, argv));
            } else if (script == "events") {
                using Kind = protocol::CursorLockEvent::Kind;
                send(protocol::CursorLockEvent{7, Kind::Move, 1.5, -2.0, true, false});
                send(protocol::CursorLockEvent{7, Kind::Up, 0.0, 0.0, false, true});
                send(protocol::MenuChoice{"PRESET:Pads/\\Soft.bwk"});
                send(protocol::SaveDialogAnswer{"/p/x.bwk"});
                send(protocol::SaveDialogAnswer{});
                send(protocol::LogRecord{vremo_plugin::platform::editor::LogLevel::Warn,
                                         "vremo_plugin::shell::gui::cursor_move", "could not move"});
            } else if (script.starts_with("request:")) {
                const size_t colon = script.find(':', 8);
                send(protocol::SchemeRequest{next_request++,
                                             script.substr(8, colon - 8),
                                             {script.substr(colon + 1), "x://localhost/fetch"}});
            } else {
                page(script);
            }
            break;
        }
        case FrameType::SetBounds: {
            auto b = protocol::decode<protocol::Bounds>(frame.payload);
            if (!b) return 6;
            page("bounds " + std::to_string(b->x) + " " + std::to_string(b->y) + " " +
                 std::to_string(b->width) + " " + std::to_string(b->height) + " " + std::to_string(b->zoom));
            break;
        }
        case FrameType::SchemeResponse: {
            auto r = protocol::decode<protocol::SchemeResponse>(frame.payload);
            if (!r) return 7;
            page("response " + std::to_string(r->response.status) + " " + r->response.body);
            break;
        }
        case FrameType::Ping: send(protocol::Pong{frame.payload}); break;
        case FrameType::CursorLockStart:
            page("native start " + std::to_string(read<protocol::CursorLockStart>(frame).generation));
            break;
        case FrameType::CursorLockStop: page("native stop"); break;
        case FrameType::HoldPointer:
            page(std::string("native hold ") + (read<protocol::HoldPointer>(frame).held ? "1" : "0"));
            break;
        case FrameType::CursorHidden:
            page(std::string("native hide ") + (read<protocol::CursorHidden>(frame).hidden ? "1" : "0"));
            break;
        case FrameType::KeyboardCapture:
            page(std::string("native keys ") + (read<protocol::KeyboardCapture>(frame).active ? "1" : "0"));
            break;
        case FrameType::MovePointerForZoom:
            page("native zoom " + std::to_string(read<protocol::MovePointerForZoom>(frame).ratio));
            break;
        case FrameType::ForgetPointerRemainder: page("native forget"); break;
        case FrameType::ShowContextMenu: {
            const auto m = read<protocol::ContextMenu>(frame);
            page("native menu " + std::to_string(m.x) + " " + std::to_string(m.y) + " " +
                 std::to_string(protocol::menu_depth(m.menu)));
            break;
        }
        case FrameType::ShowSaveDialog: {
            const auto d = read<protocol::SaveDialogRequest>(frame);
            page("native save " + d.title + "|" + d.folder.string() + "|" + d.filter_name + "|" +
                 d.extension);
            break;
        }
        default: break;
        }
    }
}
