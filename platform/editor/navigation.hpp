// What the editor's web view does with a navigation it is about to make.
// The view shows one page, loaded from text, and the plug-in's own URL
// schemes; web links belong in the desktop's browser; everything else
// (other schemes, new windows) is refused.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace vremo_plugin::platform::editor::navigation {

enum class Decision { Load, OpenInBrowser, Refuse };
enum class Kind { Navigation, NewWindow };

// `initial_load_pending`: the view has not yet started loading its page. The
// page is loaded from text without a base address, so its load shows as
// "about:blank". `schemes` are the plug-in's own URL schemes.
Decision decide(std::string_view url, Kind kind, bool initial_load_pending,
                std::span<const std::string> schemes);

// The URL's scheme: the text before its first ':', or nothing.
std::string_view scheme_of(std::string_view url);

} // namespace vremo_plugin::platform::editor::navigation
