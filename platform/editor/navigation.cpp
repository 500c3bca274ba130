/*
 * Chooses by scheme: http and https go to the browser even as new windows, other new windows are
 * refused, and only the pending first load and the plug-in's own schemes load.
 */
#include "platform/editor/navigation.hpp"

#include <algorithm>

namespace vremo_plugin::platform::editor::navigation {

std::string_view scheme_of(std::string_view url) {
    const size_t colon = url.find(':');
    return colon == std::string_view::npos ? std::string_view{} : url.substr(0, colon);
}

Decision decide(std::string_view url, Kind kind, bool initial_load_pending,
                std::span<const std::string> schemes) {
    const std::string_view scheme = scheme_of(url);
    // Compared exactly: the desktop gets only what is plainly a web link.
    if (scheme == "http" || scheme == "https") return Decision::OpenInBrowser;
    if (kind == Kind::NewWindow) return Decision::Refuse;
    // Once the first load has started, about:blank is refused like any other unlisted URL.
    if (initial_load_pending && url == "about:blank") return Decision::Load;
    if (!scheme.empty() && std::find(schemes.begin(), schemes.end(), scheme) != schemes.end())
        return Decision::Load;
    return Decision::Refuse;
}

} // namespace vremo_plugin::platform::editor::navigation
