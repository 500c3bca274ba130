// The values that pass between the plug-in and its editor's view: what the
// web-view interface (web_view.hpp) takes and gives, and what the helper
// channel (protocol.hpp) carries, one type each for both.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vremo_plugin::platform::editor {

// Where the view sits in the parent window, in its device pixels, and the
// page's zoom: device pixels per CSS pixel.
struct Bounds {
    int32_t x = 0;
    int32_t y = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    double zoom = 1.0;
    bool operator==(const Bounds&) const = default;
};

// One request of the page to a custom URL scheme. The headers and body of the
// request are not passed on: no handler of ours reads them.
struct SchemeRequest {
    std::string method;
    std::string uri;
    bool operator==(const SchemeRequest&) const = default;
};

struct SchemeResponse {
    uint16_t status = 200;
    // Sent in this order, names as given.
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    bool operator==(const SchemeResponse&) const = default;
};

// What the native side of a cursor lock saw, stamped with the generation
// the lock was started with.
struct CursorLockEvent {
    enum class Kind : uint8_t {
        Move = 0, // the pointer moved by (dx, dy), in the page's CSS pixels
        Up = 1,   // the left button was released
        // The range the helper channel carries: a new kind moves Last.
        First = Move,
        Last = Up,
    };
    uint64_t generation = 0;
    Kind kind = Kind::Move;
    double dx = 0.0;
    double dy = 0.0;
    bool shift = false;
    bool alt = false;
    bool operator==(const CursorLockEvent&) const = default;
};

// The save dialog of the view's native side.
struct SaveDialogRequest {
    std::string title;
    // Where it starts.
    std::filesystem::path folder;
    // Its one file filter: the name shown and the extension it lets through.
    std::string filter_name;
    std::string extension; // without the dot
    bool operator==(const SaveDialogRequest&) const = default;
};

struct SaveDialogAnswer {
    // None: the dialog was cancelled.
    std::optional<std::filesystem::path> path;
    bool operator==(const SaveDialogAnswer&) const = default;
};

} // namespace vremo_plugin::platform::editor
