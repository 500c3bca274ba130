#pragma once

#include <string_view>

namespace brindlewick::web {

// The editor page: one self-contained HTML document, with its scripts,
// style sheet and fonts inlined.
std::string_view page_html();

// The page's protocol client (__send, the state replay and one sender per
// page-to-plug-in message), injected as a main-frame initialization script.
std::string_view senders_script();

// The script that defines VremoPlugin__customProtocolUrl(protocol).
std::string_view custom_protocol_url_script();

} // namespace brindlewick::web
